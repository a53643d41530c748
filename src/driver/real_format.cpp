#include "driver/real_format.h"

#include "pc/pc.h"
#include "window/text_output.h"

const uint32_t REAL_ONE = 0x3F800000;
const uint32_t SCALE_1E10 = 0x501502F9;
const uint32_t REAL_TEN = 0x41200000;

namespace {
uint32_t working_value = 0;
uint32_t place_value = 0;
uint8_t small_value = 0;
uint16_t compare_status = 0;

// C0 after comparing a with b: a is less, or the two are unordered.
// Written out where it is used: the loop below compares some 600 times a
// run, and with the operands' addresses known at each place the compare
// costs no call, no saved register and no return value to test again.
[[gnu::always_inline]] inline bool less_or_unordered(const uint32_t* a, const uint32_t* b) {
    pc::x87::fld32(a);
    pc::x87::fcomp32(b);
    pc::x87::fnstsw(&compare_status);
    return (compare_status & pc::x87::STATUS_C0) != 0;
}
}  // namespace

void format_real() {
    pc::x87::fstp32(&working_value);
    small_value = 0;

    if (less_or_unordered(&working_value, &REAL_ONE)) {
        pc::x87::fld32(&working_value);
        pc::x87::fmul32(&SCALE_1E10);
        pc::x87::fstp32(&working_value);
        small_value = 1;
    }
    if (small_value & 1) {
        put_char('0');
        put_char('.');
    }

    pc::x87::fld32(&SCALE_1E10);
    pc::x87::fstp32(&place_value);
    for (uint8_t digit_index = 0; digit_index < 10; ++digit_index) {
        pc::x87::fld32(&place_value);
        pc::x87::fdiv32(&REAL_TEN);
        pc::x87::fstp32(&place_value);

        uint8_t digit_count = 0;
        while (digit_count < MAX_SUBTRACTIONS && !less_or_unordered(&working_value, &place_value)) {
            pc::x87::fld32(&working_value);
            pc::x87::fsub32(&place_value);
            pc::x87::fstp32(&working_value);
            ++digit_count;
        }
        put_char(static_cast<uint8_t>('0' + digit_count));
    }

    if (!(small_value & 1)) {
        put_char('.');
        put_char('0');
    }
}
