#include "tests/dos_side/pure_records.h"

#include "cmdline/tokenizer.h"
#include "dos/process_services.h"
#include "driver/real_format.h"
#include "driver/test_driver.h"
#include "ident/model_name.h"
#include "pc/pc.h"
#include "window/text_output.h"

// The formatter writes its twelve characters through put_char; here they go
// into the record being built instead of onto the screen.
void put_char(uint8_t character);

// The flags that select a model name; the probe that sets them reads the ROM
// and is no pure function, so it is not part of this program.
uint8_t model_flags[MODEL_COUNT];

// Set by parse_options; the rest of the test driver is not part of this program.
uint8_t skip_wait = 0;
uint8_t force_failure = 0;

namespace {

// -------------------------------------------------------------- the record

char line[320];  // the longest: a tokenizer record with a 127-byte token in hex
uint16_t line_length = 0;
uint16_t record_count = 0;  // wraps past 65535 records, alike on both sides
uint16_t rounds = 1;

void put(char character) {
    if (line_length < sizeof(line)) {
        line[line_length++] = character;
    }
}

void put_string(const char* text) {
    while (*text != 0) {
        put(*text++);
    }
}

void put_hex(uint16_t value, uint8_t digits) {
    while (digits-- > 0) {
        const uint8_t nibble = static_cast<uint8_t>((value >> (4 * digits)) & 0x0F);
        put(static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10));
    }
}

void put_field(uint16_t value, uint8_t digits) {
    put(' ');
    put_hex(value, digits);
}

// By subtraction: the only division this program does is the one under test.
void put_count(uint16_t value) {
    static const uint16_t powers[] = {10000, 1000, 100, 10, 1};
    bool leading = true;
    for (uint16_t power : powers) {
        char digit = '0';
        while (value >= power) {
            value = static_cast<uint16_t>(value - power);
            ++digit;
        }
        if (digit != '0' || !leading || power == 1) {
            put(digit);
            leading = false;
        }
    }
}

void begin(const char* kind) {
    line_length = 0;
    put_string(kind);
}

void end_record() {
    record_line(line, line_length);
    line_length = 0;
    ++record_count;
}

// -------------------------------------------------------------- the inputs

// xorshift16 (7, 9, 8): every non-zero state once in 65535 steps. The seed is
// fixed, so DOS and Linux draw the same numbers.
uint16_t random_state = 0xACE1;

uint16_t next_random() {
    uint16_t x = random_state;
    x = static_cast<uint16_t>(x ^ (x << 7));
    x = static_cast<uint16_t>(x ^ (x >> 9));
    x = static_cast<uint16_t>(x ^ (x << 8));
    random_state = x;
    return x;
}

// 0 .. limit - 1, by drawing under the smallest mask that covers it until one
// fits: no division, which is under test itself.
uint16_t random_below(uint16_t limit) {
    uint16_t mask = 0;
    while (mask < limit - 1) {
        mask = static_cast<uint16_t>(mask << 1 | 1);
    }
    for (;;) {
        const uint16_t value = static_cast<uint16_t>(next_random() & mask);
        if (value < limit) {
            return value;
        }
    }
}

// A random word with small values as likely as large ones.
uint16_t random_word() {
    return static_cast<uint16_t>(next_random() >> random_below(16));
}

const uint16_t WORD_EDGES[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x000A, 0x007F,
                               0x0080, 0x00FF, 0x0100, 0x0101, 0x1234, 0x5555,
                               0x7FFF, 0x8000, 0x8001, 0xAAAA, 0xFFFE, 0xFFFF};
constexpr uint16_t WORD_EDGE_COUNT = sizeof(WORD_EDGES) / sizeof(WORD_EDGES[0]);
constexpr uint16_t RANDOM_HELPER_CASES = 400;

// -------------------------------------------------------------- helper routines

// Out of line and fed at run time, so that the compiler can neither fold the
// operation nor pick a cheaper one: the 16-bit build calls its multiplication
// and division routines here.
__attribute__((noinline)) uint16_t product(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a * b);
}

__attribute__((noinline)) uint16_t quotient(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a / b);
}

void product_record(uint16_t a, uint16_t b) {
    begin("M");
    put_field(a, 4);
    put_field(b, 4);
    put_field(product(a, b), 4);
    end_record();
}

void quotient_record(uint16_t a, uint16_t b) {
    begin("D");
    put_field(a, 4);
    put_field(b, 4);
    put_field(quotient(a, b), 4);
    end_record();
}

