// The command-tail tokenizer and the two options.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cmdline/tokenizer.h"
#include "driver/test_driver.h"
#include "host/command_line/tail_words.h"
#include "sim/machine.h"
#include "tests/support/trace_readers.h"

namespace {

sim::MachineConfig with_tail(const std::string& tail, std::optional<uint8_t> length = {}) {
    sim::MachineConfig config;
    config.command_tail = tail;
    config.tail_length = length;
    return config;
}

std::string token_text(const uint8_t* buffer) {
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

// Every token after the stand-in for the program's name, up to the first empty one.
std::vector<std::string> tokens(uint8_t upper_case, unsigned limit = 300) {
    std::vector<std::string> out;
    next_token(upper_case, token_buffer);
    for (unsigned i = 0; i < limit; ++i) {
        next_token(upper_case, token_buffer);
        if (token_buffer[0] == 0) {
            break;
        }
        out.push_back(token_text(token_buffer));
    }
    return out;
}

std::vector<sim::InterruptCall> dos_calls(const sim::Machine& m) {
    return trace_readers::calls_to(m, 0x21);
}

TEST(Tokenizer, FirstCallGivesFilenameWithoutLookingAtTheTail) {
    sim::Machine m(with_tail(" SA"));
    EXPECT_EQ(tail_pointer.segment, TAIL_UNSET_SEGMENT);
    EXPECT_EQ(tail_pointer.offset, TAIL_UNSET_OFFSET);

    EXPECT_EQ(next_token(1, token_buffer), 0x20);

    EXPECT_EQ(token_text(token_buffer), "FILENAME");
    EXPECT_EQ(psp_segment, m.psp_segment());
    EXPECT_EQ(tail_pointer.segment, m.psp_segment());
    EXPECT_EQ(tail_pointer.offset, 0x0080);
    EXPECT_EQ(tail_index, 0);
    EXPECT_EQ(last_copied, 0x00);
    const auto calls = dos_calls(m);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in.ah(), 0x51);

    // Only the first call asks DOS.
    EXPECT_EQ(next_token(1, token_buffer), 'A');
    EXPECT_EQ(token_text(token_buffer), "SA");
    EXPECT_EQ(dos_calls(m).size(), 1u);
}

TEST(Tokenizer, AnyPointerToTheUnsetPlaceCountsAsUnset) {
    sim::Machine m(with_tail(" x"));
    tail_pointer = {0x00FF, 0xFFF0};  // FFF0:00FF is FFFF:000F
    next_token(0, token_buffer);
    EXPECT_EQ(token_text(token_buffer), "FILENAME");
    EXPECT_EQ(tail_pointer.segment, m.psp_segment());
}

TEST(Tokenizer, SeparatorsAreSpaceAndSlashOnly) {
    sim::Machine m(with_tail(" ab/Cd  //e\tf,g-h"));
    EXPECT_EQ(tokens(0), (std::vector<std::string>{"ab", "Cd", "e\tf,g-h"}));
}

TEST(Tokenizer, FoldsOnlyLettersAndReturnsTheLastCharacterAsTyped) {
    sim::Machine m(with_tail(" a{z`~1\xE1Q/xyz"));
    next_token(1, token_buffer);
    EXPECT_EQ(next_token(1, token_buffer), 'Q');
    EXPECT_EQ(token_text(token_buffer), "A{Z`~1\xE1Q");
    EXPECT_EQ(next_token(1, token_buffer), 'z');  // as it stood in the tail
    EXPECT_EQ(token_text(token_buffer), "XYZ");
    // The tail is used up: empty tokens, and the last copied byte again.
    EXPECT_EQ(next_token(1, token_buffer), 'z');
    EXPECT_EQ(token_buffer[0], 0);
    EXPECT_EQ(next_token(0, token_buffer), 'z');
    EXPECT_EQ(token_buffer[0], 0);
}

TEST(Tokenizer, EmptyTailGivesFilenameThenAnEmptyToken) {
    sim::Machine m(with_tail(""));
    EXPECT_EQ(next_token(1, token_buffer), 0x20);
    EXPECT_EQ(token_text(token_buffer), "FILENAME");
    EXPECT_EQ(next_token(1, token_buffer), 0x00);  // nothing copied yet
    EXPECT_EQ(token_buffer[0], 0);
}

TEST(Tokenizer, SeparatorsOnlyGiveAnEmptyToken) {
    sim::Machine m(with_tail(" / / "));
    next_token(1, token_buffer);
    EXPECT_EQ(next_token(1, token_buffer), 0x00);
    EXPECT_EQ(token_buffer[0], 0);
    EXPECT_EQ(tail_index, 5);
}

// Puts `count` copies of `character` where the tail's text begins.
void fill_tail(sim::Machine& m, uint8_t character, uint32_t count) {
    const uint32_t tail = uint32_t(m.psp_segment()) * 16 + 0x81;
    for (uint32_t i = 0; i < count; ++i) {
        m.write_physical(tail + i, character);
    }
}

TEST(Tokenizer, LongWordsAreCutAtTheLimitAndGoOnInTheNextToken) {
    // A corrupt length byte of 255 reaches past the tail's 127 bytes; the
    // bytes there are made a long word here.
    sim::Machine m(with_tail("", 255));
    fill_tail(m, 'k', 255);
    const auto folded = tokens(1);
    ASSERT_EQ(folded.size(), 4u);
    EXPECT_EQ(folded[0], std::string(80, 'K'));
    EXPECT_EQ(folded[1], std::string(80, 'K'));
    EXPECT_EQ(folded[2], std::string(80, 'K'));
    EXPECT_EQ(folded[3], std::string(15, 'K'));
    EXPECT_EQ(max_token_length, 80);
    EXPECT_EQ(fold_upper, 1);
}

TEST(Tokenizer, UnfoldedTokensHoldUpTo255Characters) {
    sim::Machine m(with_tail("", 255));
    fill_tail(m, 'k', 255);
    const auto raw = tokens(0);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0], std::string(255, 'k'));
    EXPECT_EQ(max_token_length, 255);
    EXPECT_EQ(fold_upper, 0);
    EXPECT_EQ(tail_index, 255);
}

