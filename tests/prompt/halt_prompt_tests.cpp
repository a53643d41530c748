// The halt prompt: its line, its cycle, and the rules of the exit sequence,
// the last checked against a small model of its own over random key streams.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

#include "prompt/halt_prompt.h"
#include "sim/machine.h"
#include "tests/support/expected_screens.h"
#include "window/window.h"

namespace {

constexpr uint64_t CYCLE_TICKS = 20;

// Keys pressed in bursts: burst j arrives in the middle of blink cycle j + 1
// and is handled when that cycle ends.
using Burst = std::vector<sim::Key>;

sim::MachineConfig with_bursts(const std::vector<Burst>& bursts, uint64_t max_ticks = 0) {
    sim::MachineConfig config;
    config.fpu = "soft";
    for (std::size_t j = 0; j < bursts.size(); ++j) {
        for (const sim::Key& key : bursts[j]) {
            config.keys.timed.push_back({CYCLE_TICKS * j + CYCLE_TICKS / 2, key});
        }
    }
    config.max_ticks = max_ticks ? max_ticks : CYCLE_TICKS * (bursts.size() + 3);
    return config;
}

// The outcome of a prompt, or nothing when it was still blinking at the end.
std::optional<uint8_t> run_prompt(const sim::MachineConfig& config, uint8_t width = 80,
                                  const char* exit_sequence = "TOFFY") {
    sim::Machine machine(config);  // loads the program: the built-in sequence
    std::memcpy(EXIT_SEQUENCE, exit_sequence, EXIT_SEQUENCE_LENGTH);
    try {
        return halt_prompt(width);
    } catch (const sim::ProgramEnded& ended) {
        EXPECT_EQ(ended.result.ending, sim::Ending::TickLimit) << ended.result.message;
        return std::nullopt;
    }
}

sim::Key letter(char c) {
    return {uint8_t(c), 0x10};
}
sim::Key f_key(uint8_t scan) {
    return {0x00, scan};
}
Burst word(const char* text) {
    Burst burst;
    for (const char* p = text; *p; ++p) {
        burst.push_back(letter(*p));
    }
    return burst;
}

TEST(HaltPrompt, ResultsOfTheChoiceKeys) {
    const std::pair<sim::Key, uint8_t> cases[] = {
        {f_key(0x44), PROMPT_MONITOR},
        {f_key(0x3B), PROMPT_RESTART},
        {{0xB0, 0x00}, PROMPT_MONITOR},
        {{0xB1, 0x00}, PROMPT_RESTART},
    };
    for (const auto& [key, result] : cases) {
        EXPECT_EQ(run_prompt(with_bursts({{key}})), result) << int(key.character);
    }
}

TEST(HaltPrompt, ExitSequenceInEitherCase) {
    EXPECT_EQ(run_prompt(with_bursts({word("TOFFY")})), PROMPT_EXIT);
    EXPECT_EQ(run_prompt(with_bursts({word("toffy")})), PROMPT_EXIT);
    EXPECT_EQ(run_prompt(with_bursts({word("To"), word("fF"), word("y")})), PROMPT_EXIT);
}

TEST(HaltPrompt, SequenceRules) {
    const std::pair<std::vector<Burst>, std::optional<uint8_t>> cases[] = {
        // A third F resets; the word must then start again.
        {{word("TOFFFY")}, std::nullopt},
        {{word("TOFFFTOFFY")}, PROMPT_EXIT},
        // A repeated first letter resets and is not itself counted.
        {{word("TTOFFY")}, std::nullopt},
        // ... but the next one is a fresh first letter.
        {{word("TTTOFFY")}, PROMPT_EXIT},
        {{word("TXTOFFY")}, PROMPT_EXIT},
        // A key after the last letter in the same burst loses the sequence.
        {{word("TOFFYA")}, std::nullopt},
        {{word("TOFFY"), {f_key(0x3B)}}, PROMPT_EXIT},
        // Any other extended key resets.
        {{word("TOF"), {f_key(0x3C)}, word("FY")}, std::nullopt},
    };
    for (const auto& [bursts, result] : cases) {
        EXPECT_EQ(run_prompt(with_bursts(bursts)), result);
    }
}

TEST(HaltPrompt, AnotherSequenceFromTheSetting) {
    // Letters that repeat apart from each other work as the adjacent ones do.
    EXPECT_EQ(run_prompt(with_bursts({word("abaca")}), 80, "ABACA"), PROMPT_EXIT);
    EXPECT_EQ(run_prompt(with_bursts({word("ABAAC")}), 80, "ABACA"), std::nullopt);
    EXPECT_EQ(run_prompt(with_bursts({word("TOFFY")}), 80, "ABACA"), std::nullopt);
}

TEST(HaltPrompt, TypedAheadKeysAreDiscardedAndKeepTheBeeping) {
    sim::MachineConfig config = with_bursts({}, 4 * CYCLE_TICKS);
    config.keys.typed_ahead = word("TOFFY");
    sim::Machine machine(config);
    EXPECT_THROW(halt_prompt(80), sim::ProgramEnded);
    const std::vector<sim::Tone> tones = machine.tones();
    ASSERT_GE(tones.size(), 6u);
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].divisor, i % 2 == 0 ? 1397 : 1547) << i;
    }
}

