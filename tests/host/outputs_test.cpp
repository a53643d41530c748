// What a run leaves behind: the JSON report, the speaker's WAV and the
// screenshots, each read back the way another program would read it.
#include <gtest/gtest.h>

#include <png.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/console_font.h"
#include "base/vga_palette.h"
#include "driver/calculation_test.h"
#include "host/outputs/screenshot.h"
#include "prompt/halt_prompt.h"
#include "record/report.h"
#include "sim/machine.h"
#include "tests/host/subprocess.h"

namespace {

using host_test::run_coptest;
using host_test::TempDir;
using nlohmann::json;

// The built-in exit sequence typed as separate keys at `tick`.
std::string exit_keys(unsigned tick) {
    std::string keys = "@" + std::to_string(tick);
    for (unsigned i = 0; i < EXIT_SEQUENCE_LENGTH; ++i) {
        keys += std::string(" ") + EXIT_SEQUENCE[i];
    }
    return keys;
}

std::string hex(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

json report_of(const std::vector<std::string>& args, const TempDir& dir, int* status = nullptr) {
    std::vector<std::string> all{"--report", dir.file("report.json")};
    all.insert(all.end(), args.begin(), args.end());
    const host_test::Outcome run = run_coptest(all);
    if (status) {
        *status = run.status;
    }
    return json::parse(host_test::read_file(dir.file("report.json")));
}

// ---------------------------------------------------------------- report

TEST(Report, FaultModelRunNamesTheFailingComparison) {
    TempDir dir;
    const json r =
        report_of({"--fpu", "div-ulp", "--keys", "@30 q w e r t", "--exit-sequence", "qwert"}, dir);
    EXPECT_EQ(r["verdict"], "fail");
    EXPECT_EQ(r["coprocessor"]["model"], "div-ulp");
    EXPECT_EQ(r["coprocessor"]["kind"], "80387");
    EXPECT_EQ(r["machine"]["profile"], "moltrix-386");
    EXPECT_EQ(r["ending"]["path"], "exit sequence");
    EXPECT_EQ(r["return_code"], 0);
    EXPECT_EQ(r["options"]["fpu"], "div-ulp");
    EXPECT_EQ(r["view"]["terminal"], false);

    // 1/24 is one unit in the last place off; every other value is right.
    ASSERT_EQ(r["comparisons"].size(), 18u);
    for (const json& c : r["comparisons"]) {
        const unsigned row = c["row"];
        const bool reciprocal = c["value"] == "1/n!";
        SCOPED_TRACE(std::to_string(row) + (reciprocal ? " 1/n!" : " n!"));
        EXPECT_EQ(c["n"], row + 1);
        EXPECT_EQ(c["expected"], hex(factorial_table[row][reciprocal ? 1 : 0]));
        if (row == 3 && reciprocal) {
            EXPECT_EQ(c["expected"], "3D2AAAAB");
            EXPECT_EQ(c["observed"], "3D2AAAAC");
            EXPECT_EQ(c["mark"], "F");
        } else {
            EXPECT_EQ(c["observed"], c["expected"]);
            EXPECT_EQ(c["mark"], "P");
        }
    }
    // The exit sequence of the run is nowhere in the record.
    const std::string text = host_test::read_file(dir.file("report.json"));
    EXPECT_EQ(text.find("QWERT"), std::string::npos);
    EXPECT_EQ(text.find("qwert"), std::string::npos);
    EXPECT_FALSE(r["options"].contains("exit_sequence"));
    // Nor the keys that typed it: character keys are masked, the timing stays.
    EXPECT_EQ(r["options"]["keys"], "@30 * * * * *");
}

TEST(Report, NoSpellingOfTheExitSequenceReachesTheReport) {
    // Each of these leaves the halt prompt: the keys are split on any white
    // space and 0xNN is the same character with scan code 0.
    const char* const scripts[] = {"@60 q\nw\ne\nr\nt", "@60 q\tw\re\vr\ft",
                                   "@60 0x51 0x57 0x45 0x52 0x54", "@60 0x71 0X77 E 0x52 t"};
    for (const char* keys : scripts) {
        TempDir dir;
        int status = 0;
        const json r =
            report_of({"--exit-sequence", "QWERT", "--keys", keys, "--", "FAKEFAIL"}, dir, &status);
        EXPECT_EQ(status, 0) << keys;
        EXPECT_EQ(r["ending"]["path"], "exit sequence") << keys;
        EXPECT_EQ(r["options"]["keys"], "@60 * * * * *") << keys;
    }
    // Keys that are no letters are kept, in the script's own spelling.
    TempDir dir;
    const json r = report_of({"--keys", "5 0x7e\n@3 f1 enter 0x00", "--", "SA"}, dir);
    EXPECT_EQ(r["options"]["keys"], "5 0x7E @3 F1 ENTER 0x00");
}

TEST(Report, UnorderedCompareIsAFailureMark) {
    TempDir dir;
    const json r = report_of({"--fpu", "mul-nan", "--keys", exit_keys(30)}, dir);
    EXPECT_EQ(r["verdict"], "fail");
    ASSERT_EQ(r["comparisons"].size(), 18u);
    // 7 x 720 is a NaN: that row and every row after it fail, those before pass.
    for (const json& c : r["comparisons"]) {
        const unsigned row = c["row"];
        EXPECT_EQ(c["mark"], row >= 6 ? "F" : "P") << c.dump();
    }
    const uint32_t product =
        std::stoul(r["comparisons"][10]["observed"].get<std::string>(), nullptr, 16);
    EXPECT_EQ(r["comparisons"][10]["row"], 6);
    EXPECT_EQ(product & 0x7F800000u, 0x7F800000u);
    EXPECT_NE(product & 0x007FFFFFu, 0u);
}

TEST(Report, VerdictAndPathOfEachWayOut) {
    struct Case {
        std::vector<std::string> args;
        const char* verdict;
        const char* path;
        unsigned comparisons;
        int exit_status;
    };
    const std::vector<Case> cases = {
        {{"--", "SA"}, "pass", "pass path", 18, 0},
        {{"--keys", "@5 ENTER"}, "pass", "pass path", 18, 0},
        {{"--fpu", "absent", "--", "SA"}, "no coprocessor", "absent path", 0, 0},
        {{"--fpu", "odd-control-word", "--", "SA"}, "no coprocessor", "absent path", 0, 0},
        {{"--keys", exit_keys(30), "--", "FAKEFAIL"}, "fake failure", "exit sequence", 18, 0},
        {{"--verdict-exit-status", "--fpu", "absent", "--", "SA"},
         "no coprocessor",
         "absent path",
         0,
         3},
        {{"--max-ticks", "50"}, "pass", "key never comes", 18, 4},
        {{"--max-ticks", "50", "--", "FAKEFAIL"}, "fake failure", "tick limit", 18, 4},
        {{"--", "FAKEFAIL"}, "fake failure", "key never comes", 18, 4},
        {{"--fpu", "absent"}, "no coprocessor", "key never comes", 0, 4},
        // Stopped at the key wait with the verdict known.
        {{"--verdict-exit-status"}, "pass", "key never comes", 18, 0},
        {{"--verdict-exit-status", "--fpu", "absent"}, "no coprocessor", "key never comes", 0, 3},
        {{"--verdict-exit-status", "--", "FAKEFAIL"}, "fake failure", "key never comes", 18, 1},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        TempDir dir;
        int status = -1;
        const json r = report_of(c.args, dir, &status);
        EXPECT_EQ(r["verdict"], c.verdict);
        EXPECT_EQ(r["ending"]["path"], c.path);
        EXPECT_EQ(r["comparisons"].size(), c.comparisons);
        EXPECT_EQ(r["exit_status"], c.exit_status);
        EXPECT_EQ(status, c.exit_status);
        EXPECT_EQ(r["runs"], 1);
        for (const json& cmp : r["comparisons"]) {
            EXPECT_EQ(cmp["mark"], "P");
            EXPECT_EQ(cmp["observed"], cmp["expected"]);
        }
        // The texts name the 80387 the machine expects; the report says
        // whether one answered, and names the kind only if it did.
        const bool answered = std::string(c.verdict) != "no coprocessor";
        EXPECT_EQ(r["coprocessor"]["expected"], "80387");
        EXPECT_EQ(r["coprocessor"]["answered"], answered);
        EXPECT_EQ(r["coprocessor"]["kind"], answered ? json("80387") : json(nullptr));
        if (r["ending"]["path"] == "key never comes" || r["ending"]["path"] == "tick limit") {
            EXPECT_TRUE(r["return_code"].is_null());
            EXPECT_NE(r["ending"]["message"], "");
        } else {
            EXPECT_EQ(r["return_code"], 0);
        }
    }
}

TEST(Report, RestartsAreCountedAndTheLastTestIsReported) {
    TempDir dir;
    const json r =
        report_of({"--keys", "@30 F10 @60 F1 @120 F1 " + exit_keys(180), "--", "FAKEFAIL"}, dir);
    EXPECT_EQ(r["runs"], 3);
    EXPECT_EQ(r["calculation_tests"], 3);
    EXPECT_EQ(r["options"]["command_tail"], "FAKEFAIL");
    EXPECT_EQ(r["ending"]["path"], "exit sequence");
    EXPECT_EQ(r["comparisons"].size(), 18u);
}

TEST(Report, ScriptKeysTheFullKeyboardDroppedAreToldAndRecorded) {
    // Sixteen keys due at one tick: the BIOS buffer holds fifteen.
    TempDir dir;
    const std::string report = dir.file("r.json");
    const host_test::Outcome run =
        run_coptest({"--report", report, "--max-ticks", "100", "--keys",
                     "@30 a b c d e f g h i j ESC T O F F Y", "--", "FAKEFAIL"});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("1 key of --keys dropped at tick 30"), std::string::npos) << run.err;
    const json r = json::parse(host_test::read_file(report));
    EXPECT_EQ(r["dropped_keys"], json::parse(R"([{"tick": 30, "count": 1}])"));

    const host_test::Outcome kept = run_coptest(
        {"--report", report, "--max-ticks", "100", "--keys", "@30 a b c", "--", "FAKEFAIL"});
    EXPECT_EQ(kept.err.find("dropped"), std::string::npos) << kept.err;
    EXPECT_EQ(json::parse(host_test::read_file(report))["dropped_keys"], json::array());
}

TEST(Report, BytesThatAreNotUtf8AreKeptInTheReport) {
    // A code page 437 "é" in the tail, a tail cut by DOS's 126 characters in
    // the middle of a UTF-8 character, and file names that are not UTF-8.
    TempDir dir;
    // " SA " and 121 letters leave room for the first byte of the "é" only.
    const std::string cut_tail = std::string(121, 'A') + "\xC3\xA9";
    struct Case {
        std::vector<std::string> args;
        const char* field;  // in "options"
        std::string expected;
    };
    const Case cases[] = {
        {{"--report", dir.file("r.json"), "--", "SA", "\x82"}, "command_tail", "SA \u00e9"},
        {{"--report", dir.file("r.json"), "--", "SA", cut_tail},
         "command_tail",
         "SA " + std::string(121, 'A') + "\u251c"},
        {{"--report", dir.file("r\xFF.json"), "--", "SA"}, "report", dir.file("r\\xFF.json")},
        {{"--report", dir.file("r.json"), "--speaker-wav", dir.file("w\xFE\\.wav"), "--", "SA"},
         "speaker_wav",
         dir.file("w\\xFE\\\\.wav")},
    };
    for (const Case& c : cases) {
        const host_test::Outcome run = run_coptest(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string path = c.args[1];
        const json r = json::parse(host_test::read_file(path));
        EXPECT_EQ(r["options"][c.field], c.expected);
        std::filesystem::remove(path);
    }
}

TEST(Report, TheTailIsShownThroughCodePage437) {
    EXPECT_EQ(host::dos_text("SA \x82\xC9\xCD"), "SA \u00e9\u2554\u2550");
    EXPECT_EQ(host::dos_text(std::string("\0", 1)), std::string("\0", 1));
    EXPECT_EQ(host::path_text("plain/é.json"), "plain/é.json");
    EXPECT_EQ(host::path_text("a\\b\xFF"), "a\\\\b\\xFF");
    // An overlong slash, a surrogate and a lone continuation byte are no UTF-8.
    EXPECT_EQ(host::path_text("\xC0\xAF\xED\xA0\x80\x80"), "\\xC0\\xAF\\xED\\xA0\\x80\\x80");
}

// ---------------------------------------------------------------- speaker

struct Wav {
    unsigned rate = 0;
    std::vector<int16_t> samples;
};

Wav read_wav(const std::string& path) {
    const std::string b = host_test::read_file(path);
    Wav wav;
    auto u32 = [&b](std::size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto u16 = [&b](std::size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    };
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a WAV file";
        return wav;
    }
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            EXPECT_EQ(u16(at + 8), 1);    // PCM
            EXPECT_EQ(u16(at + 10), 1);   // mono
            EXPECT_EQ(u16(at + 22), 16);  // bits
            wav.rate = u32(at + 12);
        } else if (id == "data") {
            wav.samples.resize(size / 2);
            std::memcpy(wav.samples.data(), b.data() + at + 8, wav.samples.size() * 2);
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

struct Tone {
    double start_tick = 0;
    double ticks = 0;
    double hz = 0;
};

constexpr double SECONDS_PER_TICK = double(sim::CLOCKS_PER_TICK) / sim::PIT_INPUT_HZ;

// The tones in the samples. A tone is a run of full periods (rising edge to
// rising edge) of about the same length; silence or a clearly different
// period ends it.
std::vector<Tone> tones_in(const Wav& wav) {
    std::vector<std::size_t> rising;
    for (std::size_t i = 1; i < wav.samples.size(); ++i) {
        if (wav.samples[i - 1] <= 0 && wav.samples[i] > 0) {
            rising.push_back(i);
        }
    }
    std::vector<Tone> tones;
    std::size_t first = 0;
    auto close = [&](std::size_t last) {
        if (last > first + 2) {
            const double span = double(rising[last] - rising[first]);
            Tone t;
            t.hz = double(last - first) * wav.rate / span;
            t.start_tick = rising[first] / double(wav.rate) / SECONDS_PER_TICK;
            t.ticks = (span + wav.rate / t.hz) / wav.rate / SECONDS_PER_TICK;
            tones.push_back(t);
        }
        first = last + 1;
    };
    for (std::size_t i = 1; i < rising.size(); ++i) {
        const double period = double(rising[i] - rising[i - 1]);
        const double before = i >= 2 ? double(rising[i - 1] - rising[i - 2]) : period;
        if (std::abs(period - before) > 2.5 && i - 1 > first) {
            close(i - 1);  // the period changed: a new tone begins at edge i - 1
            first = i - 1;
        }
    }
    if (!rising.empty()) {
        close(rising.size() - 1);
    }
    return tones;
}

TEST(SpeakerWav, HaltPromptTonesUntilTheFirstKeyAndNoneAfter) {
    TempDir dir;
    const std::string wav_path = dir.file("prompt.wav");
    // One stray key at tick 100 silences the prompt; the sequence at 200 ends it.
    const host_test::Outcome run = run_coptest(
        {"--speaker-wav", wav_path, "--keys", "@100 x " + exit_keys(200), "--", "FAKEFAIL"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Wav wav = read_wav(wav_path);
    ASSERT_EQ(wav.rate, 44100u);
    const double total_ticks = wav.samples.size() / double(wav.rate) / SECONDS_PER_TICK;
    EXPECT_GT(total_ticks, 200);

    const std::vector<Tone> tones = tones_in(wav);
    ASSERT_GE(tones.size(), 8u);
    const double high = 1193182.0 / 1397, low = 1193182.0 / 1547;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        SCOPED_TRACE("tone " + std::to_string(i) + " at tick " +
                     std::to_string(tones[i].start_tick));
        const double want = i % 2 == 0 ? high : low;  // the blank line's tone comes first
        EXPECT_NEAR(tones[i].hz, want, want * 0.01);
        EXPECT_NEAR(tones[i].ticks, 10, 1.0);
        // A cycle under way when the key came may finish; nothing starts after it.
        EXPECT_LT(tones[i].start_tick, 100 + 20);
    }
    EXPECT_LT(tones.back().start_tick + tones.back().ticks, 100 + 21);
    EXPECT_GT(tones.back().start_tick + tones.back().ticks, 100 - 21);
    // The samples after the last tone are silence.
    const std::size_t silent_from = static_cast<std::size_t>(
        (tones.back().start_tick + tones.back().ticks + 0.5) * SECONDS_PER_TICK * wav.rate);
    for (std::size_t i = silent_from; i < wav.samples.size(); ++i) {
        ASSERT_EQ(wav.samples[i], 0) << "sound at sample " << i;
    }
}

TEST(SpeakerWav, APassRunIsSilence) {
    TempDir dir;
    const std::string wav_path = dir.file("pass.wav");
    ASSERT_EQ(run_coptest({"--speaker-wav", wav_path, "--keys", "@40 ENTER"}).status, 0);
    const Wav wav = read_wav(wav_path);
    const double ticks = wav.samples.size() / double(wav.rate) / SECONDS_PER_TICK;
    EXPECT_NEAR(ticks, 40, 1.5);
    for (int16_t s : wav.samples) {
        ASSERT_EQ(s, 0);
    }
}

// ---------------------------------------------------------------- screenshots

struct Png {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    host::Rgb at(unsigned x, unsigned y) const {
        const uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Png read_png(const std::string& path) {
    Png png;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    image.format = PNG_FORMAT_RGB;
    png.width = image.width;
    png.height = image.height;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
    }
    return png;
}

// Every pixel of cell (column, row) is the foreground where the VGA font
// sets it and the background elsewhere.
void expect_cell(const Png& png, const host::FontChain& font, unsigned column, unsigned row,
                 char32_t c, uint8_t attribute) {
    SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row));
    const host::Rgb fg = host::VGA_PALETTE[attribute & 0x0F];
    const host::Rgb bg = host::VGA_PALETTE[(attribute >> 4) & 0x07];
    unsigned lit = 0;
    for (unsigned y = 0; y < 16; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const bool on = font.pixel(c, x, y);
            lit += on;
            ASSERT_EQ(png.at(column * 8 + x, row * 16 + y), on ? fg : bg) << x << "," << y;
        }
    }
    if (c != U' ') {
        EXPECT_GT(lit, 0u);
    }
}

TEST(Screenshot, PassScreenIsDrawnCellByCellInTheVgaPalette) {
    TempDir dir;
    const std::string path = dir.file("pass.png");
    ASSERT_EQ(run_coptest({"--screenshot", path, "--screenshot-cell", "8", "--", "SA"}).status, 0);
    const Png png = read_png(path);
    ASSERT_EQ(png.width, 640u);
    ASSERT_EQ(png.height, 400u);

    std::string error;
    const std::optional<host::FontChain> font = host::load_screen_fonts("", error);
    ASSERT_TRUE(font) << error;
    // The frame: black on light grey, double lines as a VGA draws them.
    expect_cell(png, *font, 0, 0, U'╒', 0x70);
    expect_cell(png, *font, 40, 0, U'═', 0x70);
    expect_cell(png, *font, 79, 2, U'╛', 0x70);
    expect_cell(png, *font, 0, 1, U'│', 0x70);
    const host::Rgb grey = host::VGA_PALETTE[7], black = host::VGA_PALETTE[0];
    EXPECT_EQ(png.at(40 * 8, 5), grey);
    EXPECT_EQ(png.at(40 * 8, 6), black);  // the upper of the two lines
    EXPECT_EQ(png.at(40 * 8, 7), grey);
    EXPECT_EQ(png.at(40 * 8, 8), black);  // the lower one
    // The title text light grey on black; the report bright white on black.
    expect_cell(png, *font, 2, 1, U'8', 0x07);
    expect_cell(png, *font, 34, 4, U'8', 0x0F);
    expect_cell(png, *font, 38, 8, U'P', 0x0F);
    expect_cell(png, *font, 42, 16, U'P', 0x0F);
    expect_cell(png, *font, 70, 22, U' ', 0x07);

    // A machine without a BIOS video service shows the same picture.
    const std::string device_path = dir.file("device.png");
    ASSERT_EQ(run_coptest({"--no-video-bios", "--screenshot", device_path, "--screenshot-cell", "8",
                           "--", "SA"})
                  .status,
              0);
    const Png device = read_png(device_path);
    EXPECT_TRUE(device.rgb == png.rgb);
}

TEST(Screenshot, ByDefaultCellsAreNinePixelsWideAndTheFrameIsUnbroken) {
    TempDir dir;
    const std::string path = dir.file("pass.png");
    ASSERT_EQ(run_coptest({"--screenshot", path, "--", "SA"}).status, 0);
    const Png png = read_png(path);
    ASSERT_EQ(png.width, 720u);
    ASSERT_EQ(png.height, 400u);
    const host::Rgb grey = host::VGA_PALETTE[7], black = host::VGA_PALETTE[0];
    // The double line of the frame's top runs through the ninth column of
    // each cell (its lines are at pixel rows 6 and 8).
    for (unsigned x = 9; x < 79 * 9; ++x) {
        ASSERT_EQ(png.at(x, 6), black) << x;
        ASSERT_EQ(png.at(x, 7), grey) << x;
        ASSERT_EQ(png.at(x, 8), black) << x;
    }
    // Text keeps a column of background between its letters: "80387" of
    // "80387 PRESENT" at column 34 of row 4.
    for (unsigned column = 34; column < 39; ++column) {
        for (unsigned y = 4 * 16; y < 5 * 16; ++y) {
            ASSERT_EQ(png.at(column * 9 + 8, y), black) << column << "," << y;
        }
    }
}

TEST(Screens, TheLiveViewPrintsEachScreenOnceWhenItGivesTheTerminalBack) {
    const host_test::Outcome run = host_test::run_coptest_in_terminal(
        {"--fast", "--mute", "--screens", "--max-ticks", "30000", "--", "FAKEFAIL"});
    ASSERT_EQ(run.status, 4) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    // What was printed after the view: from the first screen's header on.
    const std::size_t from = run.out.rfind("--- screen 1, tick 0 ---");
    ASSERT_NE(from, std::string::npos);
    std::string printed = run.out.substr(from);
    printed.erase(std::remove(printed.begin(), printed.end(), '\r'), printed.end());
    const std::regex header(R"(^--- screen (\d+)( again)?, tick (\d+) ---$)");
    const std::regex left_out(
        R"(^--- \d+ more returns of screens seen before, tick \d+ to \d+, not kept ---$)");
    unsigned distinct = 0, returns = 0, left_out_lines = 0;
    std::string last_header;
    for (const std::string& line : host_test::lines_of(printed)) {
        std::smatch m;
        if (std::regex_match(line, m, header)) {
            (m[2].matched ? returns : distinct) += 1;
            last_header = line;
        }
        left_out_lines += std::regex_match(line, left_out);
    }
    // Five screens, each printed once; of some 3,000 returns the first and
    // last 500 after the last new screen, and one line for the rest.
    EXPECT_EQ(distinct, 5u);
    EXPECT_EQ(returns, 2 * 500u + 1);
    EXPECT_EQ(left_out_lines, 1u);
    EXPECT_NE(last_header.find(", tick 29990 ---"), std::string::npos) << last_header;
}

TEST(Screenshot, ScreenshotDirHoldsOnePictureForEveryDistinctScreen) {
    TempDir dir;
    const std::string shots = dir.file("shots");
    const host_test::Outcome run = run_coptest(
        {"--screens", "--screenshot-dir", shots, "--keys", exit_keys(205), "--", "FAKEFAIL"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::regex header(R"(^--- screen (\d+)( again)?, tick (\d+) ---$)");
    std::vector<std::string> expected;
    unsigned returns = 0;
    for (const std::string& line : host_test::lines_of(run.out)) {
        std::smatch m;
        if (std::regex_match(line, m, header)) {
            if (m[2].matched) {
                ++returns;
            } else {
                expected.push_back(host::screenshot_file_name(
                    static_cast<unsigned>(std::stoul(m[1].str())), std::stoull(m[3].str())));
            }
        }
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    // Twenty ticks of a blinking prompt: its two phases came back, and are
    // not written again. Sorted by name, the files are in the screens' order.
    EXPECT_GE(returns, 15u);
    ASSERT_GE(expected.size(), 5u);
    EXPECT_EQ(files, expected);
    for (const std::string& f : files) {
        const Png png = read_png(shots + "/" + f);
        EXPECT_EQ(png.width, 720u) << f;
        EXPECT_EQ(png.height, 400u) << f;
    }
}

TEST(Screenshot, FileNamesSortInTheScreensOrderAtAnyLength) {
    EXPECT_EQ(host::screenshot_file_name(3, 20), "screen-0000000003-tick-0000000020.png");
    // Pairs in the order they come in a run: names sort the same way.
    const std::pair<unsigned, uint64_t> order[] = {
        {1, 0},           {9, 99'999},        {10, 100'000},
        {999, 4'000'000}, {1000, 99'999'999}, {4'294'967'295u, host::SCREENSHOT_NAME_TICKS}};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        EXPECT_LT(host::screenshot_file_name(order[i - 1].first, order[i - 1].second),
                  host::screenshot_file_name(order[i].first, order[i].second));
    }
    // Beyond the ticks the names hold, the run is told so before it starts.
    TempDir dir;
    const host_test::Outcome run =
        run_coptest({"--screenshot-dir", dir.file("shots"), "--max-ticks", "10000000000", "--keys",
                     exit_keys(45), "--", "FAKEFAIL"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("--screenshot-dir names sort by tick up to tick 9999999999"),
              std::string::npos)
        << run.err;
    const host_test::Outcome within =
        run_coptest({"--quiet", "--screenshot-dir", dir.file("shots2"), "--max-ticks", "9999999999",
                     "--keys", exit_keys(45), "--", "FAKEFAIL"});
    EXPECT_EQ(within.err, "");
}

// A PSF2 font of one 16x32 glyph, all ink, for 'A' only.
void write_wide_font(const std::string& path) {
    std::string font(
        "\x72\xB5\x4A\x86\0\0\0\0\x20\0\0\0\x01\0\0\0"
        "\x01\0\0\0\x40\0\0\0\x20\0\0\0\x10\0\0\0",
        32);
    font += std::string(64, '\xFF') + "A\xFF";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(font.data(), 1, font.size(), f);
    std::fclose(f);
}

TEST(Screenshot, TheCellWidthOptionIsRefusedWhereItCannotApply) {
    TempDir dir;
    write_wide_font(dir.file("wide.psf"));
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--screenshot-cell", "8"}, "--screenshot-cell goes with --screenshot"},
        {{"--screenshot-cell", "7", "--screenshot", dir.file("x.png")}, "--screenshot-cell"},
        {{"--screenshot-cell", "9", "--screenshot", dir.file("x.png"), "--font",
          dir.file("wide.psf")},
         "fonts 8 pixels wide"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--", "SA"});
        const host_test::Outcome run = run_coptest(args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
    }
}

TEST(Screenshot, AFontOfAnotherSizeStillDrawsTheFrame) {
    TempDir dir;
    // The font has 'A' only: the frame, the digits and the rest come from
    // the VGA fonts, twice as large.
    write_wide_font(dir.file("wide.psf"));
    const std::string path = dir.file("pass.png");
    const host_test::Outcome run =
        run_coptest({"--screenshot", path, "--font", dir.file("wide.psf"), "--", "SA"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Png png = read_png(path);
    ASSERT_EQ(png.width, 80u * 16);
    ASSERT_EQ(png.height, 25u * 32);
    // The top of the frame: the double line at VGA rows 6 and 8, now the
    // pixel rows 12 to 13 and 16 to 17 of the first row of cells.
    const host::Rgb grey = host::VGA_PALETTE[7], black = host::VGA_PALETTE[0];
    for (unsigned x = 16; x < 79 * 16; x += 7) {
        EXPECT_EQ(png.at(x, 12), black) << x;
        EXPECT_EQ(png.at(x, 13), black) << x;
        EXPECT_EQ(png.at(x, 14), grey) << x;
        EXPECT_EQ(png.at(x, 16), black) << x;
    }
}

TEST(Screenshot, AMissingOrBadFontIsAnErrorBeforeTheRun) {
    TempDir dir;
    // A PSF2 header promising glyphs of 2048x65536 pixels, and a PSF1 header alone.
    const std::string wrapping(
        "\x72\xB5\x4A\x86\0\0\0\0\x20\0\0\0\0\0\0\0"
        "\x01\0\0\0\x01\0\0\0\0\0\x01\0\0\0\x08\0\0",
        32);
    std::FILE* f = std::fopen(dir.file("wrap.psf").c_str(), "wb");
    std::fwrite(wrapping.data(), 1, wrapping.size(), f);
    std::fclose(f);
    f = std::fopen(dir.file("short.psf").c_str(), "wb");
    std::fwrite("\x36\x04\x00\x00", 1, 4, f);
    std::fclose(f);
    // The first 2,000 bytes of a compressed VGA font: a gzip stream cut short.
    {
        std::FILE* in = std::fopen(host::DEFAULT_CONSOLE_FONTS[1], "rb");
        ASSERT_NE(in, nullptr);
        char head[2000];
        const std::size_t got = std::fread(head, 1, sizeof head, in);
        std::fclose(in);
        ASSERT_EQ(got, sizeof head);
        f = std::fopen(dir.file("cut.psf.gz").c_str(), "wb");
        std::fwrite(head, 1, got, f);
        std::fclose(f);
    }
    const std::pair<const char*, const char*> says[] = {
        {"no-such.psf", "No such file or directory"},
        {"wrap.psf", "not a usable console font"},
        {"short.psf", "not a usable console font"},
        {"cut.psf.gz", "the compressed file is cut short"},
    };
    for (const auto& [font, message] : says) {
        const host_test::Outcome run =
            run_coptest({"--screenshot", dir.file("x.png"), "--font", dir.file(font), "--", "SA"});
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.status, 2) << font;
        EXPECT_EQ(run.out, "") << font;
        EXPECT_EQ(host_test::lines_of(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(dir.file(font)), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.png"))) << font;
    }
}

}  // namespace
