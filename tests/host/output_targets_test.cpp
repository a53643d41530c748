// What each kind of name an output may be given becomes: a file is replaced
// whole and keeps its mode, a link leads to the file that is written, a
// device or a FIFO is written as it is and stays what it was, "-" is
// standard output; and the names that cannot work are refused before the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/host/subprocess.h"

namespace {

namespace fs = std::filesystem;
using host_test::lines_of;
using host_test::names_in;
using host_test::read_file;
using host_test::run_coptest;
using host_test::TempDir;

void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t mode_of(const std::string& path) {
    struct stat found = {};
    EXPECT_EQ(lstat(path.c_str(), &found), 0) << path;
    return found.st_mode;
}

bool is_report(const std::string& text) {
    const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
    return !report.is_discarded() && report.contains("verdict");
}

TEST(OutputTargets, AFileKeepsItsModeAndALinkLeadsToTheFileWritten) {
    TempDir dir;
    const std::string kept = dir.file("kept.json");
    write(kept, "old");
    chmod(kept.c_str(), 0600);
    const std::string linked = dir.file("linked.json");
    write(linked, "old");
    chmod(linked.c_str(), 0640);
    fs::create_symlink("linked.json", dir.file("link.json"));
    // A link to a file not there yet, through a second link.
    fs::create_symlink("dangling.json", dir.file("to-dangling"));
    fs::create_symlink("to-dangling", dir.file("link2.json"));

    for (const std::string& name : {kept, dir.file("link.json"), dir.file("link2.json")}) {
        const host_test::Outcome run = run_coptest({"--report", name, "--", "SA"});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    }
    EXPECT_TRUE(is_report(read_file(kept)));
    EXPECT_EQ(mode_of(kept) & 07777, 0600u);
    EXPECT_TRUE(S_ISLNK(mode_of(dir.file("link.json"))));
    EXPECT_TRUE(is_report(read_file(linked)));
    EXPECT_EQ(mode_of(linked) & 07777, 0640u);
    EXPECT_TRUE(S_ISLNK(mode_of(dir.file("link2.json"))));
    EXPECT_TRUE(S_ISREG(mode_of(dir.file("dangling.json"))));
    EXPECT_TRUE(is_report(read_file(dir.file("dangling.json"))));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"dangling.json", "kept.json", "link.json", "link2.json",
                                        "linked.json", "to-dangling"}));
}

TEST(OutputTargets, AFifoIsWrittenAndStaysAFifo) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read without blocking, with a deadline: a FIFO that was replaced by a
    // file would otherwise keep its reader waiting for ever.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const host_test::Started started = host_test::start_coptest({"--report", fifo, "--", "SA"});
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        char buffer[4096];
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 && !text.empty()) {
            break;  // the writer has closed it
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    close(reader);
    const host_test::Outcome run = host_test::wait_for(started, 10);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(is_report(text)) << text;
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(OutputTargets, ADeviceIsWrittenAndStaysADevice) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a device node needs root";
    }
    TempDir dir;
    for (const char* name : {"null1", "null2", "null3"}) {
        ASSERT_EQ(mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << name;
    }
    // And a link to one, as /dev/stdout is a link.
    fs::create_symlink("null2", dir.file("link"));
    const host_test::Outcome run =
        run_coptest({"--report", dir.file("null1"), "--screenshot", dir.file("link"),
                     "--speaker-wav", dir.file("null3"), "--exit-sequence", "QWERT", "--keys",
                     "@30 q w e r t", "--", "FAKEFAIL"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"null1", "null2", "null3"}) {
        EXPECT_TRUE(S_ISCHR(mode_of(dir.file(name)))) << name;
    }
    EXPECT_TRUE(S_ISLNK(mode_of(dir.file("link"))));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link", "null1", "null2", "null3"}));
}