TEST(HaltPrompt, BlinksAndBeepsUntilTheFirstKey) {
    // A harmless key in cycle 2 silences the tones; the blinking goes on.
    sim::Machine machine(with_bursts({{}, {letter('Q')}}, 6 * CYCLE_TICKS));
    EXPECT_THROW(halt_prompt(80), sim::ProgramEnded);

    const std::vector<sim::Tone> tones = machine.tones();
    ASSERT_EQ(tones.size(), 4u);  // two cycles
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].divisor, i % 2 == 0 ? 1397 : 1547);
        EXPECT_NEAR(tones[i].ticks(), 10.0, 1.0);
    }
    EXPECT_LE(tones.back().end_clock,
              2 * CYCLE_TICKS * sim::CLOCKS_PER_TICK + sim::CLOCKS_PER_TICK);

    // The line alternates between blank and the two messages, one every cycle.
    std::vector<std::string> lines;
    for (const sim::SeenScreen& seen : machine.seen_screens()) {
        const std::string row = seen.screen.row_text(0);
        if (lines.empty() || lines.back() != row) {
            lines.push_back(row);
        }
    }
    const std::string f = expected::prompt_failure_line(), c = expected::prompt_choice_line();
    const std::vector<std::string> expected_lines = {"", f, "", c, "", f, "", c, "", f, "", c};
    ASSERT_GE(lines.size(), 8u);
    lines.resize(std::min(lines.size(), expected_lines.size()));
    EXPECT_EQ(lines, std::vector<std::string>(expected_lines.begin(),
                                              expected_lines.begin() + lines.size()));
}

TEST(HaltPrompt, AnyKindOfFirstKeySilencesTheTones) {
    // An accepted first letter, a key that resets, and an extended key that
    // resets all end the beeping after the cycle that handled them.
    for (const sim::Key& key : {letter('T'), letter('q'), f_key(0x3C)}) {
        sim::Machine machine(with_bursts({{}, {key}}, 6 * CYCLE_TICKS));
        EXPECT_THROW(halt_prompt(80), sim::ProgramEnded);
        EXPECT_EQ(machine.tones().size(), 4u) << int(key.character) << " " << int(key.scan);
    }
}

TEST(HaltPrompt, MessagesStartInColumnZeroForOtherWidths) {
    sim::MachineConfig config = with_bursts({}, 15);
    sim::Machine machine(config);
    EXPECT_THROW(halt_prompt(40), sim::ProgramEnded);
    EXPECT_EQ(machine.visible_screen().row_text(0), "UNIT FAILURE - TESTING HAS BEEN HALTED!");
}

TEST(HaltPrompt, EveryWayOutLeavesTheLineBlankWithTheCursorInColumnZero) {
    for (const Burst& burst : {Burst{f_key(0x44)}, Burst{f_key(0x3B)}, word("TOFFY")}) {
        sim::Machine machine(with_bursts({burst}));
        halt_prompt(80);
        EXPECT_EQ(machine.visible_screen().row_text(0), "");
        EXPECT_EQ(page_cursor[window.page].column, 0);
        EXPECT_EQ(page_cursor[window.page].row, 0);
    }
}

