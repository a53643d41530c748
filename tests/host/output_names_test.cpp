// Output names that are one file by another way than their spelling (a bind
// mount, standard output, a trailing slash), lock names someone else put
// there, and folders shared with other users: each is refused before the
// run, with what is wrong, and nothing of another user's is removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/host/subprocess.h"

namespace {

namespace fs = std::filesystem;
using host_test::lines_of;
using host_test::names_in;
using host_test::read_file;
using host_test::run_coptest;
using host_test::TempDir;

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, which has to close the string, stand escaped and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs `shell` (a command line in which $COPTEST is the program) in `dir`,
// its standard error kept; the status as the shell gives it.
host_test::Outcome run_shell(const TempDir& dir, const std::string& shell) {
    // The outer shell sees `shell` as one quoted word and expands nothing in it; the inner sh
    // expands $COPTEST from its environment. The redirections belong to the inner sh, so they
    // cover each command in `shell`. Standard output is not caught, so the callers redirect it
    // themselves.
    const std::string command = "cd " + quoted(dir.path().string()) +
                                " && COPTEST=" + quoted(COPTEST_BINARY) + " sh -c " +
                                quoted(shell) + " </dev/null 2>" + quoted(dir.file(".err"));
    host_test::Outcome outcome;
    const int status = std::system(command.c_str());
    // -1 equals no status a test expects, so a shell ended by a signal cannot pass for an ordinary
    // exit.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = read_file(dir.file(".err"));
    // Removed so that a test that lists the folder afterwards finds only what the program left
    // there.
    fs::remove(dir.file(".err"));
    return outcome;
}

// Being root is not enough, since a container may still forbid a new mount namespace. So one is
// tried, and it ends with the command.
bool can_mount_privately() {
    return geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0;
}

TEST(OutputNames, AnOutputThatIsStandardOutputByAnotherNameIsRefused) {
    TempDir dir;
    std::ofstream(dir.file("o.txt")) << "kept\n";
    const std::string says =
        " is standard output by another name: what the run prints there and this output would "
        "overwrite each other; give it a file of its own\n";
    struct Case {
        const char* shell;
        const char* said;
    };
    // Appended to, so that what was there shows whether it was kept.
    const Case cases[] = {
        {"$COPTEST --report o.txt --screens -- SA >>o.txt", "--report o.txt"},
        {"$COPTEST --report o.txt -- SA >>o.txt", "--report o.txt"},
        {"$COPTEST --speaker-wav ./o.txt -- SA >>o.txt", "--speaker-wav ./o.txt"},
        {"ln -sf o.txt l.txt; $COPTEST --screenshot l.txt -- SA >>o.txt", "--screenshot l.txt"},
    };
    for (const Case& c : cases) {
        const host_test::Outcome run = run_shell(dir, c.shell);
        EXPECT_EQ(run.status, 2) << c.shell;
        // The message must give the name as it was typed, ./o.txt or l.txt, and not the file it
        // leads to.
        EXPECT_EQ(run.err, "coptest: " + std::string(c.said) + says) << c.shell;
    }
    // One file serves all the cases. A screen appended to it or a report put in its place by any
    // of them would show here.
    EXPECT_EQ(read_file(dir.file("o.txt")), "kept\n");
    // Standard output by its own names is still standard output.
    const host_test::Outcome own = run_shell(dir, "$COPTEST --report /dev/stdout -- SA >o.txt");
    EXPECT_EQ(own.status, 0) << own.err;
    // The file starts with the report's brace, so no screen was printed ahead of it.
    EXPECT_EQ(read_file(dir.file("o.txt")).rfind("{", 0), 0u);
}

TEST(OutputNames, NamesOfTheSameFileByABindMountAreRefused) {
    if (!can_mount_privately()) {
        GTEST_SKIP() << "a bind mount needs root and unshare -m";
    }
    TempDir dir;
    fs::create_directories(dir.path() / "b");
    fs::create_directories(dir.path() / "bm");
    // The mount is made in a namespace of its own and goes away with the process, which leaves
    // TempDir nothing mounted to remove. The "-" fills $0, so "$@" is the program and its
    // arguments, and exec makes the program's exit status the shell's.
    const std::string mounted = "unshare -m sh -c 'mount --bind b bm && exec \"$@\"' - $COPTEST ";
    struct Case {
        const char* arguments;
        const char* said;
    };
    // Neither b/z nor bm/z exists yet, so there are no two files to compare: that they are the
    // same can only be told from their folders.
    const Case cases[] = {
        {"--report b/z --speaker-wav bm/z",
         "coptest: --report b/z and --speaker-wav bm/z name the same file\n"},
        {"--screenshot-dir b --screenshot bm/screen-0000000001-tick-0000000000.png",
         "coptest: --screenshot bm/screen-0000000001-tick-0000000000.png has the form of a "
         "picture's name in --screenshot-dir b, which a screenshot could replace\n"},
    };
    for (const Case& c : cases) {
        const host_test::Outcome run = run_shell(dir, mounted + c.arguments + " -- SA >/dev/null");
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.err, c.said);
    }
    // Refused early enough that neither an output nor a lock file was made in the folder.
    EXPECT_EQ(names_in(dir.path() / "b"), std::vector<std::string>{});
}

