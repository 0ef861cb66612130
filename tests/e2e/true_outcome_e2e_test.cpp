// The real program, ended or crossed from outside: by any signal whose default action ends a
// process, by a file-size limit, by a kill that leaves its ARJ running, and by the tree's owner
// racing the job from a process of their own. Every end is in order, and the exit status says how
// the run ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/support/outcomes.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// An unattended run waiting at its confirmation.
std::unique_ptr<VtermHarness> atConfirmation(const Drives& drives, ProgramRun run = {}) {
    if (run.args.empty()) run.args = {"C:\\WC30", "A", "1440"};
    auto term = startProgram(drives, run);
    EXPECT_TRUE(term->waitForText("Ok to continue? [", kScreenWait)) << term->screenDump();
    return term;
}

// Drives with a board's tree on C: and an exclusion list, as the archiver needs it.
struct BoardDrives : Drives {
    BoardDrives() {
        fs::create_directories(c() / "WC30");
        std::ofstream(c() / "WC30" / "board.dat") << "board data\r\n";
        std::ofstream(c() / "exclude.lst").flush();
    }
};

// ---- Signals whose default action ends a process ------------------------------------------------

TEST(SignalEnds, EverySignalThatWouldEndTheProgramEndsItInOrder) {
    // A fault's signal sent by another process (SIGSEGV, SIGTRAP) is such an end too.
    for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGRTMIN + 3, SIGSEGV, SIGTRAP}) {
        SCOPED_TRACE(strsignal(signal));
        const BoardDrives drives;
        auto term = atConfirmation(drives);
        ASSERT_TRUE(fs::exists(drives.c() / "WC30" / "test.tmp"));
        ::kill(term->pid(), signal);
        EXPECT_EQ(term->waitForExit(kScreenWait), 128 + signal) << term->screenDump();
        EXPECT_TRUE(term->ttyCookedWithEcho());
        EXPECT_TRUE(scratchFilesIn(drives.c() / "WC30").empty())
            << testing::PrintToString(scratchFilesIn(drives.c() / "WC30"));
    }
}

// While ARJ runs the signal is passed on to it, and the job closes its log entry.
TEST(SignalEnds, ASignalWhileArjRunsStopsItAndClosesTheLogEntry) {
    const BoardDrives drives;
    auto term = atConfirmation(drives, {.env = {{"FAKE_ARJ_SLEEP_MS", "20000"}}});
    term->sendKeys("y");
    ASSERT_TRUE(term->waitFor([&] { return !archiverCalls(drives).empty(); }, kScreenWait));
    ::kill(term->pid(), SIGUSR1);
    EXPECT_EQ(term->waitForExit(kScreenWait), 128 + SIGUSR1) << term->screenDump();
    const TextLines log = readCrLfLines(drives.c() / "WC30" / "backup.log");
    ASSERT_GE(log.lines.size(), 4u);
    // The entry says what ended the job, and what became of the set on the target (there was none).
    EXPECT_EQ(log.lines[log.lines.size() - 7], "Backup operation was ended by SIGUSR1 before ARJ finished.");
    EXPECT_EQ(log.lines[log.lines.size() - 5], "ARJ was stopped; the backup is not complete.");
    EXPECT_EQ(log.lines[log.lines.size() - 4], "No set was on A:\\ before, and none was made.");
    EXPECT_EQ(log.lines.back(), kLogRule);
    EXPECT_TRUE(scratchFilesIn(drives.c() / "WC30").empty());
}

// A file-size limit makes a write fail; it is a full disk to the job, not a death by SIGXFSZ.
TEST(SignalEnds, AFileSizeLimitIsAFailedWriteNotADeath) {
    const BoardDrives drives;
    std::ofstream(drives.c() / "WC30" / "backup.log", std::ios::binary) << std::string(600, 'x') << "\r\n";
    auto term = atConfirmation(drives, {.launcher = {"/bin/sh", "-c", "ulimit -f 1; exec \"$0\" \"$@\""}});
    term->sendKeys("y");
    const std::string message = "Disk full and/or disk write error.";
    ASSERT_TRUE(term->waitForRowText(12, message, kScreenWait)) << term->screenDump();
    term->sendKeys(keys::Enter);
    EXPECT_EQ(term->waitForExit(kScreenWait), 4);
    EXPECT_TRUE(term->ttyCookedWithEcho());
    EXPECT_EQ(archiverCalls(drives).size(), 0u);
    EXPECT_TRUE(scratchFilesIn(drives.c() / "WC30").empty());
}