void helper_records() {
    for (uint16_t i = 0; i < WORD_EDGE_COUNT; ++i) {
        for (uint16_t j = 0; j < WORD_EDGE_COUNT; ++j) {
            product_record(WORD_EDGES[i], WORD_EDGES[j]);
            if (WORD_EDGES[j] != 0) {
                quotient_record(WORD_EDGES[i], WORD_EDGES[j]);
            }
        }
    }
    for (uint16_t round = 0; round < rounds; ++round) {
        for (uint16_t n = 0; n < RANDOM_HELPER_CASES; ++n) {
            // Two statements: the order in which a call's arguments are
            // worked out is the compiler's choice, and clang and g++ differ.
            const uint16_t multiplicand = random_word();
            product_record(multiplicand, random_word());
            uint16_t divisor = random_word();
            if (divisor == 0) {
                divisor = 1;
            }
            quotient_record(random_word(), divisor);
        }
    }
}

// -------------------------------------------------------------- comparisons and flags

// A comparison whose result is used as a number makes the 16-bit build read
// the processor's flags as data; each one is out of line and fed at run time.
template <typename T>
__attribute__((noinline)) uint8_t less(T a, T b) {
    return a < b;
}
template <typename T>
__attribute__((noinline)) uint8_t less_equal(T a, T b) {
    return a <= b;
}
template <typename T>
__attribute__((noinline)) uint8_t greater(T a, T b) {
    return a > b;
}
template <typename T>
__attribute__((noinline)) uint8_t greater_equal(T a, T b) {
    return a >= b;
}
template <typename T>
__attribute__((noinline)) uint8_t equal(T a, T b) {
    return a == b;
}
template <typename T>
__attribute__((noinline)) uint8_t not_equal(T a, T b) {
    return a != b;
}

template <typename T>
void put_comparisons(T a, T b) {
    put(' ');
    put(static_cast<char>('0' + less(a, b)));
    put(static_cast<char>('0' + less_equal(a, b)));
    put(static_cast<char>('0' + greater(a, b)));
    put(static_cast<char>('0' + greater_equal(a, b)));
    put(static_cast<char>('0' + equal(a, b)));
    put(static_cast<char>('0' + not_equal(a, b)));
}

// Words, their low bytes, and doublewords whose high words are equal or not.
void comparison_record(uint16_t a, uint16_t b, bool same_high) {
    begin("C");
    put_field(a, 4);
    put_field(b, 4);
    put_field(same_high, 1);
    put_comparisons(a, b);
    put_comparisons(static_cast<int16_t>(a), static_cast<int16_t>(b));
    put_comparisons(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
    put_comparisons(static_cast<int8_t>(a), static_cast<int8_t>(b));
    const uint32_t x = static_cast<uint32_t>(a) << 16 | b;
    const uint32_t y = static_cast<uint32_t>(same_high ? a : b) << 16 | a;
    put_comparisons(x, y);
    put_comparisons(static_cast<int32_t>(x), static_cast<int32_t>(y));
    end_record();
}

// -------------------------------------------------------------- arithmetic

__attribute__((noinline)) uint32_t product32(uint32_t a, uint32_t b) {
    return a * b;
}
__attribute__((noinline)) uint32_t sum32(uint32_t a, uint32_t b) {
    return a + b;
}
__attribute__((noinline)) uint32_t difference32(uint32_t a, uint32_t b) {
    return a - b;
}
__attribute__((noinline)) uint8_t carry_out(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a + b) < a;
}
__attribute__((noinline)) uint16_t remainder(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a % b);
}
__attribute__((noinline)) int16_t signed_quotient(int16_t a, int16_t b) {
    return static_cast<int16_t>(a / b);
}
__attribute__((noinline)) int16_t signed_remainder(int16_t a, int16_t b) {
    return static_cast<int16_t>(a % b);
}
__attribute__((noinline)) uint16_t shifted_left(uint16_t a, uint8_t count) {
    return static_cast<uint16_t>(a << count);
}
__attribute__((noinline)) uint16_t shifted_right(uint16_t a, uint8_t count) {
    return static_cast<uint16_t>(a >> count);
}
__attribute__((noinline)) int16_t shifted_right_signed(int16_t a, uint8_t count) {
    return static_cast<int16_t>(a >> count);
}

void put_doubleword(uint32_t value) {
    put_field(static_cast<uint16_t>(value >> 16), 4);
    put_hex(static_cast<uint16_t>(value), 4);
}

