// The matrix (--matrix): every machine, or one machine with every
// coprocessor model, in one table and one report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "host/runs/matrix.h"
#include "record/fpu_outcomes.h"
#include "sim/machine.h"
#include "tests/host/subprocess.h"
#include "tests/support/expected_screens.h"

namespace {

using host_test::lines_of;
using host_test::run_coptest;
using nlohmann::json;

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// The model name a single run of `profile` shows in its title.
std::string title_model_name(const std::string& profile) {
    const host_test::Outcome run = run_coptest({"--machine", profile, "--", "SA"});
    const std::string row = lines_of(run.out).at(expected::MODEL_ROW);
    const std::size_t from = row.find("Test") + 4, to = row.find("Version");
    const std::string middle = row.substr(from, to - from);
    return middle.substr(middle.find_first_not_of(' '),
                         middle.find_last_not_of(' ') - middle.find_first_not_of(' ') + 1);
}

TEST(Matrix, EveryMachineWithTheNativeModelInOneTable) {
    const host_test::Outcome run = run_coptest({"--matrix", "--fpu", "soft"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), sim::profiles().size() + 1) << run.out;
    EXPECT_EQ(words_of(lines[0]).front(), "machine");
    for (std::size_t i = 0; i < sim::profiles().size(); ++i) {
        const sim::Profile& profile = sim::profiles()[i];
        SCOPED_TRACE(profile.name);
        const std::string& line = lines[i + 1];
        const std::string expects = profile.name == "zefran-286"    ? "80287"
                                    : profile.name == "moltrix-386" ? "80387"
                                                                    : "8087";
        EXPECT_EQ(line.rfind(profile.name + " ", 0), 0u) << line;
        EXPECT_NE(line.find("  " + title_model_name(profile.name) + "  "), std::string::npos)
            << line;
        const std::vector<std::string> words = words_of(line);
        ASSERT_GE(words.size(), 5u);
        const std::vector<std::string> tail(words.end() - 4, words.end());
        EXPECT_EQ(tail, (std::vector<std::string>{expects, "soft", "pass", "none"})) << line;
    }
}

TEST(Matrix, OneMachineWithEveryModelShowsWhatEachLeadsTo) {
    host_test::TempDir dir;
    const std::string report = dir.file("matrix.json");
    const host_test::Outcome run =
        run_coptest({"--matrix", "--every-fpu", "--machine", "ZEFRAN-286", "--verdict-exit-status",
                     "--report", report});
    EXPECT_EQ(run.status, 1) << run.err;  // a failure is the worst verdict here
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), sim::fpu_models().size() + 1) << run.out;

    const json r = json::parse(host_test::read_file(report));
    EXPECT_EQ(r["exit_status"], 1);
    ASSERT_EQ(r["matrix"].size(), sim::fpu_models().size());
    for (std::size_t i = 0; i < sim::fpu_models().size(); ++i) {
        const std::string model = sim::fpu_models()[i].name;
        SCOPED_TRACE(model);
        const json& one = r["matrix"][i];
        EXPECT_EQ(one["machine"]["profile"], "zefran-286");
        EXPECT_EQ(one["coprocessor"]["model"], model);
        EXPECT_EQ(one["coprocessor"]["expected"], "80287");

        // What --list-fpus says of the model is what the run showed.
        const host::FpuOutcome* outcome = host::fpu_outcome(model);
        ASSERT_NE(outcome, nullptr);
        std::vector<host::FailedValue> failed;
        for (const json& c : one["comparisons"]) {
            if (c["mark"] == "F") {
                failed.push_back({c["row"].get<unsigned>(), c["value"] == "1/n!"});
            }
        }
        EXPECT_EQ(failed, outcome->failures);
        const std::string verdict = outcome->seen_absent        ? "no coprocessor"
                                    : outcome->failures.empty() ? "pass"
                                                                : "fail";
        EXPECT_EQ(one["verdict"], verdict);
        EXPECT_EQ(one["exit_status"], verdict == "pass" ? 0 : verdict == "fail" ? 1 : 3);
        const std::vector<std::string> words = words_of(lines[i + 1]);
        EXPECT_NE(std::find(words.begin(), words.end(), model), words.end()) << lines[i + 1];
        EXPECT_EQ(words.back() == "none", verdict == "pass") << lines[i + 1];
    }
}

// Each run's exit_status is its share of the matrix's status under the
// options given: without --verdict-exit-status a failing run reached its
// verdict (0), as the whole matrix then exits 0.
TEST(Matrix, EachRunsExitStatusAgreesWithItsOptions) {
    host_test::TempDir dir;
    const std::string report = dir.file("matrix.json");
    const host_test::Outcome run =
        run_coptest({"--matrix", "--every-fpu", "--machine", "zefran-286", "--report", report});
    EXPECT_EQ(run.status, 0) << run.err;
    const json r = json::parse(host_test::read_file(report));
    EXPECT_EQ(r["exit_status"], 0);
    EXPECT_EQ(r["format_version"], 1);
    for (const json& one : r["matrix"]) {
        EXPECT_EQ(one["options"]["verdict_exit_status"], false);
        EXPECT_EQ(one["exit_status"], 0) << one["coprocessor"]["model"];
    }
}

// A row whose ROM the options changed shows it, in the table and the report,
// so that it is not read as the profile's own result.
TEST(Matrix, RowsOfAChangedRomAreMarked) {
    host_test::TempDir dir;
    const std::string report = dir.file("matrix.json");
    // zefran-286's model byte is FC; veltra's is not.
    const host_test::Outcome run =
        run_coptest({"--matrix", "--model-byte", "FC", "--report", report});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), sim::profiles().size() + 1);
    EXPECT_EQ(words_of(lines[0]).back(), "ROM");
    const json r = json::parse(host_test::read_file(report));
    for (std::size_t i = 0; i < sim::profiles().size(); ++i) {
        const sim::Profile& profile = sim::profiles()[i];
        SCOPED_TRACE(profile.name);
        const bool changed = profile.rom.model_byte != 0xFC;
        EXPECT_EQ(lines[i + 1].ends_with(changed ? "changed: model byte FC" : "profile's"), true)
            << lines[i + 1];
        EXPECT_EQ(r["matrix"][i]["machine"]["rom_changed"],
                  changed ? json::array({"model_byte"}) : json::array());
    }
    // Without a change, no such column.
    EXPECT_EQ(words_of(lines_of(run_coptest({"--matrix", "--machine", "veltra"}).out)[0]).back(),
              "1/n!)");
}

TEST(Matrix, ExitsWithTheWorstVerdict) {
    EXPECT_EQ(run_coptest({"--matrix", "--fpu", "absent", "--verdict-exit-status"}).status, 3);
    EXPECT_EQ(run_coptest({"--matrix", "--fpu", "absent"}).status, 0);
    // Without a verdict, a run is worse than any verdict.
    const std::pair<std::pair<int, int>, int> cases[] = {
        {{0, 0}, 0}, {{0, 3}, 3}, {{3, 1}, 1}, {{1, 0}, 1}, {{2, 1}, 2}, {{1, 2}, 2},
    };
    for (const auto& [pair, worse] : cases) {
        EXPECT_EQ(host::worse_status(pair.first, pair.second), worse)
            << pair.first << " " << pair.second;
    }
}

}  // namespace