TEST(Tokenizer, LengthByteBoundsTheTail) {
    sim::Machine m(with_tail(" SA FAKEFAIL", 3));
    EXPECT_EQ(tokens(1), (std::vector<std::string>{"SA"}));
}

// Whatever the tail holds and whatever its length byte says, every token fits
// the buffer, the tokens and separators add up to the length, and the
// tokenizer never writes past the length byte's token.
TEST(Tokenizer, AnyTailStaysInsideTheBuffer) {
    std::mt19937 random(1234);
    for (unsigned length = 0; length <= 255; ++length) {
        for (uint8_t upper_case : {0, 1}) {
            sim::Machine m(with_tail("", static_cast<uint8_t>(length)));
            const uint32_t tail = uint32_t(m.psp_segment()) * 16 + 0x81;
            std::string bytes;
            for (unsigned i = 0; i < 255; ++i) {
                // Mostly word bytes, some separators; every byte value shows up.
                const unsigned pick = random() % 8;
                const uint8_t b = pick == 0   ? ' '
                                  : pick == 1 ? '/'
                                              : static_cast<uint8_t>(random() % 256);
                bytes.push_back(static_cast<char>(b));
                m.write_physical(tail + i, b);
            }
            struct {
                uint8_t buffer[256];
                uint8_t guard[32];
            } area;
            std::memset(&area, 0xA5, sizeof(area));

            const uint16_t limit = upper_case ? 80 : 255;
            next_token(upper_case, area.buffer);
            unsigned consumed_in_tokens = 0;
            for (unsigned call = 0; call < 300; ++call) {
                next_token(upper_case, area.buffer);
                ASSERT_LE(area.buffer[0], limit);
                if (area.buffer[0] == 0) {
                    break;
                }
                consumed_in_tokens += area.buffer[0];
            }
            EXPECT_EQ(tail_index, length);
            unsigned separators = 0;
            for (unsigned i = 0; i < length; ++i) {
                separators += bytes[i] == ' ' || bytes[i] == '/';
            }
            EXPECT_EQ(consumed_in_tokens + separators, length) << "length " << length;
            for (uint8_t g : area.guard) {
                ASSERT_EQ(g, 0xA5) << "length " << length;
            }
        }
    }
}