void arithmetic_record(uint16_t a, uint16_t b, uint16_t c) {
    begin("A");
    put_field(a, 4);
    put_field(b, 4);
    put_field(c, 4);
    const uint32_t x = static_cast<uint32_t>(a) << 16 | b;
    const uint32_t y = static_cast<uint32_t>(c) << 16 | a;
    put_doubleword(product32(x, y));
    put_doubleword(product32(b, c));
    put_doubleword(sum32(x, y));
    put_doubleword(difference32(x, y));
    put_field(carry_out(a, b), 1);
    const uint8_t count = static_cast<uint8_t>(c & 0x0F);
    put_field(shifted_left(a, count), 4);
    put_field(shifted_right(a, count), 4);
    put_field(static_cast<uint16_t>(shifted_right_signed(static_cast<int16_t>(a), count)), 4);
    if (b != 0) {
        put_field(remainder(a, b), 4);
        // -32768 / -1 overflows: not a case of the language.
        if (a != 0x8000 || b != 0xFFFF) {
            put_field(static_cast<uint16_t>(
                          signed_quotient(static_cast<int16_t>(a), static_cast<int16_t>(b))),
                      4);
            put_field(static_cast<uint16_t>(
                          signed_remainder(static_cast<int16_t>(a), static_cast<int16_t>(b))),
                      4);
        }
    }
    end_record();
}

void flag_and_arithmetic_records() {
    for (uint16_t i = 0; i < WORD_EDGE_COUNT; ++i) {
        for (uint16_t j = 0; j < WORD_EDGE_COUNT; ++j) {
            comparison_record(WORD_EDGES[i], WORD_EDGES[j], ((i ^ j) & 1) == 0);
            arithmetic_record(WORD_EDGES[i], WORD_EDGES[j], WORD_EDGES[(i ^ (j << 2)) & 15]);
        }
    }
    for (uint16_t round = 0; round < rounds; ++round) {
        for (uint16_t n = 0; n < RANDOM_HELPER_CASES; ++n) {
            const uint16_t a = random_word();
            const uint16_t b = random_word();
            const uint16_t c = random_word();
            comparison_record(a, b, (c & 1) != 0);
            arithmetic_record(a, b, c);
        }
    }
}

// -------------------------------------------------------------- memory routines

constexpr uint16_t BLOCK_SIZE = 48;
constexpr uint16_t RANDOM_BLOCK_CASES = 120;
uint8_t block[BLOCK_SIZE];
uint8_t source_block[BLOCK_SIZE];

__attribute__((noinline)) void copy_bytes(uint8_t* target, const uint8_t* source, uint16_t count) {
    __builtin_memcpy(target, source, count);
}
__attribute__((noinline)) void move_bytes(uint8_t* target, const uint8_t* source, uint16_t count) {
    __builtin_memmove(target, source, count);
}
__attribute__((noinline)) void fill_bytes(uint8_t* target, uint8_t value, uint16_t count) {
    __builtin_memset(target, value, count);
}

// kind 0 copies from the other block, 1 moves within the block (the two
// ranges may overlap either way), 2 fills; the whole block is recorded.
void block_record(uint8_t kind, uint16_t target, uint16_t source, uint16_t count) {
    for (uint8_t& byte : block) {
        byte = static_cast<uint8_t>(next_random());
    }
    for (uint8_t& byte : source_block) {
        byte = static_cast<uint8_t>(next_random());
    }
    if (kind == 0) {
        copy_bytes(block + target, source_block + source, count);
    } else if (kind == 1) {
        move_bytes(block + target, block + source, count);
    } else {
        fill_bytes(block + target, static_cast<uint8_t>(source), count);
    }
    begin("Y");
    put_field(kind, 1);
    put_field(target, 2);
    put_field(source, 2);
    put_field(count, 2);
    put(' ');
    for (uint8_t byte : block) {
        put_hex(byte, 2);
    }
    end_record();
}

void memory_records() {
    // No bytes, one byte, odd and even places, a move onto itself.
    for (uint8_t kind = 0; kind < 3; ++kind) {
        for (uint16_t count = 0; count < 4; ++count) {
            block_record(kind, 0, 0, count);
            block_record(kind, 1, 2, count);
            block_record(kind, 2, 1, count);
            block_record(kind, 3, 3, count);
        }
    }
    for (uint16_t round = 0; round < rounds; ++round) {
        for (uint16_t n = 0; n < RANDOM_BLOCK_CASES; ++n) {
            const uint8_t kind = static_cast<uint8_t>(random_below(3));
            const uint16_t count = random_below(BLOCK_SIZE / 2);
            const uint16_t target = random_below(static_cast<uint16_t>(BLOCK_SIZE - count));
            const uint16_t source = kind == 2
                                        ? random_below(256)
                                        : random_below(static_cast<uint16_t>(BLOCK_SIZE - count));
            block_record(kind, target, source, count);
        }
    }
}