// ---- A killed program's ARJ keeps the job's places locked ----------------------------------------

// The first child of a process, from /proc; -1 when it has none.
pid_t childOf(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

TEST(JobLock, AKilledProgramsArjHoldsTheLockUntilItEnds) {
    const BoardDrives drives;
    // A shell holds the terminal, as a login shell does, so that the program's death hangs up no one.
    auto first = atConfirmation(
        drives, {.launcher = {"/bin/sh", "-c", "\"$0\" \"$@\"; sleep 60"}, .env = {{"FAKE_ARJ_SLEEP_MS", "6000"}}});
    first->sendKeys("y");
    ASSERT_TRUE(first->waitFor([&] { return !archiverCalls(drives).empty(); }, kScreenWait));
    const pid_t program = childOf(first->pid());
    ASSERT_GT(program, 0);
    ::kill(program, SIGKILL);
    // Its ARJ runs on; a second job on the same root is turned away while it does.
    auto second = atConfirmation(drives);
    second->sendKeys("y");
    ASSERT_TRUE(second->waitForText("Another job is running on C:\\WC30, hit a key to end.", kScreenWait))
        << second->screenDump();
    second->sendKeys("x");
    EXPECT_EQ(second->waitForExit(kScreenWait), 8);
    EXPECT_EQ(archiverCalls(drives).size(), 1u);
}

// ---- The exit status -------------------------------------------------------------------------------

TEST(ExitStatus, EachEndHasItsOwnStatus) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int fakeExitCode;
        std::string keys;  // typed once the first screen shows
        const char* last;  // text on the screen before the final key
        int status;
    } cases[] = {
        {"E at the menu", {}, 0, " e", "Thank you for using", 0},
        {"ARJ's success", {"C:\\WC30", "A", "1440"}, 0, "y", "Operation successfully completed", 0},
        {"ARJ's warning", {"C:\\WC30", "A", "1440"}, 1, "y", "Operation canceled", 1},
        {"ARJ's fatal error", {"C:\\WC30", "A", "1440"}, 3, "y", "FATAL error encountered!", 3},
        {"ARJ's disk full", {"C:\\WC30", "A", "1440"}, 6, "y", "Disk full and/or disk write error.", 4},
        {"ARJ's bad command", {"C:\\WC30", "A", "1440"}, 7, "y", "Invalid command line parameters.", 5},
        {"ARJ's no memory", {"C:\\WC30", "A", "1440"}, 11, "y", "Not enough memory for operation.", 6},
        {"a missing root directory", {"C:\\NOPE", "A", "1440"}, 0, "", "You've entered an INVALID directory", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardDrives drives;
        auto term = startProgram(drives, {.args = c.args, .fakeExitCode = c.fakeExitCode});
        ASSERT_TRUE(term->waitFor(
            [&] {
                return term->screenText().find("[ ]") != std::string::npos ||
                       term->screenText().find("INVALID") != std::string::npos ||
                       term->screenText().find("Press any key") != std::string::npos;
            },
            kScreenWait))
            << term->screenDump();
        term->sendKeys(c.keys);
        ASSERT_TRUE(term->waitForText(c.last, kScreenWait)) << term->screenDump();
        if (c.status != 0 || std::string(c.name) != "E at the menu") term->sendKeys(keys::Enter);
        EXPECT_EQ(term->waitForExit(kScreenWait), c.status) << term->screenDump();
    }
}

// ---- Why a job failed ----------------------------------------------------------------------------

