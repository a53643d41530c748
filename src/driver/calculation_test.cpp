#include "driver/calculation_test.h"

#include "driver/real_format.h"
#include "driver/test_driver.h"
#include "pc/pc.h"
#include "window/text_output.h"

// Each entry is the single nearest to the exact value; record 0 (n = 1) is
// kept for completeness and never compared.
const uint32_t factorial_table[FACTORIAL_RECORDS][2] = {
    {0x3F800000, 0x3F800000},  // 1
    {0x40000000, 0x3F000000},  // 2
    {0x40C00000, 0x3E2AAAAB},  // 6
    {0x41C00000, 0x3D2AAAAB},  // 24
    {0x42F00000, 0x3C088889},  // 120
    {0x44340000, 0x3AB60B61},  // 720
    {0x459D8000, 0x39500D01},  // 5040
    {0x471D8000, 0x37D00D01},  // 40320
    {0x48B13000, 0x3638EF1D},  // 362880
    {0x4A5D7C00, 0x3493F27E},  // 3628800
};

uint32_t test_product = 0;
uint32_t test_reciprocal = 0;
uint8_t row_counter = 0;

namespace {
constexpr uint8_t HEADER_INDENT = 15;
constexpr uint8_t ROW_INDENT = 25;
constexpr uint8_t LAST_ROW = 9;
const char HEADER_1[] = "                    N!   N   1/N!                  ";
const char HEADER_2[] = "          ------------       ------------          ";
static_assert(sizeof(HEADER_1) - 1 == 51 && sizeof(HEADER_2) - 1 == 51);

int16_t multiplier = 0;  // k + 1, as the 16-bit integer FILD loads
uint16_t compare_status = 0;

// Exact equality of two singles on the coprocessor; an unordered compare
// (a NaN) is not equal.
bool equal_on_coprocessor(const uint32_t* expected, const uint32_t* observed) {
    pc::x87::fld32(expected);
    pc::x87::fcomp32(observed);
    pc::x87::fnstsw(&compare_status);
    const uint16_t codes =
        compare_status & (pc::x87::STATUS_C3 | pc::x87::STATUS_C2 | pc::x87::STATUS_C0);
    return codes == pc::x87::STATUS_C3;
}

// The mark and the space behind it, which both marks have.
void put_mark(const uint32_t* expected, const uint32_t* observed) {
    if (equal_on_coprocessor(expected, observed)) {
        put_char('P');
    } else {
        failure_flag = 1;
        put_char('F');
    }
    put_char(' ');
}
}  // namespace

void run_calculation_test() {
    put_spaces(HEADER_INDENT);
    put_text(HEADER_1, sizeof(HEADER_1) - 1);
    new_line();
    put_spaces(HEADER_INDENT);
    put_text(HEADER_2, sizeof(HEADER_2) - 1);
    new_line();

    failure_flag = (force_failure & 1) ? 1 : 0;
    pc::x87::fld32(&REAL_ONE);
    pc::x87::fstp32(&test_product);

    // A mismatch never stops the loop, and the product goes on from what the
    // coprocessor computed, not from the table.
    for (row_counter = 1; row_counter <= LAST_ROW; ++row_counter) {
        const uint32_t* record = factorial_table[row_counter];

        multiplier = static_cast<int16_t>(row_counter + 1);
        pc::x87::fild16(&multiplier);
        pc::x87::fmul32(&test_product);
        pc::x87::fstp32(&test_product);

        put_spaces(ROW_INDENT);
        pc::x87::fld32(&test_product);
        format_real();
        put_char(' ');
        put_mark(&record[0], &test_product);
        put_decimal(row_counter, 1, 0);
        put_char(' ');

        pc::x87::fld32(&REAL_ONE);
        pc::x87::fdiv32(&test_product);
        pc::x87::fstp32(&test_reciprocal);
        put_mark(&record[1], &test_reciprocal);
        pc::x87::fld32(&test_reciprocal);
        format_real();
        new_line();
    }

    new_line();
    new_line();
}