// -------------------------------------------------------------- the formatter

const uint32_t REAL_EDGES[] = {
    0x00000000, 0x80000000, 0x00000001, 0x007FFFFF, 0x00800000,  // zeros, denormals
    0x3F800000, 0x3F7FFFFF, 0x3F800001, 0x3F000000, 0x3DCCCCCD,  // around 1.0
    0x2EDBE6FF, 0x2EDBE6FE, 0x2EDBE700, 0x2E000000,              // around 1.0e-10
    0x501502F9, 0x501502F8, 0x501502FA, 0x4E6E6B28, 0x4E6E6B27,  // around 1.0e10, 1.0e9
    0x4B189680, 0x41200000, 0x411FFFFF, 0x4F000000, 0x4F800000,  // 1.0e7, 10, 2^31, 2^32
    0x7F7FFFFF, 0x7F7FFFFE, 0x7F800000, 0xFF800000,              // huge, infinities
    0xBF800000, 0xC2F00000, 0x5468D4A5, 0x80000001,              // negatives, 4.0e12
    // the calculation test's values
    0x40000000, 0x40C00000, 0x41C00000, 0x42F00000, 0x44340000, 0x459D8000, 0x471D8000, 0x48B13000,
    0x4A5D7C00, 0x3E2AAAAB, 0x3D2AAAAB, 0x3C088889, 0x3AB60B61, 0x39500D01, 0x37D00D01, 0x3638EF1D,
    0x3493F27E};
constexpr uint16_t RANDOM_PATTERNS = 200;
constexpr uint16_t RANDOM_IN_RANGE = 400;

uint16_t status_word = 0;

void real_record(uint32_t bits) {
    begin("R");
    put_field(static_cast<uint16_t>(bits >> 16), 4);
    put_hex(static_cast<uint16_t>(bits), 4);
    put(' ');
    pc::x87::fld32(&bits);
    format_real();
    // The stack must be as empty afterwards as it was before.
    pc::x87::fnstsw(&status_word);
    pc::x87::fwait();
    put_field(static_cast<uint16_t>((status_word >> 11) & 7), 1);
    end_record();
}

// No NaNs: DOSBox's coprocessor orders a NaN above every number where an 8087
// reports "unordered", so its digits would differ for a reason that lies in
// the emulator. The NaN path is covered on the simulated PC.
bool is_nan(uint16_t high, uint16_t low) {
    return (high & 0x7F80) == 0x7F80 && ((high & 0x007F) != 0 || low != 0);
}

void formatter_records() {
    for (uint32_t bits : REAL_EDGES) {
        real_record(bits);
    }
    for (uint16_t round = 0; round < rounds; ++round) {
        for (uint16_t n = 0; n < RANDOM_PATTERNS; ++n) {
            uint16_t high = 0;
            uint16_t low = 0;
            do {
                high = next_random();
                low = next_random();
            } while (is_nan(high, low));
            real_record(static_cast<uint32_t>(high) << 16 | low);
        }
    }
    // Where the digits are: 2^-40 to 2^34, mostly positive.
    for (uint16_t round = 0; round < rounds; ++round) {
        for (uint16_t n = 0; n < RANDOM_IN_RANGE; ++n) {
            const uint16_t exponent = static_cast<uint16_t>(127 - 40 + random_below(75));
            const uint16_t sign = random_below(8) == 0 ? 0x8000 : 0;
            const uint16_t high =
                static_cast<uint16_t>(sign | exponent << 7 | (next_random() & 0x007F));
            real_record(static_cast<uint32_t>(high) << 16 | next_random());
        }
    }
}

// -------------------------------------------------------------- the tokenizer

constexpr uint16_t TAIL_LENGTH_BYTE = 0x0080;
constexpr uint8_t TAIL_ROOM = 127;  // PSP:0081 to PSP:00FF
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint16_t RANDOM_TAILS = 240;
constexpr uint8_t MAX_TOKENS_PER_TAIL = 72;  // more than a 127-byte tail can hold