TEST(OutputNames, ALockNameSomeoneElsePutThereIsRefusedAndKept) {
    TempDir dir;
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    // A FIFO can hold up whoever opens it until the other end is opened, so the name has to be
    // refused and not waited on.
    ASSERT_EQ(mkfifo(dir.file(".r.json.lock").c_str(), 0666), 0);
    // The link's target does not exist. Following it to create the lock would make a file called
    // "elsewhere", which the list of names at the end would show.
    fs::create_symlink("elsewhere", dir.path() / ".w.wav.lock");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // An output's lock is a hidden file beside it: r.json has .r.json.lock. The message gives the
    // output as typed but the lock by its full path, so that the user can find it.
    const Case cases[] = {
        {{"--report", "r.json"},
         "coptest: --report r.json: its lock file " + dir.file(".r.json.lock") +
             " is not a regular file, which no lock file of coptest is; remove it if it is not "
             "yours\n"},
        {{"--speaker-wav", "w.wav"},
         "coptest: --speaker-wav w.wav: its lock file " + dir.file(".w.wav.lock") +
             " is a symbolic link, which no lock file of coptest is; remove it if it is not "
             "yours\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--", "SA"});
        const host_test::Outcome run = run_coptest(args, launch);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.said);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(fs::is_fifo(dir.path() / ".r.json.lock"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".w.wav.lock"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".r.json.lock", ".w.wav.lock"}));
}

TEST(OutputNames, OneFolderSpelledAnotherWayTakesTheSameLock) {
    TempDir dir;
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    fs::create_directory(dir.path() / "shots");
    // This run has to hold the lock while the others try for it, so it gets far more ticks than
    // they need and is ended by a signal below.
    const host_test::Started first = host_test::start_coptest(
        {"--screenshot-dir", "shots/", "--max-ticks", "100000000", "--", "FAKEFAIL"}, launch);
    // Waits for the lock to appear, at most 2000 times 5 ms, which is 10 seconds. Without the wait
    // the runs below could start first and take the lock themselves.
    for (int i = 0; i < 2000 && !fs::exists(dir.path() / ".shots.lock"); ++i) {
        usleep(5000);
    }
    // The last spelling leaves the working folder and comes back by its own name, so tidying up
    // slashes and dots alone does not make it equal to "shots".
    const std::vector<std::string> spellings = {"shots", "./shots/.", "shots//",
                                                "../" + dir.path().filename().string() + "/shots"};
    for (const std::string& spelled : spellings) {
        const host_test::Outcome second =
            run_coptest({"--screenshot-dir", spelled, "--", "SA"}, launch);
        EXPECT_EQ(second.status, 2) << spelled;
        EXPECT_NE(
            second.err.find("--screenshot-dir " + spelled + ": another coptest is writing it now"),
            std::string::npos)
            << second.err;
    }
    kill(first.pid, SIGTERM);
    // With SIGTERM as 15 the status is 143. The list of names after it shows that a run ended by a
    // signal still removes its lock.
    EXPECT_EQ(host_test::wait_for(first, 30).status, 128 + SIGTERM);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shots"});
}