TEST(HaltPrompt, AFunctionKeyTypedAheadIsThrownAwayWhole) {
    // Shift-F1 (scan code 54h, a "T") and F10 (44h, a "D") typed ahead: the
    // discard loop takes the 00h and the scan code alike, so neither is later
    // read as the first letter of the sequence, on either keyboard path.
    struct Case {
        sim::Key typed;
        const char* sequence;
    };
    for (bool video : {true, false}) {
        for (const Case& c : {Case{f_key(0x54), "TOFFY"}, Case{f_key(0x44), "DOFFY"}}) {
            sim::MachineConfig config = with_bursts({word("OFFY")});
            config.video_bios = video;
            config.keys.typed_ahead = {c.typed};
            EXPECT_EQ(run_prompt(config, 80, c.sequence), std::nullopt)
                << c.sequence << (video ? " BIOS" : " DOS");

            // All five letters typed still leave.
            config = with_bursts({word(c.sequence)});
            config.video_bios = video;
            config.keys.typed_ahead = {c.typed};
            EXPECT_EQ(run_prompt(config, 80, c.sequence), PROMPT_EXIT)
                << c.sequence << (video ? " BIOS" : " DOS");
        }
    }
}

// The rules, written again from scratch, one byte at a time.
struct Model {
    std::string sequence = "TOFFY";
    unsigned progress = 0;

    // A result when the key ends the prompt.
    std::optional<uint8_t> key(sim::Key k) {
        uint8_t byte = k.character;
        if (byte >= 'a' && byte <= 'z') {
            byte = uint8_t(byte - 32);
        }
        // Accepted as letter i only when exactly i letters were accepted.
        if (progress < 5 && byte == uint8_t(sequence[progress])) {
            ++progress;
            return std::nullopt;
        }
        if (byte == 0xB0)
            return PROMPT_MONITOR;
        if (byte == 0xB1)
            return PROMPT_RESTART;
        if (byte == 0x00 && k.scan == 0x44)
            return PROMPT_MONITOR;
        if (byte == 0x00 && k.scan == 0x3B)
            return PROMPT_RESTART;
        progress = 0;
        return std::nullopt;
    }

    std::optional<uint8_t> run(const std::vector<Burst>& bursts) {
        for (const Burst& burst : bursts) {
            for (const sim::Key& k : burst) {
                if (auto result = key(k))
                    return result;
            }
            if (progress == 5)
                return PROMPT_EXIT;
        }
        return std::nullopt;
    }
};

TEST(HaltPrompt, AgreesWithTheModelOnRandomKeyStreams) {
    std::mt19937 random(20261223);
    const std::vector<sim::Key> favourites = {letter('T'), letter('O'), letter('F'), letter('Y'),
                                              letter('t'), letter('f'), f_key(0x44), f_key(0x3B),
                                              {0xB0, 0},   {0xB1, 0}};
    unsigned outcomes[4] = {};
    for (int stream = 0; stream < 300; ++stream) {
        std::vector<Burst> bursts(1 + random() % 6);
        for (Burst& burst : bursts) {
            burst.resize(random() % 8);
            for (sim::Key& k : burst) {
                switch (random() % 4) {
                    case 0:  // any byte, with or without a scan code
                        k = {uint8_t(random()), uint8_t(random() % 2 ? random() : 0)};
                        break;
                    case 1:  // an extended key
                        k = f_key(uint8_t(random()));
                        break;
                    default:  // the keys that matter
                        k = favourites[random() % favourites.size()];
                }
            }
        }
        if (stream % 4 == 0) {  // a sequence somewhere, in either case
            Burst& burst = bursts[random() % bursts.size()];
            const Burst sequence = word(random() % 2 ? "TOFFY" : "toffy");
            burst.insert(burst.begin() + long(random() % (burst.size() + 1)), sequence.begin(),
                         sequence.end());
        }
        const std::optional<uint8_t> expected_result = Model{}.run(bursts);
        const std::optional<uint8_t> result = run_prompt(with_bursts(bursts));
        ASSERT_EQ(result, expected_result) << "stream " << stream;
        ++outcomes[!result ? 3 : *result == PROMPT_EXIT ? 2 : *result == PROMPT_RESTART ? 1 : 0];
    }
    // The streams reach every outcome, so the comparison means something.
    for (unsigned count : outcomes) {
        EXPECT_GT(count, 0u);
    }
}

}  // namespace