const char* const WORDS[] = {"SA",       "sa",        "sA",  "FAKEFAIL", "fakefail",
                             "FakeFail", "FAKEFAILS", "SAX", "S",        "FILENAME"};
constexpr uint16_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);
// The letters at the ends of the folded range, their neighbours, and the
// separators, more often than other bytes.
const char LETTERS[] = "azAZ`{@[09 /";

const char* const EDGE_TAILS[] = {"",
                                  " ",
                                  " SA",
                                  " sa fakefail",
                                  "/SA/FAKEFAIL",
                                  " SA/",
                                  "SA",
                                  "  //  ",
                                  " FAKEFAIL x SA",
                                  " safakefail",
                                  " Sa FaKeFaIl"};
constexpr uint16_t EDGE_TAIL_COUNT = sizeof(EDGE_TAILS) / sizeof(EDGE_TAILS[0]);

uint8_t tail[TAIL_ROOM];
uint8_t tail_count = 0;
uint8_t token[256];

void tail_add(uint8_t character) {
    if (tail_count < TAIL_ROOM - 1) {  // one place is kept for the CR
        tail[tail_count++] = character;
    }
}

void tail_add_text(const char* text) {
    while (*text != 0) {
        tail_add(static_cast<uint8_t>(*text++));
    }
}

uint8_t random_character() {
    const uint16_t kind = random_below(8);
    if (kind < 3) {
        return static_cast<uint8_t>('a' + random_below(26));
    }
    if (kind < 5) {
        return static_cast<uint8_t>('A' + random_below(26));
    }
    if (kind < 7) {
        return static_cast<uint8_t>(LETTERS[random_below(sizeof(LETTERS) - 1)]);
    }
    return static_cast<uint8_t>(next_random());  // any byte, CR and NUL included
}

void make_random_tail() {
    tail_count = 0;
    const uint8_t target = static_cast<uint8_t>(random_below(TAIL_ROOM));
    while (tail_count < target) {
        const uint16_t piece = random_below(10);
        if (piece < 3) {
            const uint16_t run = 1 + random_below(3);
            for (uint16_t i = 0; i < run; ++i) {
                tail_add(random_below(2) == 0 ? ' ' : '/');
            }
        } else if (piece < 6) {
            tail_add_text(WORDS[random_below(WORD_COUNT)]);
        } else if (piece < 9) {
            const uint16_t length = 1 + random_below(12);
            for (uint16_t i = 0; i < length; ++i) {
                tail_add(random_character());
            }
        } else {
            // Around the 80 characters a folded token may have.
            const uint16_t length = 76 + random_below(10);
            const char first = random_below(2) == 0 ? 'a' : 'A';
            char letter = first;
            for (uint16_t i = 0; i < length; ++i) {
                tail_add(static_cast<uint8_t>(letter));
                letter = letter == first + 25 ? first : static_cast<char>(letter + 1);
            }
        }
    }
}

// The tail as DOS keeps it: the length byte, the characters, a CR; what lies
// behind the CR is filled from the generator, so that a length byte that says
// more than the tail holds reads the same bytes on both sides.
void store_tail(uint8_t length_byte) {
    const uint16_t psp = get_psp_segment();
    pc::write_byte(psp, TAIL_LENGTH_BYTE, length_byte);
    for (uint8_t i = 0; i < TAIL_ROOM; ++i) {
        uint8_t value = static_cast<uint8_t>(next_random());
        if (i < tail_count) {
            value = tail[i];
        } else if (i == tail_count) {
            value = CARRIAGE_RETURN;
        }
        pc::write_byte(psp, static_cast<uint16_t>(TAIL_LENGTH_BYTE + 1 + i), value);
    }
}

// Where the tokenizer starts: not yet set (two ways of writing that address),
// or the tail itself (two ways as well), which skips the program's name.
pc::FarPointer start_pointer(uint16_t choice) {
    const uint16_t psp = get_psp_segment();
    switch (choice) {
        case 0:
            return {TAIL_UNSET_OFFSET, TAIL_UNSET_SEGMENT};
        case 1:
            return {static_cast<uint16_t>(TAIL_UNSET_OFFSET + 0x10),
                    static_cast<uint16_t>(TAIL_UNSET_SEGMENT - 1)};
        case 2:
            return {TAIL_LENGTH_BYTE, psp};
        default:
            return {static_cast<uint16_t>(TAIL_LENGTH_BYTE + 0x10), static_cast<uint16_t>(psp - 1)};
    }
}

void reset_tokenizer(pc::FarPointer start) {
    tail_pointer = start;
    tail_index = 0;
    last_copied = 0;
}

