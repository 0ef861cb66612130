// A scheduled backup: `tallowcap --yes ROOT DRIVE SIZE` as cron or a systemd timer starts it, with
// no controlling terminal, standard input from a file of answers (or nothing) and standard output
// into a file. That output is a report a person reads in a mail or a journal: a first line that
// says what is backed up where and when, the plain lines of the screens with ARJ's own output
// among them, and a last line with the outcome and the exit status. These tests read it whole.
// They hold whatever ARJ's progress redraws look like: ARJ's lines are checked by what they name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
};

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Every file and folder of the tree, as ARJ names it: its path below the root directory.
std::set<std::string> filesOf(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(entry.path(), root).generic_string());
    return names;
}

// Asked for the whole listing (--full-report), the report holds every line of ARJ's as it comes,
// and what ended the run right before its last line.
TEST(Scheduled, ABackupAcrossThreeVolumesReportsItsWholeRunOnRequest) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    Drives drives;
    makeBoard(drives);
    const std::set<std::string> files = filesOf(drives.c() / "WC30");
    const Detached run = runDetached(
        drives,
        {.args = {"--yes", "--full-report", "C:\\WC30", "A", "360"}, .realArchiver = true, .answers = "y\ny\n"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_GE(run.out.size(), 9u);
    // The program's own lines: the report's first line, the confirmation, the hand-over; after ARJ
    // the completion message, the outcome with its status, and the report's last line.
    EXPECT_EQ(run.out[0],
              "Tallowcap 5.0.0 backup of C:\\WC30 onto drive A:, size 360, started at hh:mm:ss on mm-dd-yyyy.");
    EXPECT_EQ(std::vector<std::string>(run.out.begin() + 1, run.out.begin() + 6),
              concat({kConfirmation, {"Program execution will now be passed on to ARJ"}}));
    EXPECT_EQ(run.out.end()[-3], "Operation successfully completed with no errors.");
    EXPECT_EQ(run.out.end()[-2], "ALLOK: Operation successfully completed with no errors. Exit status 0.");
    EXPECT_EQ(run.out.back(),
              "Tallowcap 5.0.0 ended at hh:mm:ss on mm-dd-yyyy with ALLOK: Operation successfully completed with no "
              "errors. Exit status 0.");

    // ARJ's own lines between them: its banner, each volume made and asked for, each file added
    // (with its ratio as the last word).
    const std::vector<std::string> arj(run.out.begin() + 6, run.out.end() - 3);
    ASSERT_FALSE(arj.empty());
    EXPECT_EQ(arj.front(), "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.");
    std::set<std::string> added;
    std::vector<std::string> volumes, questions;
    static const std::regex adding(R"(^Adding +(\S+) .*[0-9]\.[0-9]% *$)"),
        creating(R"(Creating archive +: .*/(backup\.00[0-9])$)"),
        question(R"(OK to process next volume \(([0-9])\)\?)");
    for (const std::string& line : arj) {
        std::smatch m;
        if (std::regex_search(line, m, adding)) added.insert(m[1]);
        if (std::regex_search(line, m, creating)) volumes.push_back(m[1]);
        if (std::regex_search(line, m, question)) questions.push_back(m[1]);
        EXPECT_EQ(line.find("Tallowcap"), std::string::npos) << "no line of the program among ARJ's: " << line;
    }
    EXPECT_EQ(added, files);
    EXPECT_EQ(volumes, (std::vector<std::string>{"backup.000", "backup.001", "backup.002"}));
    EXPECT_EQ(questions, (std::vector<std::string>{"1", "2"}));

    const TextLines log = readCrLfLines(drives.c() / "WC30" / "backup.log");
    ASSERT_GE(log.lines.size(), 11u);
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

// What a run without a terminal prints, line by line, where it ends before ARJ or ARJ fails: the
// report's first line, what the program said, and the last line with the outcome and the status.
// ARJ's own lines (of the runs with the real one) stand between the hand-over and the outcome.
TEST(Scheduled, EveryEndIsReportedWithItsCauseAndStatus) {
    const std::string first360 =
        "Tallowcap 5.0.0 backup of C:\\WC30 onto drive A:, size 360, started at hh:mm:ss on mm-dd-yyyy.";
    const std::string handOver = "Program execution will now be passed on to ARJ";
    const auto last = [](const std::string& word, const std::string& message, int status) {
        return "Tallowcap 5.0.0 ended at hh:mm:ss on mm-dd-yyyy with " + word + ": " + message + " Exit status " +
               std::to_string(status) + ".";
    };
    const struct {
        const char* name;
        Scheduled run;
        bool holdTheRoot;  // another job holds the root directory
        int status;
        std::vector<std::string> before;  // the lines up to ARJ's (all of them where ARJ never ran)
        std::vector<std::string> after;   // the lines after ARJ's
    } cases[] = {
        {"a missing root directory",
         {.args = {"--yes", "C:\\NOPE", "A", "1440"}},
         false,
         7,
         {"Tallowcap 5.0.0 backup of C:\\NOPE onto drive A:, size 1440, started at hh:mm:ss on mm-dd-yyyy.",
          "NOBACKUP: The root directory C:\\NOPE was not found (C:\\NOPE\\TEST.TMP: path not found). Exit status 7.",
          "The root directory C:\\NOPE was not found (C:\\NOPE\\TEST.TMP: path not found).",
          last("NOBACKUP", "The root directory C:\\NOPE was not found (C:\\NOPE\\TEST.TMP: path not found).", 7)},
         {}},
        {"a target drive whose folder is gone",
         {.args = {"--yes", "C:\\WC30", "A", "360"}, .drives = "C=c,A=usb"},
         false,
         2,
         {first360, "NOBACKUP: TALLOWCAP_DRIVES: drive A: is @/usb, which does not exist. Exit status 2.",
          last("NOBACKUP", "TALLOWCAP_DRIVES: drive A: is @/usb, which does not exist.", 2)},
         {}},
        {"a target drive that is not mapped",
         {.args = {"--yes", "C:\\WC30", "B", "360"}},
         false,
         3,
         {"Tallowcap 5.0.0 backup of C:\\WC30 onto drive B:, size 360, started at hh:mm:ss on mm-dd-yyyy.",
          "FATAL: FATAL error encountered! Exit status 3.", kConfirmation[0], kConfirmation[1],
          "Files will be backup to: B:", kConfirmation[3], handOver, "Invalid drive specification: B:\\backup.000",
          "FATAL error encountered!", last("FATAL", "FATAL error encountered!", 3)},
         {}},
        {"the tree locked by another job",
         {.args = {"--yes", "C:\\WC30", "A", "360"}},
         true,
         8,
         concat({{first360, "NOBACKUP: Another job is running on C:\\WC30. Exit status 8."},
                 kConfirmation,
                 {"Another job is running on C:\\WC30.", last("NOBACKUP", "Another job is running on C:\\WC30.", 8)}}),
         {}},
        // A scheduler's time bound (timeout, TimeoutStartSec) ends the run while ARJ works: the log
        // entry and the report are closed all the same, and the program ends by the signal.
        {"a SIGTERM while ARJ works",
         {.args = {"--yes", "C:\\WC30", "A", "360"}, .signalWhileArchiving = SIGTERM},
         false,
         143,
         concat({{first360,
                  "SIGTERM: Backup operation was ended by SIGTERM before ARJ finished. ARJ was stopped; "
                  "the backup is not complete. Exit status 143.",
                  "No set was on A:\\ before, and none was made."},
                 kConfirmation,
                 {handOver, last("SIGTERM",
                                 "Backup operation was ended by SIGTERM before ARJ finished. ARJ was stopped; the "
                                 "backup is not complete.",
                                 143)}}),
         {}},
        // At a volume question with nothing more to read, ARJ gives its fatal error.
        {"standard input at its end at a volume question",
         {.args = {"--yes", "C:\\WC30", "A", "360"}, .realArchiver = true},
         false,
         3,
         {first360, "FATAL: FATAL error encountered! Exit status 3."},
         {"FATAL error encountered!", last("FATAL", "FATAL error encountered!", 3)}},
        // Answered N, ARJ cancels: a warning.
        {"a volume question answered N",
         {.args = {"--yes", "C:\\WC30", "A", "360"}, .realArchiver = true, .answers = "n\n"},
         false,
         1,
         {first360, "WARNING: Operation canceled, or needed file(s) was not found. Exit status 1."},
         {"Operation canceled, or needed file(s) was not found.",
          last("WARNING", "Operation canceled, or needed file(s) was not found.", 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.run.realArchiver && !realArchiverAvailable()) continue;
        Drives drives;
        makeBoard(drives);
        pid_t holder = -1;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        if (c.holdTheRoot) {
            // Another job: the program itself, at its stand-in archiver in a terminal of its own.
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
            fs::remove(drives.archiverRecord());
        }
        ::close(ready[0]), ::close(ready[1]);
        Scheduled run = c.run;
        if (!run.drives.empty()) {
            run.drives = std::regex_replace(run.drives, std::regex("C=c"), "C=" + drives.c().string());
            run.drives = std::regex_replace(run.drives, std::regex("A=usb"), "A=" + (drives.root() / "usb").string());
        }
        const Detached result = runDetached(drives, run);
        if (holder > 0) ::kill(holder, SIGKILL), ::waitpid(holder, nullptr, 0);
        EXPECT_EQ(result.status, c.status) << result.err;
        std::vector<std::string> expectedBefore = c.before;
        for (std::string& line : expectedBefore)
            line = std::regex_replace(line, std::regex("@"), drives.root().string());
        if (c.after.empty()) {
            EXPECT_EQ(result.out, expectedBefore);
        } else {
            ASSERT_GE(result.out.size(), c.before.size() + c.after.size());
            EXPECT_EQ(std::vector<std::string>(result.out.begin(), result.out.begin() + c.before.size()), c.before);
            EXPECT_EQ(std::vector<std::string>(result.out.end() - c.after.size(), result.out.end()), c.after);
            // Then the causes, ARJ's own messages among them, and what became of the set; then the
            // screens' lines, and ARJ's listing summed up after the hand-over, its banner first.
            const auto confirmation =
                std::search(result.out.begin(), result.out.end(), kConfirmation.begin(), kConfirmation.end());
            ASSERT_NE(confirmation, result.out.end()) << testing::PrintToString(result.out);
            EXPECT_EQ(confirmation[-1], "No set was on A:\\ before, and none was made.");
            ASSERT_LT(confirmation + 5, result.out.end());
            EXPECT_EQ(confirmation[4], handOver);
            EXPECT_EQ(confirmation[5], "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.");
        }
        // A start that could not be made says so on standard error as well, in one line.
        EXPECT_EQ(result.err, c.status == 2 ? "tallowcap: TALLOWCAP_DRIVES: drive A: is " +
                                                  (drives.root() / "usb").string() + ", which does not exist\n"
                                            : "");
        if (c.status == 7 || c.status == 2) {
            EXPECT_FALSE(fs::exists(drives.archiverRecord())) << "ARJ never starts";
        }
    }
}

// Under --yes the size is digits or AUTO, in any case. Any other text would reach ARJ after -v as
// switches of its own: AS, AAS, AZ, AVS, AS1 and ASX all open its system-command prompt before every
// volume, where `yes y` on its input would run y as a command for ever. Such a size is refused
// before anything runs, with a usage line and status 2.
TEST(Scheduled, UnderYesTheSizeIsDigitsOrAutoAndAnythingElseIsAUsageError) {
    const struct {
        std::vector<std::string> args;
        const char* shown;  // the size as the refusal names it; "" where it is taken
    } cases[] = {
        {{"--yes", "C:\\WC30", "A", "AS"}, "AS"},
        {{"--yes", "C:\\WC30", "a", "as"}, "AS"},
        {{"--yes", "C:\\WC30 A As"}, "AS"},
        {{"--yes", "C:\\WC30", "A", "aas"}, "AAS"},
        {{"--yes", "C:\\WC30", "A", "AaS"}, "AAS"},
        {{"--yes", "C:\\WC30", "A", "AZ"}, "AZ"},
        {{"--yes", "C:\\WC30", "A", "AVS"}, "AVS"},
        {{"--yes", "C:\\WC30", "A", "AS1"}, "AS1"},
        {{"--yes", "C:\\WC30", "A", "asx"}, "ASX"},
        {{"--yes", "C:\\WC30", "A", "1440x"}, "1440X"},
        {{"--yes", "C:\\WC30", "A", "14400"}, "14400"},
        {{"--yes", "C:\\WC30", "A", "AUTOMATIC"}, "AUTOMATIC"},
        {{"--yes", "C:\\WC30", "A"}, "C:\\WC30 A"},  // no size: the Parts' reading takes the line's start
        {{"--yes", "C:\\WC30", "A", "360"}, ""},
        {{"--yes", "C:\\WC30", "A", "auto"}, ""},
        {{"--yes", "C:\\WC30", "A", "Auto"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Drives drives;
        makeBoard(drives);
        const Detached run = runDetached(drives, {.args = c.args, .answers = "y\ny\ny\ny\n"});
        if (*c.shown == '\0') {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(fs::exists(drives.archiverRecord()));
            continue;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, std::vector<std::string>{});
        EXPECT_EQ(run.err, "tallowcap: --yes takes a size of digits (such as 1440) or AUTO, not '" +
                               std::string(c.shown) +
                               "': ARJ reads any other as switches of its own, and AS, AAS or ASX open its "
                               "system-command prompt before every volume, which only a person can end (with EXIT)\n"
                               "Usage: tallowcap [[--yes [--full-report]] ROOT DRIVE SIZE] | tallowcap --help | "
                               "tallowcap --version\n");
        EXPECT_FALSE(fs::exists(drives.archiverRecord()));
        EXPECT_FALSE(fs::exists(drives.c() / "WC30" / "backup.log"));
    }
}

// Started with a standard descriptor closed, the program's own files would take its number: the
// log or ARJ's index would receive what is written to standard output, and ARJ would start with
// its input or output closed. A closed input reads as /dev/null, which ARJ meets at its end; a
// closed output or error ends the run with status 2 before anything is written, as an unwritable
// output does.
TEST(Scheduled, AClosedStandardDescriptorIsNeverAFileOfTheJob) {
    Drives drives;
    makeBoard(drives);
    const fs::path out = drives.root() / "out.txt", descriptors = drives.root() / "fds.txt";
    const std::string backupOf360 =
        "Tallowcap 5.0.0 backup of C:\\WC30 onto drive A:, size 360, started at hh:mm:ss on mm-dd-yyyy.";

    // Input closed: the stand-in archiver finds /dev/null on its input, and on its output and error
    // what the program was given for them (or a pipe of the program's), never a file of the job.
    Detached run = runDetached(
        drives,
        {.args = {"--yes", "C:\\WC30", "A", "360"}, .closed = {0}, .archiverDescriptors = descriptors.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> got = linesOf(readBytes(descriptors));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "/dev/null");
    for (const std::string& target : {got[1], got[2]}) {
        EXPECT_TRUE(target == out.string() || target == (drives.root() / "err.txt").string() ||
                    target.rfind("pipe:", 0) == 0)
            << target;
    }
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(),
              "Tallowcap 5.0.0 ended at hh:mm:ss on mm-dd-yyyy with ALLOK: Operation successfully completed with no "
              "errors. Exit status 0.");

    const struct {
        int fd;
        std::vector<std::string> out;
        std::string err;
    } cases[] = {
        {1, {}, "tallowcap: standard output is closed; give it a file, a pipe or /dev/null\n"},
        {2,
         {backupOf360, "NOBACKUP: standard error is closed; give it a file, a pipe or /dev/null. Exit status 2.",
          "Tallowcap 5.0.0 ended at hh:mm:ss on mm-dd-yyyy with NOBACKUP: standard error is closed; give "
          "it a file, a pipe or /dev/null. Exit status 2."},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fd);
        Drives fresh;
        makeBoard(fresh);
        const std::set<std::string> before = filesOf(fresh.c());
        run = runDetached(fresh, {.args = {"--yes", "C:\\WC30", "A", "360"}, .closed = {c.fd}});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(fs::exists(fresh.archiverRecord())) << "ARJ never starts";
        EXPECT_EQ(filesOf(fresh.c()), before) << "no file is made: no index, no log";
    }

    // With the real ARJ and the input closed, a volume question meets the end of the input: its fatal error.
    if (!realArchiverAvailable()) return;
    Drives real;
    makeBoard(real);
    run = runDetached(real, {.args = {"--yes", "C:\\WC30", "A", "360"}, .realArchiver = true, .closed = {0}});
    EXPECT_EQ(run.status, 3) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(),
              "Tallowcap 5.0.0 ended at hh:mm:ss on mm-dd-yyyy with FATAL: FATAL error encountered! Exit status 3.");
}

// With a terminal, --yes paints the screens of the unattended run and ends without a key: its last
// screen is the one the unattended run shows before its key, cell by cell.
TEST(Scheduled, UnderATerminalItShowsTheScreensAndEndsWithoutAKey) {
    const auto completion = [](bool yes) {
        Drives drives;
        fs::create_directories(drives.c() / "WC30");
        std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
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