TEST(OutputNames, ANameLongerThanPathMaxIsSaidToBeSo) {
    std::string deep;
    // Each step adds two characters, so with a PATH_MAX of 4096 the loop stops at 4098. Each part
    // is a single letter, so it is the whole path that is too long and not one name in it.
    while (deep.size() <= PATH_MAX) {
        deep += "a/";
    }
    for (const std::string option : {"--report", "--speaker-wav", "--screenshot-dir"}) {
        const host_test::Outcome run = run_coptest({option, deep + "x", "--", "SA"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(lines_of(run.err).size(), 1u);
        EXPECT_NE(run.err.find(": File name too long\n"), std::string::npos)
            << run.err.substr(run.err.size() - 80);
        // These folders do not exist either, but the length is the reason to tell: creating them
        // would not help.
        EXPECT_EQ(run.err.find("does not exist"), std::string::npos) << option;
    }
}

// In a folder with the sticky bit (as /tmp has) only a file's owner may
// replace it: a run as another user would fail its rename after the run.
TEST(OutputNames, AnotherUsersFileInAStickyFolderIsRefusedBeforeTheRun) {
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and setpriv, to run as nobody beside another user's file";
    }
    TempDir dir;
    // The run as nobody has to pass through this folder to reach the shared one.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    std::ofstream(shared / "r.json") << "daemon's\n";
    // The owner must be neither nobody nor root, so that the refusal can only come from a third
    // user's file. The message names this uid 1.
    ASSERT_EQ(chown((shared / "r.json").c_str(), 1, 1), 0);
    // Root may replace any file in a sticky folder, so the program has to give up root, and its
    // groups too, for the rule to apply.
    const host_test::Outcome run = run_shell(
        dir,
        "cd shared && setpriv --reuid=65534 --regid=65534 --clear-groups $COPTEST --report "
        "r.json --max-ticks 100000 -- SA >/dev/null");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "coptest: --report r.json: belongs to another user (uid 1) in a sticky folder, where "
              "only its owner may replace it\n");
    EXPECT_EQ(read_file((shared / "r.json").string()), "daemon's\n");
    EXPECT_EQ(names_in(shared), std::vector<std::string>{"r.json"});
}

// A --screenshot-dir's lock goes beside it, but inside it where the folder
// beside it takes no files: "." in a folder of a read-only one still runs.
TEST(OutputNames, AScreenshotFolderInAReadOnlyFolderStillTakesItsLock) {
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and setpriv, to run as nobody below a folder it cannot write";
    }
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(dir.path() / "read-only" / "mine");
    // Nobody can add a name beside "mine" now, which is where the lock would go, but can still
    // write inside it. Root would not be held back by this mode, hence setpriv.
    fs::permissions(dir.path() / "read-only", fs::perms(0555));
    fs::permissions(dir.path() / "read-only" / "mine", fs::perms(0777));
    const host_test::Outcome run = run_shell(
        dir,
        "cd read-only/mine && setpriv --reuid=65534 --regid=65534 --clear-groups $COPTEST "
        "--screenshot-dir . -- SA >/dev/null");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> left = names_in(dir.path() / "read-only" / "mine");
    // With no names left the loop below would check nothing and pass.
    ASSERT_FALSE(left.empty());
    for (const std::string& name : left) {
        EXPECT_EQ(name.rfind("screen-", 0), 0u) << name;  // the pictures, and no lock
    }
}

// Root's run in a shared folder locks a lock file another user left, but
// never removes it: it is not root's to remove.
TEST(OutputNames, AnotherUsersLockFileIsUsedAndKept) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the lock file to another user";
    }
    TempDir dir;
    const std::string lock = dir.file(".r.json.lock");
    std::ofstream(lock) << "";
    ASSERT_EQ(chown(lock.c_str(), 1, 1), 0);
    // Set by chmod because the mode given at creation is cut by the umask.
    ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
    host_test::Launch launch;
    launch.working_dir = dir.path().string();
    const host_test::Outcome run = run_coptest({"--report", "r.json", "--", "SA"}, launch);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat kept = {};
    ASSERT_EQ(stat(lock.c_str(), &kept), 0) << "the other user's lock file was removed";
    // The owner tells a kept lock from one that was removed and made again, which would belong to
    // root, uid 0.
    EXPECT_EQ(kept.st_uid, 1u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".r.json.lock", "r.json"}));
}

}  // namespace