// The interpreter's own messages reach the terminal as COMMAND.COM's would: below the hand-over
// screen, where ARJ's output goes, and up into the scrollback with it.
TEST(InterpreterMessages, StandBelowTheHandOverScreenAndStayInTheScrollback) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"an unmapped target drive", {"C:\\WC30", "Q", "1440"}, "Invalid drive specification"},
        {"a drive letter that is no letter", {"C:\\WC30", "1", "1440"}, "Invalid drive specification"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardDrives drives;
        auto term = atConfirmation(drives, {.args = c.args});
        term->sendKeys("y");
        ASSERT_TRUE(term->waitForText("FATAL error encountered!", kScreenWait)) << term->screenDump();
        bool scrolled = false;
        for (const std::string& line : term->scrolledOff()) scrolled = scrolled || line.rfind(c.message, 0) == 0;
        EXPECT_TRUE(scrolled) << "not in the scrollback: " << c.message;
        term->sendKeys(keys::Enter);
        EXPECT_EQ(term->waitForExit(kScreenWait), 3);
    }
}

// ---- A start from a directory that is gone ----------------------------------------------------------

// A working directory removed since is outside every drive: the start is C:\, as for any start
// outside the drives.
TEST(StartDirectory, AWorkingDirectoryThatIsGoneStartsAtTheTopOfC) {
    const BoardDrives drives;
    auto term = startProgram(
        drives, {.launcher = {"/bin/sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$@\""}});
    ASSERT_TRUE(term->waitForText("Press any key to continue", kScreenWait)) << term->screenDump();
    term->sendKeys(" ");
    ASSERT_TRUE(term->waitForText("Root Directory Set At: C:\\", kScreenWait)) << term->screenDump();
    term->sendKeys("e");
    EXPECT_EQ(term->waitForExit(kScreenWait), 0) << term->screenDump();
}

// ---- The tree's owner racing the job from a process of their own ---------------------------------

// Another user who owns the root directory and swaps, the instant they appear, the job's batch file
// for one of theirs and its word file for one that says ALLOK. Runs until killed.
class OwnerRacer {
public:
    OwnerRacer(const fs::path& tree, uid_t uid) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        const int watch = ::inotify_init1(0);
        if (watch < 0 || ::inotify_add_watch(watch, tree.c_str(), IN_CLOSE_WRITE | IN_CREATE) < 0) ::_exit(1);
        const std::string theirs = "@ECHO ALLOK > TEMP.$$$\r\n@ECHO ran > OWNERRAN.TXT\r\n";
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0) continue;
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                const std::string name = event->len ? event->name : "";
                if (name == "tempwork.bat") swap(tree, name, theirs);
                if (name == "temp.$$$") swap(tree, name, "ALLOK \r\n");
            }
        }
    }
    ~OwnerRacer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    static void swap(const fs::path& tree, const std::string& name, const std::string& bytes) {
        const fs::path mine = tree / ("." + name + ".owner");
        const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) return;
        [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
        ::rename(mine.c_str(), (tree / name).c_str());
    }

    pid_t pid_ = -1;
};

TEST(OwnerRace, TheTreesOwnerNeverStearsAJobSomeoneElseRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the job as one user and the racer as another";
    const uid_t owner = 65534;  // nobody
    int falseSuccesses = 0, ownersBatches = 0;
    for (int run = 0; run < 10; ++run) {
        const BoardDrives drives;
        const fs::path tree = drives.c() / "WC30";
        fs::permissions(drives.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(drives.c(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        ASSERT_EQ(::chown(tree.c_str(), owner, owner), 0);
        const OwnerRacer racer(tree, owner);
        auto term = atConfirmation(drives, {.fakeExitCode = 2});
        term->sendKeys("y");
        ASSERT_TRUE(term->waitFor([&] { return completionShown(*term); }, kScreenWait)) << term->screenDump();
        falseSuccesses += term->screenText().find("successfully") != std::string::npos;
        ownersBatches += fs::exists(tree / "ownerran.txt");
        term->sendKeys(keys::Enter);
        EXPECT_EQ(term->waitForExit(kScreenWait), 3) << term->screenDump();
    }
    EXPECT_EQ(falseSuccesses, 0) << "ARJ failed, yet the job reported a success";
    EXPECT_EQ(ownersBatches, 0) << "the owner's batch file ran instead of the job's";
}

}  // namespace
