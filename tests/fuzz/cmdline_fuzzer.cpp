// libFuzzer: any bytes as the command tail at PSP:0080 the way DOS stores it,
// the length byte first (any value, as a damaged PSP could hold), then the
// characters, the CR and whatever memory follows. The tokenizer reads only
// the tail; every word it gives is a piece of the tail between separators,
// upper-cased when asked and cut at its limit; and an option is set exactly
// when a word the option parser saw is that option.
//
// The tokenizer runs on its own here: its machine is a flat megabyte behind
// pc::read_byte that notes every address read, and DOS's 51h is the PSP
// segment below.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/tokenizer.h"
#include "dos/process_services.h"
#include "driver/test_driver.h"

uint8_t skip_wait = 0;
uint8_t force_failure = 0;

namespace {

constexpr uint16_t PSP_SEGMENT = 0x1234;
constexpr uint32_t TAIL_ADDRESS = (uint32_t{PSP_SEGMENT} << 4) + 0x80;
constexpr uint8_t FILLER = 'Q';  // memory past the input: a word, were it read

std::vector<uint8_t> memory(1u << 20, FILLER);
uint32_t lowest_read = 0;
uint32_t highest_read = 0;
bool any_read = false;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool is_separator(uint8_t c) {
    return c == ' ' || c == '/';
}

uint8_t folded(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

void reset_tokenizer() {
    tail_pointer = {TAIL_UNSET_OFFSET, TAIL_UNSET_SEGMENT};
    psp_segment = 0;
    tail_index = 0;
    max_token_length = 0;
    fold_upper = 0;
    last_copied = 0;
    skip_wait = 0;
    force_failure = 0;
    any_read = false;
}

// Every word of the tail after the stand-in for the program's name, each
// checked against the tail: the bytes it skipped are separators, its bytes
// are the tail's from there on (folded when asked), and it is cut only at its
// limit. Past the last word only separators are left and the next call gives
// an empty word again.
std::vector<std::string> checked_words(const std::vector<uint8_t>& tail, uint8_t upper_case) {
    const std::size_t limit = upper_case ? 80 : 255;
    std::vector<uint8_t> buffer(256);
    reset_tokenizer();
    check(next_token(upper_case, buffer.data()) == ' ');
    check(std::string(reinterpret_cast<const char*>(&buffer[1]), buffer[0]) == "FILENAME");

    std::vector<std::string> words;
    std::size_t at = 0;
    bool cut = false;  // the last word ended at its limit, not at a separator
    uint8_t last = 0;
    for (;;) {
        check(words.size() <= tail.size());
        const uint8_t returned = next_token(upper_case, buffer.data());
        const std::size_t length = buffer[0];
        if (length == 0) {
            break;
        }
        check(length <= limit);
        while (at < tail.size() && is_separator(tail[at])) {
            ++at;
        }
        check(at + length <= tail.size());
        for (std::size_t i = 0; i < length; ++i) {
            const uint8_t c = tail[at + i];
            check(!is_separator(c));
            check(buffer[1 + i] == (upper_case ? folded(c) : c));
        }
        at += length;
        cut = at < tail.size() && !is_separator(tail[at]);
        check(!cut || length == limit);
        last = tail[at - 1];
        check(returned == last);  // the character as found, before folding
        words.emplace_back(reinterpret_cast<const char*>(&buffer[1]), length);
    }
    for (; at < tail.size(); ++at) {
        check(is_separator(tail[at]));
    }
    check(next_token(upper_case, buffer.data()) == last);
    check(buffer[0] == 0);
    return words;
}

}  // namespace

uint16_t get_psp_segment() {
    return PSP_SEGMENT;
}

uint8_t pc::read_byte(uint16_t segment, uint16_t offset) {
    const uint32_t address = ((uint32_t{segment} << 4) + offset) & 0xFFFFFu;
    if (!any_read || address < lowest_read) {
        lowest_read = address;
    }
    if (!any_read || address > highest_read) {
        highest_read = address;
    }
    any_read = true;
    return memory[address];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The PSP's last 128 bytes and the 128 after it are all the tail could
    // reach with a length byte of FFh.
    if (size > 256) {
        return 0;
    }
    std::memcpy(&memory[TAIL_ADDRESS], data, size);
    const uint8_t length = size > 0 ? data[0] : FILLER;
    const std::vector<uint8_t> tail(memory.begin() + TAIL_ADDRESS + 1,
                                    memory.begin() + TAIL_ADDRESS + 1 + length);

    for (uint8_t upper_case : {0, 1}) {
        checked_words(tail, upper_case);
        // Only the length byte and the characters it counts.
        check(!any_read || (lowest_read >= TAIL_ADDRESS && highest_read <= TAIL_ADDRESS + length));
    }

    const std::vector<std::string> words = checked_words(tail, 1);
    bool sa = false;
    bool fakefail = false;
    for (const std::string& w : words) {
        sa = sa || w == "SA";
        fakefail = fakefail || w == "FAKEFAIL";
    }
    reset_tokenizer();
    parse_options();
    check(skip_wait == (sa ? 1 : 0));
    check(force_failure == (fakefail ? 1 : 0));
    check(!any_read || (lowest_read >= TAIL_ADDRESS && highest_read <= TAIL_ADDRESS + length));

    std::memset(&memory[TAIL_ADDRESS], FILLER, size);
    return 0;
}