TEST(OutputTargets, DashIsStandardOutputForOneOutput) {
    const host_test::Outcome report = run_coptest({"--report", "-", "--", "SA"});
    EXPECT_EQ(report.status, 0) << report.err;
    // Standard output holds the report alone, not the screen too.
    EXPECT_TRUE(is_report(report.out)) << report.out;

    // A name that leads to standard output is standard output too, never a
    // file put in its place: the same stream, with the report alone in it.
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const host_test::Outcome through = run_coptest({"--report", name, "--", "SA"});
        EXPECT_EQ(through.status, 0) << name << ": " << through.err;
        EXPECT_TRUE(is_report(through.out)) << name << ": " << through.out;
    }

    const host_test::Outcome wav = run_coptest({"--speaker-wav", "-", "--exit-sequence", "QWERT",
                                                "--keys", "@30 q w e r t", "--", "FAKEFAIL"});
    EXPECT_EQ(wav.status, 0) << wav.err;
    ASSERT_GT(wav.out.size(), 44u);
    EXPECT_EQ(wav.out.substr(0, 4), "RIFF");
    // A pipe's WAV cannot be given its length at the end: the header says
    // the most it can hold, and the sound follows.
    EXPECT_EQ(wav.out.substr(36, 4), "data");
    EXPECT_GT(static_cast<uint8_t>(wav.out[43]), 0xF0);
    EXPECT_EQ((wav.out.size() - 44) % 2, 0u);

    const host_test::Outcome png = run_coptest({"--screenshot", "-", "--", "SA"});
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.out.substr(1, 3), "PNG");

    const host_test::Outcome matrix = run_coptest({"--matrix", "--report", "-"});
    EXPECT_EQ(matrix.status, 0) << matrix.err;
    const nlohmann::json document = nlohmann::json::parse(matrix.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << matrix.out;
    EXPECT_TRUE(document.contains("matrix"));
}

TEST(OutputTargets, NamesThatCannotWorkAreRefusedBeforeTheRun) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string shots = dir.file("shots");
    const std::string long_name(250, 'n');
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--report", "-", "--speaker-wav", "-"}, "both want standard output"},
        {{"--report", "/dev/stdout", "--screenshot", "-"}, "both want standard output"},
        {{"--report", "-", "--screens"}, "--screens prints on standard output"},
        {{"--screenshot-dir", "-"}, "cannot hold a folder"},
        {{"--report", ""}, "--report needs a name"},
        {{"--speaker-wav", ""}, "--speaker-wav needs a name"},
        {{"--report", dir.file(long_name)}, "passes the folder's limit of 255"},
        {{"--report", shots + "/screen-0000000001-tick-0000000000.png", "--screenshot-dir", shots},
         "a screenshot could replace"},
        {{"--screenshot-dir", shots, "--speaker-wav", shots + "/screen-12-tick-7.png"},
         "a screenshot could replace"},
        // A FIFO as the font would wait for a writer for ever.
        {{"--font", fifo, "--screenshot", dir.file("s.png")}, "is not a regular file"},
        // Checked even when no picture is drawn.
        {{"--font", dir.file("no-such.psf")}, "No such file or directory"},
        {{"--font", dir.path().string()}, "is a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--", "SA"});
        const host_test::Outcome run = run_coptest(args, 20);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_EQ(run.out, "") << c.says;  // no run
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
    // A name that is only near the pictures' form is taken.
    fs::create_directory(shots);
    const host_test::Outcome near = run_coptest(
        {"--screenshot-dir", shots, "--report", shots + "/screen-000.json", "--", "SA"});
    EXPECT_EQ(near.status, 0) << near.err;
    // A folder's name may be as long as names go: it has no temporary name,
    // and its lock makes do.
    const host_test::Outcome long_folder =
        run_coptest({"--screenshot-dir", dir.file(std::string(255, 'd')), "--", "SA"});
    EXPECT_EQ(long_folder.status, 0) << long_folder.err;
    EXPECT_TRUE(fs::is_directory(dir.file(std::string(255, 'd'))));
}

}  // namespace
