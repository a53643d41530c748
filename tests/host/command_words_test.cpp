// Where the words of coptest's command line go: options before "--", the
// DOS command tail after it; names in any case, misses answered with the
// likely names; and what the program says about words it or the diagnostic
// will not use. Every message that echoes a word keeps control bytes out of
// the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/host/subprocess.h"
#include "tests/support/expected_screens.h"

namespace {

using host_test::lines_of;
using host_test::run_coptest;

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        text += a + " ";
    }
    return text;
}

// A bare word before "--" used to start the tail and swallow every option
// after it, so a script tested the wrong thing and got status 0.
TEST(CommandWords, ABareWordBeforeTheTailIsRefusedWithTheSafeForm) {
    host_test::TempDir dir;
    const std::string report = dir.file("r.json");
    const host_test::Outcome run = run_coptest({"SA", "--fpu", "absent", "--report", report});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("'SA' is not an option"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("coptest [options] -- SA"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(report));

    // Values are not bare words, whatever they look like; options stand in
    // any order before "--".
    const host_test::Outcome ordered = run_coptest(
        {"--report", report, "--keys", "x", "--machine", "zefran-286", "--fpu=absent", "--", "SA"});
    EXPECT_EQ(ordered.status, 0) << ordered.err;
    const nlohmann::json record = nlohmann::json::parse(host_test::read_file(report));
    EXPECT_EQ(record["machine"]["profile"], "zefran-286");
    EXPECT_EQ(record["coprocessor"]["model"], "absent");
    EXPECT_EQ(record["options"]["command_tail"], "SA");

    // "--" ends the options: it is no option's value (a report named "--").
    const host_test::Outcome dashes = run_coptest({"--report", "--", "SA"});
    EXPECT_EQ(dashes.status, 2);
    EXPECT_NE(dashes.err.find("--report needs a value before --"), std::string::npos) << dashes.err;
    EXPECT_FALSE(std::filesystem::exists("--"));
}

TEST(CommandWords, AnOptionAfterTheTailMarkGoesToTheTailWithAWarning) {
    const host_test::Outcome run = run_coptest({"--quiet", "--", "SA", "--fpu", "absent"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The coprocessor stays the default one: --fpu was not coptest's.
    EXPECT_NE(lines_of(run.out)[4].find("80387 PRESENT"), std::string::npos) << run.out;
    EXPECT_EQ(lines_of(run.out)[4].find("NO 80387"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("warning: '--fpu' after -- is a word of the DOS command tail"),
              std::string::npos)
        << run.err;
    // Said once: the word that looks like an option is not listed again
    // among those the diagnostic ignores.
    EXPECT_NE(run.err.find("ignores these words of the tail: 'absent'\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(lines_of(run.err).size(), 2u) << run.err;
}

TEST(CommandWords, NamesInAnyCaseAndMissesGetTheLikelyNamesAndTheList) {
    // Accepted in any case: the run shows what the name chose.
    const host_test::Outcome upper =
        run_coptest({"--machine", "ZEFRAN-286", "--fpu", "DIV-ULP", "--signature", "MATCH",
                     "--pattern-memory", "YES", "--verdict-exit-status", "--", "SA"});
    EXPECT_EQ(upper.status, 1) << upper.err;  // div-ulp fails row 3
    EXPECT_NE(lines_of(upper.out)[expected::MODEL_ROW].find("ZEFRAN (286)"), std::string::npos);

    struct Miss {
        std::vector<std::string> args;
        std::string said;
        std::vector<std::string> listed;  // every one of them in the message
    };
    std::vector<std::string> machines, models;
    for (const sim::Profile& p : sim::profiles()) {
        machines.push_back(p.name);
    }
    for (const sim::FpuModelInfo& m : sim::fpu_models()) {
        models.push_back(m.name);
    }
    const Miss misses[] = {
        {{"--machine", "zefran286"},
         "--machine: unknown machine 'zefran286'; did you mean zefran-286?",
         machines},
        {{"--machine", "Moltrix386"},
         "unknown machine 'Moltrix386'; did you mean moltrix-386?",
         {}},
        // A prefix of one name only.
        {{"--machine", "moltrix"}, "unknown machine 'moltrix'; did you mean moltrix-386?", {}},
        {{"--machine", "nimbra-i"}, "did you mean nimbra-ii?", {}},
        {{"--machine", "no-such-machine"},
         "unknown machine 'no-such-machine'; the machines are ",
         machines},
        {{"--fpu", "div_ulp"},
         "--fpu: unknown coprocessor model 'div_ulp'; did you mean div-ulp?",
         models},
        {{"--fpu", "MUL"}, "did you mean mul-inf, mul-nan or mul-huge?", {}},
        {{"--signature", "matches"},
         "--signature: unknown signature answer 'matches'; did you mean match?",
         {"match", "differ"}},
        {{"--pattern-memory", "true"},
         "--pattern-memory: unknown pattern memory answer 'true'",
         {"yes", "no"}},
        // Key names, in any case.
        {{"--keys", "@1 entr"},
         "unknown key \"entr\" (one key per item: e n t r); did you mean ENTER?",
         {}},
        {{"--keys", "@1 ESCAPE"}, "did you mean ESC?", {}},
        // Options themselves.
        {{"--machne", "veltra"}, "unknown option --machne; did you mean --machine?", {}},
        {{"--MACHINE", "veltra"}, "did you mean --machine?", {}},
        {{"--screenshotdir", "x"}, "did you mean --screenshot-dir?", {}},
        {{"-x"}, "unknown option -x", {}},
        {{"--machinery", "x"}, "did you mean --machine?", {}},
    };
    for (const Miss& miss : misses) {
        SCOPED_TRACE(joined(miss.args));
        const host_test::Outcome run = run_coptest(miss.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(miss.said), std::string::npos) << run.err;
        for (const std::string& name : miss.listed) {
            EXPECT_NE(run.err.find(name), std::string::npos) << name;
        }
    }
    // A short word is near every short name: no guess, only the list.
    const host_test::Outcome far = run_coptest({"--fpu", "xy"});
    EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
    EXPECT_NE(far.err.find("the models are native, soft"), std::string::npos) << far.err;
}

// The diagnostic passes over any word but SA and FAKEFAIL without a sign; the
// program names them, split as the diagnostic splits its tail.
TEST(CommandWords, TailWordsTheDiagnosticIgnoresAreNamed) {
    const host_test::Outcome run = run_coptest({"--quiet", "--", "SA", "saa/FAKE", "Sa"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("warning: COPTEST takes only SA and FAKEFAIL"), std::string::npos);
    EXPECT_NE(run.err.find("tail: 'saa', 'FAKE'\n"), std::string::npos) << run.err;

    // Its own words, in any case and split by slashes, pass in silence.
    const host_test::Outcome own = run_coptest({"--verdict-exit-status", "--", "sa/FakeFail"});
    EXPECT_EQ(own.status, 1);
    EXPECT_EQ(own.err.find("warning"), std::string::npos) << own.err;
}

// A message that echoes what the operator typed must not carry an escape
// sequence (a window title, a cursor move) into the terminal.
TEST(CommandWords, MessagesEscapeControlBytes) {
    const std::string injected = "\x1b]2;pwned\a";
    const std::vector<std::vector<std::string>> cases = {
        {"--keys", injected},
        {"--keys", "@1 " + injected},
        {"--machine", injected},
        {"--fpu", injected},
        {"--signature", injected},
        {"--" + injected},
        {injected},
        {"--", "SA", injected},
        {"--report", "/proc/" + injected + ".json", "--", "SA"},
        {"--font", "/nonexistent/" + injected, "--screenshot", "x.png", "--", "SA"},
        {"--dosbox", "--headless", "--coptest-exe", "/nonexistent/" + injected, "--", "SA"},
        {"--mame", "--coptest-exe", "/nonexistent/" + injected, "--", "SA"},
        {"--", "SA",
         "x\x7f\xc2\x9b"
         "31m"},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(joined(args));
        const host_test::Outcome run = run_coptest(args);
        ASSERT_FALSE(run.err.empty());
        for (std::size_t i = 0; i < run.err.size(); ++i) {
            const auto byte = static_cast<unsigned char>(run.err[i]);
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << "byte " << i;
            if (byte == 0xc2 && i + 1 < run.err.size()) {
                EXPECT_GE(static_cast<unsigned char>(run.err[i + 1]), 0xa0) << "C1 at " << i;
            }
        }
        EXPECT_TRUE(run.err.find("\\x1B]2;pwned\\x07") != std::string::npos ||
                    run.err.find("\\x7F\\xC2\\x9B31m") != std::string::npos)
            << run.err;
    }
}

// However far a run gets before an output fails, the message says which
// option the file or folder came from.
TEST(CommandWords, MessagesAboutAnOutputNameTheirOption) {
    host_test::TempDir dir;
    const std::string picture = dir.file("pass.png");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--screenshot-dir", "/proc/x"}, "coptest: --screenshot-dir /proc/x"},
        {{"--report", "/proc/x.json"}, "coptest: --report /proc/x.json"},
        {{"--speaker-wav", "/proc/x.wav"}, "coptest: --speaker-wav /proc/x.wav"},
        {{"--screenshot", "/proc/x.png"}, "coptest: --screenshot /proc/x.png"},
        {{"--font", dir.file("none.psf"), "--screenshot", picture},
         "coptest: --font " + dir.file("none.psf")},
    };
    for (const auto& [args, said] : cases) {
        SCOPED_TRACE(joined(args));
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--", "SA"});
        const host_test::Outcome run = run_coptest(all);
        EXPECT_EQ(run.status, 2);
        ASSERT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
    }
}

TEST(CommandWords, VersionIsTheManualPagesAndListsComeAsJsonWithTheDefaults) {
    std::ifstream manual(std::string(PROJECT_SOURCE_DIR) + "/host/command_line/coptest.1");
    std::string title;
    std::getline(manual, title);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(title, found, std::regex("\"coptest ([0-9.]+)\""))) << title;
    const host_test::Outcome version = run_coptest({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "coptest " + found[1].str() + "\n");
    EXPECT_EQ(run_coptest({"--version", "--", "SA"}).status, 2);

    const host_test::Outcome both = run_coptest({"--list-fpus", "--json", "--list-machines"});
    EXPECT_EQ(both.status, 0) << both.err;
    const nlohmann::json lists = nlohmann::json::parse(both.out);
    ASSERT_EQ(lists["machines"].size(), sim::profiles().size());
    ASSERT_EQ(lists["fpus"].size(), sim::fpu_models().size());
    for (const char* list : {"machines", "fpus"}) {
        unsigned defaults = 0;
        for (const nlohmann::json& entry : lists[list]) {
            defaults += entry["default"].get<bool>();
        }
        EXPECT_EQ(defaults, 1u) << list;
    }
    for (const nlohmann::json& m : lists["machines"]) {
        EXPECT_EQ(m["default"], m["name"] == sim::DEFAULT_PROFILE) << m;
        EXPECT_EQ(m["model_byte"].get<std::string>().size(), 2u);
    }
    for (const nlohmann::json& f : lists["fpus"]) {
        EXPECT_EQ(f["default"], f["name"] == sim::default_fpu_model()) << f;
        EXPECT_TRUE(f["leads_to"].is_string()) << f;
    }
    EXPECT_FALSE(
        nlohmann::json::parse(run_coptest({"--list-machines", "--json"}).out).contains("fpus"));
    EXPECT_EQ(run_coptest({"--json"}).status, 2);
}

}  // namespace
