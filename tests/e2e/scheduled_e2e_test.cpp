// A scheduled backup: `tallowcap --yes ROOT DRIVE SIZE` as cron or a systemd timer starts it, with
// no controlling terminal, standard input from a file of answers (or nothing) and standard output
// into a file. What a person would read goes there as plain lines, ARJ's own output with them, the
// log is written as in every other run, and the exit status is the outcome's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/outcomes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// A board's tree of about 900 KB that does not compress, and the exclusion list ARJ needs.
void makeBoard(const Drives& drives) {
    makeTree(drives.c() / "WC30", {.files = 20, .binaryBytes = 900000, .seed = 5});
    std::ofstream(drives.c() / "exclude.lst") << "tempwork.bat\n";
}

const std::vector<std::string> kConfirmation = {
    "All backup files will be taken from your designated root path: C:\\WC30",
    "Size of target drive: 360",
    "Files will be backup to: A:",
    "Ok to continue? Y",
    "Program execution will now be passed on to ARJ",
};

TEST(Scheduled, ABackupAcrossThreeVolumesWithTheRealArjAndNoTerminal) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    Drives drives;
    makeBoard(drives);
    const DetachedRun run = runDetached(drives, {"--yes", "C:\\WC30", "A", "360"}, "y\ny\ny\ny\ny\ny\n", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_GE(run.out.size(), kConfirmation.size() + 2);
    EXPECT_EQ(std::vector<std::string>(run.out.begin(), run.out.begin() + 5), kConfirmation);
    EXPECT_EQ(run.out.back(), "Operation successfully completed with no errors.");
    std::size_t questions = 0, arjLines = 0;
    for (const std::string& line : run.out) {
        questions += line.find("OK to process next volume") != std::string::npos;
        arjLines += line.rfind("ARJ32 v 3.10", 0) == 0;
    }
    EXPECT_GE(questions, 2u) << "ARJ's own output, its volume questions among it";
    EXPECT_EQ(arjLines, 1u);
    for (const char* volume : {"backup.000", "backup.001", "backup.002"})
        EXPECT_TRUE(fs::exists(drives.a() / volume)) << volume;
    EXPECT_EQ(run.out.end()[-1].find('\x1b'), std::string::npos) << "no terminal sequence";

    const TextLines log = readCrLfLines(drives.c() / "WC30" / "backup.log");
    ASSERT_GE(log.lines.size(), 11u);
    EXPECT_TRUE(log.wellFormed);
    EXPECT_EQ(log.lines[2].rfind("   Backup operation was started at ", 0), 0u);
    EXPECT_EQ(log.lines[4], kLogRule);
    EXPECT_EQ(log.lines[5], "Backup operation successfully completed!");

    // The volumes restore to the tree that was backed up.
    const fs::path restored = drives.root() / "restored";
    fs::create_directories(restored);
    const std::string command = "cd '" + drives.a().string() + "' && arj x -v -y backup.000 '" + restored.string() +
                                "/' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(treeDifferences(drives.c() / "WC30", restored, {"backup.log", "tempwork.bat"}),
              std::vector<std::string>{});
}

// Each end with its line on standard output and its status.
TEST(Scheduled, EveryEndSaysWhatHappenedOnStandardOutputAndInItsStatus) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int fakeExitCode;  // -1: the real archiver
        const char* answers;
        bool holdTheRoot;  // another job holds the root directory
        const char* last;  // the last line of standard output
        int status;
    } cases[] = {
        {"a failing ARJ", {"--yes", "C:\\WC30", "A", "1440"}, 2, "", false, "FATAL error encountered!", 3},
        {"a missing root directory",
         {"--yes", "C:\\NOPE", "A", "1440"},
         0,
         "",
         false,
         "You've entered an INVALID directory, hit a key to continue.",
         7},
        {"the lock held by another job",
         {"--yes", "C:\\WC30", "A", "1440"},
         0,
         "",
         true,
         "Another job is running on C:\\WC30, hit a key to end.",
         8},
        // At a volume question with nothing more to read, ARJ gives its fatal error.
        {"standard input at its end at a volume question",
         {"--yes", "C:\\WC30", "A", "360"},
         -1,
         "",
         false,
         "FATAL error encountered!",
         3},
        // Answered N, ARJ cancels: a warning.
        {"a volume question answered N",
         {"--yes", "C:\\WC30", "A", "360"},
         -1,
         "n\n",
         false,
         "Operation canceled, or needed file(s) was not found.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fakeExitCode < 0 && !realArchiverAvailable()) continue;
        Drives drives;
        makeBoard(drives);
        pid_t holder = -1;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        if (c.holdTheRoot) {
            // Another job: the program itself, at its confirmation in a terminal of its own.
            holder = ::fork();
            if (holder == 0) {
                ::close(ready[0]);
                auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"}, .fakeWaitsForEnter = true});
                term->waitForText("Ok to continue? [", kScreenWait);
                term->sendKeys("y");
                term->waitForText("Stand-in archiver: press Enter", kScreenWait);
                [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
                ::pause();
                ::_exit(0);
            }
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        }
        ::close(ready[0]), ::close(ready[1]);
        const DetachedRun run = runDetached(drives, c.args, c.answers, c.fakeExitCode < 0, c.fakeExitCode);
        if (holder > 0) ::kill(holder, SIGKILL), ::waitpid(holder, nullptr, 0);
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_FALSE(run.out.empty());
        EXPECT_EQ(run.out.back(), c.last);
        if (c.status != 7 && c.status != 8) {
            const TextLines log = readCrLfLines(drives.c() / "WC30" / "backup.log");
            ASSERT_GE(log.lines.size(), 11u);
            EXPECT_EQ(log.lines[5], tallowcap::testing::outcomeText(c.status == 1 ? "WARNING" : "FATAL").heading);
        }
    }
}

// With a terminal, --yes paints the screens of the unattended run and ends without a key: its last
// screen is the one the unattended run shows before its key, cell by cell.
TEST(Scheduled, UnderATerminalItShowsTheScreensAndEndsWithoutAKey) {
    const auto completion = [](bool yes) {
        Drives drives;
        fs::create_directories(drives.c() / "WC30");
        std::vector<std::string> args = {"C:\\WC30", "A", "1440"};
        if (yes) args.insert(args.begin(), "--yes");
        auto term = startProgram(drives, {.args = args});
        if (!yes) {
            EXPECT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
            term->sendKeys("y");
            EXPECT_TRUE(term->waitFor([&] { return completionShown(*term); }, kScreenWait)) << term->screenDump();
            term->waitForQuiet(50ms, kScreenWait);
        } else {
            EXPECT_EQ(term->waitForExit(kScreenWait), 0) << term->screenDump();
        }
        std::vector<std::string> cells;
        for (int row = 1; row <= 20; ++row)
            for (int column = 1; column <= 80; ++column)
                if (!(row == 15 && (column == 23 || column == 57)))  // the prompt's animated marks
                    cells.push_back(e2e::cells(*term, row, column, 1) + " " +
                                    std::to_string(term->pcAttr(row, column)));
        return cells;
    };
    const std::vector<std::string> unattended = completion(false);
    const std::vector<std::string> answered = completion(true);
    EXPECT_EQ(answered, unattended);
}

}  // namespace