TEST(Options, CaseTable) {
    struct Case {
        std::string tail;
        uint8_t skip_wait;
        uint8_t force_failure;
    };
    const std::string x80(80, 'X');
    const Case cases[] = {
        {"", 0, 0},
        {" SA", 1, 0},
        {" sa", 1, 0},
        {" sA", 1, 0},
        {" FAKEFAIL", 0, 1},
        {" fakefail", 0, 1},
        {" FakeFail", 0, 1},
        {" SA FAKEFAIL", 1, 1},
        {"/SA/FAKEFAIL", 1, 1},
        {"   /SA    /fakefail", 1, 1},
        {" //SA//", 1, 0},
        {" -SA", 0, 0},
        {" SA,", 0, 0},
        {" SAX", 0, 0},
        {" S A", 0, 0},
        {" FAKEFAILS", 0, 0},
        {" FAKE FAIL", 0, 0},
        {" XFAKEFAIL", 0, 0},
        {" SA SA", 1, 0},
        {" SA\tFAKEFAIL", 0, 0},
        {" " + x80 + "SA", 1, 0},  // 82 characters: 80, then "SA"
        {" " + x80 + "FAKEFAIL", 0, 1},
        {" " + std::string(79, 'X') + "SA", 0, 0},  // "S" ends the first token
        {" " + std::string(78, 'X') + "SA", 0, 0},  // one token of 80
        {" FILENAME", 0, 0},
    };
    for (const Case& c : cases) {
        sim::Machine m(with_tail(c.tail));
        skip_wait = 0;
        force_failure = 0;
        parse_options();
        EXPECT_EQ(skip_wait, c.skip_wait) << '"' << c.tail << '"';
        EXPECT_EQ(force_failure, c.force_failure) << '"' << c.tail << '"';
    }
}

TEST(Options, NeverClearsAFlag) {
    sim::Machine m(with_tail(" other"));
    skip_wait = 1;
    force_failure = 1;
    parse_options();
    EXPECT_EQ(skip_wait, 1);
    EXPECT_EQ(force_failure, 1);
}

TEST(Options, SecondParseFindsTheTailUsedUp) {
    sim::Machine m(with_tail(" SA FAKEFAIL"));
    skip_wait = 0;
    force_failure = 0;
    parse_options();
    ASSERT_EQ(skip_wait, 1);
    ASSERT_EQ(force_failure, 1);
    const size_t calls_after_first = dos_calls(m).size();

    skip_wait = 0;
    force_failure = 0;
    parse_options();
    EXPECT_EQ(skip_wait, 0);
    EXPECT_EQ(force_failure, 0);
    EXPECT_EQ(token_buffer[0], 0);
    EXPECT_EQ(dos_calls(m).size(), calls_after_first);
}

}  // namespace

// The Linux program names the tail words the diagnostic ignores; it must
// split and fold them exactly as the tokenizer does, on any tail DOS passes.
TEST(Tokenizer, TheLinuxProgramSplitsTheTailAsTheTokenizerDoes) {
    std::mt19937 random(4321);
    const std::string alphabet = "saSAfkeilFKEIL /\tx-";
    std::vector<std::string> tails = {" SA FAKEFAIL", " sa/fakefail", "//SAA  FAKE/",
                                      " " + std::string(80, 'a') + "sa", ""};
    for (unsigned n = 0; n < 300; ++n) {
        std::string tail = " ";
        const unsigned length = random() % 126;
        for (unsigned i = 0; i < length; ++i) {
            tail += random() % 10 == 0 ? std::string(1, static_cast<char>(random() % 256))
                                       : std::string(1, alphabet[random() % alphabet.size()]);
        }
        tails.push_back(tail);
    }
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        sim::Machine m(with_tail(tail));
        EXPECT_EQ(host::dos_tail_words(tail), tokens(1));
    }
    EXPECT_EQ(host::ignored_tail_words(" SAA/sa fake FakeFail"),
              (std::vector<std::string>{"SAA", "fake"}));
}