const uint8_t MODES[] = {0, 1, 2, 3, 0x80, 0xFF};

// One tail from `start` on: every token with the mode of its call (random
// modes when `random_modes`, else the folding mode the options use), then the
// options as parse_options finds them.
void tokenize_tail(uint16_t case_number, uint16_t start, uint8_t length_byte, bool random_modes) {
    store_tail(length_byte);
    reset_tokenizer(start_pointer(start));
    for (uint8_t step = 0; step < MAX_TOKENS_PER_TAIL; ++step) {
        const uint8_t mode = random_modes ? MODES[random_below(sizeof(MODES))] : 1;
        const uint8_t returned = next_token(mode, token);
        begin("T");
        put_field(case_number, 4);
        put_field(start, 1);
        put_field(step, 2);
        put_field(mode, 2);
        put_field(returned, 2);
        put_field(tail_index, 2);
        put_field(max_token_length, 2);
        put_field(fold_upper, 1);
        put_field(token[0], 2);
        put(' ');
        for (uint16_t i = 0; i < token[0]; ++i) {
            put_hex(token[i + 1], 2);
        }
        end_record();
        if (token[0] == 0) {
            break;
        }
    }

    reset_tokenizer(start_pointer(start));
    skip_wait = 0;
    force_failure = 0;
    parse_options();
    begin("O");
    put_field(case_number, 4);
    put_field(start, 1);
    put_field(skip_wait, 2);
    put_field(force_failure, 2);
    put_field(tail_index, 2);
    end_record();
}

void tokenizer_records() {
    uint16_t case_number = 0;
    // Each edge tail as DOS gives it to the program, and from the tail itself.
    for (uint16_t i = 0; i < EDGE_TAIL_COUNT; ++i) {
        for (uint16_t start = 0; start < 4; start = static_cast<uint16_t>(start + 2)) {
            tail_count = 0;
            tail_add_text(EDGE_TAILS[i]);
            tokenize_tail(case_number++, start, tail_count, false);
        }
    }
    for (uint16_t round = 0; round < rounds; ++round) {
        for (uint16_t n = 0; n < RANDOM_TAILS; ++n) {
            make_random_tail();
            uint8_t length_byte = tail_count;
            if (random_below(8) == 0) {
                length_byte = static_cast<uint8_t>(random_below(TAIL_ROOM + 1));
            }
            tokenize_tail(case_number++, random_below(4), length_byte, true);
        }
    }
}

// -------------------------------------------------------------- the model names

constexpr uint16_t RANDOM_FLAG_SETS = 150;

void model_record() {
    select_model_name();
    begin("N");
    put(' ');
    for (uint8_t flag : model_flags) {
        put_hex(flag, 2);
    }
    put(' ');
    for (char character : model_name) {
        put(character);
    }
    end_record();
}

void set_flags(uint8_t value) {
    for (uint8_t& flag : model_flags) {
        flag = value;
    }
}

void model_records() {
    for (uint16_t row = 0; row < MODEL_COUNT; ++row) {
        begin("N table");
        put_field(row, 1);
        put(' ');
        for (char character : model_name_table[row]) {
            put(character);
        }
        end_record();
    }
    set_flags(0);
    model_record();
    // One flag, as the probe leaves them; then with bit 0 clear, which does not count.
    const uint8_t single_values[] = {0x01, 0xFF, 0x02, 0xFE};
    for (uint8_t value : single_values) {
        for (uint16_t row = 0; row < MODEL_COUNT; ++row) {
            set_flags(0);
            model_flags[row] = value;
            model_record();
        }
    }
    set_flags(1);
    model_record();
    for (uint16_t round = 0; round < rounds; ++round) {
        for (uint16_t n = 0; n < RANDOM_FLAG_SETS; ++n) {
            for (uint8_t& flag : model_flags) {
                // Mostly clear, so that the lowest set row moves about.
                flag = random_below(4) == 0 ? static_cast<uint8_t>(next_random()) : 0;
            }
            model_record();
        }
    }
}

}  // namespace

void put_char(uint8_t character) {
    put(static_cast<char>(character));
}

void write_pure_records(uint16_t round_count) {
    rounds = round_count;
    record_count = 0;
    random_state = 0xACE1;
    helper_records();
    flag_and_arithmetic_records();
    memory_records();
    formatter_records();
    tokenizer_records();
    model_records();
    const uint16_t total = record_count;
    begin("END ");
    put_count(total);
    end_record();
}
