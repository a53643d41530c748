#include "cmdline/tokenizer.h"

#include "dos/process_services.h"
#include "driver/test_driver.h"

pc::FarPointer tail_pointer = {TAIL_UNSET_OFFSET, TAIL_UNSET_SEGMENT};
uint16_t psp_segment = 0;
uint8_t tail_index = 0;
uint16_t max_token_length = 0;
uint8_t fold_upper = 0;
uint8_t last_copied = 0x00;
uint8_t token_buffer[256];

namespace {

constexpr uint16_t TAIL_OFFSET = 0x0080;  // length byte, then the characters, then CR
constexpr uint16_t FOLDED_TOKEN_LIMIT = 80;
constexpr uint16_t RAW_TOKEN_LIMIT = 255;
// A token of the longest kind and its length byte fit the buffer, whatever
// length byte DOS (or a corrupted PSP) puts in front of the tail.
static_assert(RAW_TOKEN_LIMIT + 1 <= sizeof(token_buffer));
static_assert(FOLDED_TOKEN_LIMIT <= RAW_TOKEN_LIMIT);

constexpr uint8_t SPACE = 0x20;
constexpr uint8_t SLASH = 0x2F;
constexpr uint8_t CASE_BIT_CLEAR = 0xDF;

const char FIRST_TOKEN[] = {'F', 'I', 'L', 'E', 'N', 'A', 'M', 'E'};
const char OPTION_SKIP_WAIT[] = {'S', 'A'};
const char OPTION_FORCE_FAILURE[] = {'F', 'A', 'K', 'E', 'F', 'A', 'I', 'L'};

// The same place can be written as many segment:offset pairs.
bool tail_unset() {
    const uint16_t segment =
        static_cast<uint16_t>(tail_pointer.segment + (tail_pointer.offset >> 4));
    const uint16_t offset = static_cast<uint16_t>(tail_pointer.offset & 0x000F);
    const uint16_t unset_segment =
        static_cast<uint16_t>(TAIL_UNSET_SEGMENT + (TAIL_UNSET_OFFSET >> 4));
    const uint16_t unset_offset = static_cast<uint16_t>(TAIL_UNSET_OFFSET & 0x000F);
    return segment == unset_segment && offset == unset_offset;
}

// Position 0 of the tail is its length byte, the characters follow. One
// function reads both, for the program's size.
uint8_t tail_byte(uint16_t position) {
    return pc::read_byte(tail_pointer.segment,
                         static_cast<uint16_t>(tail_pointer.offset + position));
}

uint8_t tail_length() {
    return tail_byte(0);
}

uint8_t tail_character(uint16_t index) {
    return tail_byte(static_cast<uint16_t>(index + 1));
}

bool is_separator(uint8_t character) {
    return character == SPACE || character == SLASH;
}

bool token_is(const char* text, uint8_t length) {
    if (token_buffer[0] != length) {
        return false;
    }
    for (uint16_t i = 0; i < length; ++i) {
        if (token_buffer[i + 1] != static_cast<uint8_t>(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

uint8_t next_token(uint8_t upper_case, uint8_t* buffer) {
    // The mode and the place in the tail are kept in locals for the loops
    // (the program is smaller so); the variables get them as before.
    const bool fold = (upper_case & 1) != 0;
    fold_upper = fold ? 1 : 0;
    const uint16_t limit = fold ? FOLDED_TOKEN_LIMIT : RAW_TOKEN_LIMIT;
    max_token_length = limit;

    if (tail_unset()) {
        // The first word of a command line is the program's name, which DOS
        // does not keep in the tail; a stand-in takes its place.
        psp_segment = get_psp_segment();
        tail_pointer.segment = psp_segment;
        tail_pointer.offset = TAIL_OFFSET;
        tail_index = 0;
        for (uint8_t i = 0; i < sizeof(FIRST_TOKEN); ++i) {
            buffer[i + 1] = static_cast<uint8_t>(FIRST_TOKEN[i]);
        }
        buffer[0] = sizeof(FIRST_TOKEN);
        return SPACE;
    }

    // As words: below the length byte, the place never passes 255.
    const uint16_t length = tail_length();
    uint16_t index = tail_index;
    // One loop skips the separators in front of the word and copies the word
    // (the limit is above 0, so it never cuts the skipping short).
    uint16_t token_length = 0;
    while (index < length && token_length < limit) {
        const uint8_t character = tail_character(index);
        if (is_separator(character)) {
            if (token_length != 0) {
                break;
            }
            ++index;
            continue;
        }
        uint8_t stored = character;
        if (fold && stored >= 'a' && stored <= 'z') {
            stored = static_cast<uint8_t>(stored & CASE_BIT_CLEAR);
        }
        buffer[token_length + 1] = stored;
        last_copied = character;
        ++token_length;
        ++index;
    }
    tail_index = static_cast<uint8_t>(index);
    buffer[0] = static_cast<uint8_t>(token_length);
    return last_copied;
}

void parse_options() {
    // The first token is the stand-in for the program's name, never an option.
    next_token(1, token_buffer);
    while (token_buffer[0] != 0) {
        next_token(1, token_buffer);
        if (token_buffer[0] == 0) {
            break;
        }
        if (token_is(OPTION_SKIP_WAIT, sizeof(OPTION_SKIP_WAIT))) {
            skip_wait = 1;
        }
        if (token_is(OPTION_FORCE_FAILURE, sizeof(OPTION_FORCE_FAILURE))) {
            force_failure = 1;
        }
    }
}
