// What the Linux program does when its outputs cannot be written: old files
// are kept whole, the reason is told once, the exit status says so, and a
// path that cannot work is refused before the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/host/subprocess.h"

namespace {

using host_test::lines_of;
using host_test::names_in;
using host_test::read_file;
using host_test::run_coptest;
using host_test::TempDir;

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next line runs. Whatever the file held before is lost.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OutputSafety, AWriteThatFailsPartWayKeepsTheOldFile) {
    // A file size limit below the size of each output, as `ulimit -f` sets it.
    TempDir dir;
    const std::string report = dir.file("r.json");
    const std::string png = dir.file("s.png");
    const std::string wav = dir.file("w.wav");
    for (const std::string& path : {report, png, wav}) {
        write(path, "the good file of an earlier run");
    }
    host_test::Launch launch;
    // The size limit holds for regular files and not for a device, so the screen still prints and
    // only the three outputs fail.
    launch.stdout_path = "/dev/null";
    launch.file_size_limit = 600;
    const host_test::Outcome run =
        run_coptest({"--report", report, "--screenshot", png, "--speaker-wav", wav, "--keys",
                     "@20 ENTER", "--", "FAKEFAIL"},
                    launch);
    EXPECT_EQ(run.status, 2);
    for (const std::string& path : {report, png, wav}) {
        EXPECT_EQ(read_file(path), "the good file of an earlier run") << path;
        // Each output has to be tried and told of by its own path; a failure of the first must not
        // hide the other two.
        EXPECT_NE(run.err.find(path + ": File too large"), std::string::npos) << run.err;
    }
    // The picture's failure is told in the program's own words, with no message of the library's
    // beside it.
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
    // Each output is told once, then where the run stopped.
    EXPECT_EQ(lines_of(run.err).size(), 4u) << run.err;
    // The failed writes leave no partly written file and no lock behind. The same list is expected
    // after the run that succeeds.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"r.json", "s.png", "w.wav"}));

    // Without the limit the same run replaces all three.
    const host_test::Outcome free =
        run_coptest({"--report", report, "--screenshot", png, "--speaker-wav", wav, "--", "SA"});
    EXPECT_EQ(free.status, 0) << free.err;
    for (const std::string& path : {report, png, wav}) {
        EXPECT_NE(read_file(path), "the good file of an earlier run") << path;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"r.json", "s.png", "w.wav"}));
}

TEST(OutputSafety, AScreenThatCannotBePrintedIsAnError) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        host_test::Launch launch;
        const char* reason;
    };
    // The launch settings are filled in by position, so a change to the order of Launch's fields
    // changes these cases. /dev/full opens like any device and fails only when written to, so the
    // error shows up at a write, while a closed standard output is bad from the start.
    const Case cases[] = {
        {"a full device", {"--", "SA"}, {"/dev/full", false, -1}, "No space left on device"},
        {"every screen to a full device",
         {"--screens", "--", "SA"},
         {"/dev/full", false, -1},
         "No space left on device"},
        {"closed", {"--", "SA"}, {"", true, -1}, "Bad file descriptor"},
        {"the list, closed", {"--list-machines"}, {"", true, -1}, "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        const host_test::Outcome run = run_coptest(c.args, c.launch);
        EXPECT_EQ(run.status, 2) << c.name;
        // One line even with --screens, where more than one screen may fail to print: the reason
        // is not repeated for each.
        EXPECT_EQ(lines_of(run.err).size(), 1u) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(std::string("standard output: ") + c.reason), std::string::npos)
            << c.name << ": " << run.err;
    }
}

TEST(OutputSafety, PathsThatCannotWorkAreRefusedBeforeTheRun) {
    TempDir dir;
    const std::string font = dir.file("f.psf.gz");
    // A copy, because one case below names the font as an output too. Should that not be refused,
    // the system's own font must not be what gets overwritten.
    std::filesystem::copy_file("/usr/share/consolefonts/Uni2-VGA16.psf.gz", font);
    write(dir.file("plain"), "a file");
    std::filesystem::create_directory(dir.file("folder"));
    // The link leads to r.json, which does not exist. That the two are one file can be found only
    // by following the link, not by comparing files already there.
    std::filesystem::create_symlink(dir.file("r.json"), dir.file("link.json"));
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The first four cases are pairs that meet in one file by the same spelling, by "./", by a
    // link and by "/.". The others fail on one path alone, either at the name itself or at the
    // folder it should be in.
    const Case cases[] = {
        {{"--report", dir.file("x"), "--screenshot", dir.file("x")}, "name the same file"},
        {{"--font", font, "--screenshot", dir.file("./f.psf.gz")}, "name the same file"},
        {{"--report", dir.file("r.json"), "--speaker-wav", dir.file("link.json")},
         "name the same file"},
        {{"--report", dir.file("folder"), "--screenshot-dir", dir.file("folder/.")},
         "name the same file"},
        {{"--report", dir.file("no-such-folder/r.json")}, "does not exist"},
        {{"--speaker-wav", dir.file("plain/w.wav")}, "is not a folder"},
        {{"--screenshot", dir.file("folder")}, "is a folder"},
        {{"--screenshot-dir", dir.file("plain")}, "is not a folder"},
        {{"--screenshot-dir", dir.file("plain/shots")}, "is not a folder"},
    };
    for (const Case& c : cases) {
        // The cases are const, so the common ending is added to a copy. args[1] is then the first
        // path of the case, which names it in a failure.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--", "SA"});
        const host_test::Outcome run = run_coptest(args);
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_EQ(run.out, "") << args[1];  // no run
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // Nothing was added: no report, no lock, and no folder made for the path whose folder is
    // missing.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"f.psf.gz", "folder", "link.json", "plain"}));
    // The font file is as it was.
    EXPECT_EQ(read_file(font), read_file("/usr/share/consolefonts/Uni2-VGA16.psf.gz"));
}

}  // namespace
