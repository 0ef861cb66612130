// The real program as real terminals treat it: windows smaller than the console, keys the PC
// keyboard does not have, and a stop and continue under a shell's job control while ARJ asks for
// the next volume.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// ---------------------------------------------------------------------------------------------
// A shell's job control, as small as it can be: this test program run again with
// TALLOWCAP_JOB_SHELL=1 in the harness's terminal. It runs its arguments as a job in a process
// group of its own in the foreground; when the job stops it takes the terminal back and says
// "[stopped]", and on SIGUSR1 (the test's "fg") it gives the job its modes and the terminal again
// and continues it. It ends with the job's status.

[[noreturn]] void runJobShell(char** argv) {
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        for (int s : {SIGTTOU, SIGTTIN, SIGTSTP}) signal(s, SIG_DFL);
        sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
        execv(argv[0], argv);
        _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            _exit(126);
        }
        if (WIFSTOPPED(status)) {
            struct termios jobModes {};
            tcgetattr(STDIN_FILENO, &jobModes);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            const char said[] = "\r\n[stopped]\r\n";
            [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, said, sizeof said - 1);
            int signal = 0;
            sigwait(&usr1, &signal);
            tcsetattr(STDIN_FILENO, TCSADRAIN, &jobModes);
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
            continue;
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

const bool kShellChecked = [] {
    if (std::getenv("TALLOWCAP_JOB_SHELL")) {
        // The job's arguments were handed over in the environment, one a line.
        std::vector<std::string> args;
        std::istringstream lines(std::getenv("TALLOWCAP_JOB_ARGS") ? std::getenv("TALLOWCAP_JOB_ARGS") : "");
        for (std::string line; std::getline(lines, line);) args.push_back(line);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        runJobShell(argv.data());
    }
    return true;
}();

// ---------------------------------------------------------------------------------------------

class RealTerminal : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(drives.c() / "WC30");
        std::ofstream(drives.c() / "WC30" / "board.dat") << "board data\r\n";
        std::ofstream(drives.c() / "exclude.lst").flush();
    }

    SpawnOptions options(int rows = 25, int columns = 80) const {
        SpawnOptions o;
        o.argv = {programPath().string()};
        o.cwd = drives.root().string();
        o.env = {{"TALLOWCAP_DRIVES", drives.map()}};
        o.rows = rows;
        o.columns = columns;
        return o;
    }

    Drives drives;
};

std::size_t count(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// xterm's window-size requests (CSI 8 ; rows ; columns t) among the bytes.
std::size_t resizeRequests(const std::string& bytes) {
    static const std::regex request("\x1b\\[8;[0-9]+;[0-9]+t");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), request), std::sregex_iterator()));
}

// Too small a window (less than 80x24: no screen shows anything on row 25): the request names both
// sizes and fits the width; the xterm window-size
// request goes out once and the old size comes back at the end; Ctrl+C, Esc and Q end the wait with
// status 0, the terminal restored and nothing written.
TEST_F(RealTerminal, ATooSmallStartAsksForRoomAndEndsInOrderOnQEscOrCtrlC) {
    const struct {
        int rows, columns;
        std::string key;
        const char* what;
    } cases[] = {
        {24, 79, "q", "79x24, Q"},
        {23, 80, "\x1b", "80x23, Esc"},
        {10, 40, "\x03", "40x10, Ctrl+C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VtermHarness term(options(c.rows, c.columns));
        const std::string sizes = std::to_string(c.columns) + " x " + std::to_string(c.rows);
        ASSERT_TRUE(term.waitFor(
            [&] {
                std::string joined;
                for (int row = 1; row <= c.rows; ++row) {
                    std::string text = term.rowText(row);
                    while (!text.empty() && text.back() == ' ') text.pop_back();
                    if (!text.empty()) joined += (joined.empty() ? "" : " ") + text;
                }
                return joined.find("80 x 24") != std::string::npos && joined.find(sizes) != std::string::npos &&
                       joined.find("press Q to quit") != std::string::npos;
            },
            kScreenWait))
            << term.screenDump();
        EXPECT_EQ(count(term.output(), "\x1b[8;25;80t"), 1u) << "xterm is asked once for 80x25";
        term.sendKeys("x");  // any other key is dropped
        term.waitForQuiet(100ms, kScreenWait);
        EXPECT_TRUE(term.running());
        term.sendKeys(c.key);
        EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
        EXPECT_TRUE(term.ttyReadsLines());
        EXPECT_TRUE(term.cursor().visible);
        EXPECT_EQ(term.screenText().find("enlarge"), std::string::npos) << "the request is gone";
        // No screen was shown, so none is left as words: the credits screen's never reach the terminal.
        EXPECT_EQ(term.output().find("Copyright"), std::string::npos) << term.screenDump();
        EXPECT_EQ(term.screenText().find_first_not_of(" \n"), std::string::npos) << term.screenDump();
        const std::string back = "\x1b[8;" + std::to_string(c.rows) + ";" + std::to_string(c.columns) + "t";
        EXPECT_NE(term.output().find(back), std::string::npos) << "the old size is given back";
        EXPECT_TRUE(findNoCase(drives.c() / "WC30", "BACKUP.LOG").empty());
        EXPECT_TRUE(scratchFilesIn(drives.c()).empty());
    }
}

// 80x24, the size most terminals open at: no screen shows anything on row 25, so the program runs
// without asking, and a job's outcome stays on the terminal when the program ends.
TEST_F(RealTerminal, AnEightyByTwentyFourWindowRunsAJobWithoutAsking) {
    auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"}, .rows = 24, .columns = 80});
    ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Ok to continue? ["));
    term->waitForQuiet(100ms, kScreenWait);
    term->sendKeys("y");
    const JobOutcome job = finishJob(*term);
    ASSERT_TRUE(job.completed) << term->screenDump();
    ASSERT_TRUE(term->waitForRowText(12, "Operation successfully completed with no errors.", kScreenWait))
        << term->screenDump();
    term->sendKeys(keys::Enter);
    EXPECT_EQ(term->waitForExit(kScreenWait), 0) << term->screenDump();
    EXPECT_NE(term->rowText(12).find("Operation successfully completed with no errors."), std::string::npos)
        << term->screenDump();
    EXPECT_EQ(term->output().find("enlarge"), std::string::npos);
    EXPECT_EQ(resizeRequests(term->output()), 0u);
    EXPECT_TRUE(term->ttyReadsLines());
}

// The window shrinks below the console while ARJ runs: the completion screen cannot show, and Q
// leaves the wait; what the screen says stays on the terminal as lines, so the outcome is not lost.
TEST_F(RealTerminal, AJobsOutcomeOutlivesAWindowTooSmallToShowIt) {
    auto term = startProgram(drives, {.args = {"C:\\WC30", "A", "1440"}, .fakeWaitsForEnter = true});
    ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Ok to continue? ["));
    term->waitForQuiet(100ms, kScreenWait);
    term->sendKeys("y");
    ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Stand-in archiver: press Enter"));
    term->resize(20, 60);
    term->sendKeys(keys::Enter);
    ASSERT_NO_FATAL_FAILURE(expectScreen(*term, "Please enlarge the terminal"));
    term->sendKeys("q");
    EXPECT_EQ(term->waitForExit(kScreenWait), 0) << term->screenDump();
    const std::string shown = term->screenText();
    EXPECT_NE(shown.find("Wildcat! backup/restore operation is now completed"), std::string::npos)
        << term->screenDump();
    EXPECT_NE(shown.find("Operation successfully completed with no errors."), std::string::npos) << term->screenDump();
    EXPECT_EQ(shown.find("enlarge"), std::string::npos) << "the request is gone";
    EXPECT_TRUE(term->ttyReadsLines());
}

// Insert mode's block cursor, through each terminal's own capability: the cursor style (Ss) where
// terminfo has one, the very visible cursor (cvvis) where it has only that, nothing where it has
// neither (rxvt, vt100). The bytes for Ins are exactly those: the field itself does not change.
TEST_F(RealTerminal, InsertModesCursorUsesTheTerminalsOwnCapability) {
    const struct {
        const char* term;
        std::string sent;
    } cases[] = {
        {"xterm-256color", "\x1b[1 q"},
        {"tmux-256color", "\x1b[1 q"},
        {"screen", "\x1b[34l"},
        {"linux", "\x1b[?25h\x1b[?8c"},
        {"rxvt", ""},
        {"vt100", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        SpawnOptions o = options();
        o.env.push_back({"TERM", c.term});
        VtermHarness term(o);
        ASSERT_TRUE(term.waitForText("Press any key to continue", kScreenWait)) << term.screenDump();
        term.sendKeys(" ");
        ASSERT_TRUE(term.waitForText("Please enter your option: [", kScreenWait)) << term.screenDump();
        term.sendKeys("p");
        ASSERT_TRUE(term.waitFor([&] { return pathField(term) == "C:\\"; }, kScreenWait)) << term.screenDump();
        term.waitForQuiet(200ms, kScreenWait);
        const std::size_t before = term.output().size();
        term.sendKeys(keys::Ins);
        term.waitForQuiet(300ms, kScreenWait);
        EXPECT_EQ(testing::PrintToString(term.output().substr(before)), testing::PrintToString(c.sent));
        term.sendKeys(keys::Esc);
        ASSERT_TRUE(term.waitForText("Please enter your option: [", kScreenWait)) << term.screenDump();
        term.sendKeys("e");
        EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
    }
}

// Which way the lines and the shade go out: the terminal's line-drawing set (one byte each, between
// smacs and rmacs) or UTF-8 (three bytes each). In UTF-8, the line-drawing set only where the entry
// does not say UTF-8 lines are better (U8: tmux, screen, the Linux console) and NCURSES_NO_UTF8_ACS
// does not ask for them; in other locales always.
TEST_F(RealTerminal, LinesGoThroughTheLineDrawingSetWhereThatDrawsThemWell) {
    const struct {
        const char* term;
        const char* lang;
        const char* noUtf8Acs;  // nullptr: unset
        std::string smacs;
        bool lineDrawing;
    } cases[] = {
        {"xterm-256color", "C.UTF-8", nullptr, "\x1b(0", true}, {"xterm-256color", "C.UTF-8", "1", "\x1b(0", false},
        {"xterm-256color", "C.UTF-8", "0", "\x1b(0", true},     {"tmux-256color", "C.UTF-8", nullptr, "\x0e", false},
        {"screen", "C.UTF-8", nullptr, "\x0e", false},          {"linux", "C.UTF-8", nullptr, "\x0e", false},
        {"tmux-256color", "C", nullptr, "\x0e", true},          {"linux", "C", nullptr, "\x0e", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.lang + " " + (c.noUtf8Acs ? c.noUtf8Acs : "-"));
        SpawnOptions o = options();
        o.env.push_back({"TERM", c.term});
        o.env.push_back({"LANG", c.lang});
        o.env.push_back({"NCURSES_NO_UTF8_ACS", c.noUtf8Acs ? std::optional<std::string>(c.noUtf8Acs) : std::nullopt});
        o.latin1 = std::string_view(c.lang) == "C";
        VtermHarness term(o);
        ASSERT_TRUE(term.waitForText("Press any key to continue", kScreenWait)) << term.screenDump();
        EXPECT_EQ(term.glyph(1, 1), U'▒') << term.screenDump();
        const std::string& bytes = term.output();
        EXPECT_EQ(bytes.find(c.smacs) != std::string::npos, c.lineDrawing);
        EXPECT_EQ(bytes.find("\xe2\x96\x92") != std::string::npos, !c.lineDrawing) << "the shade in UTF-8";
        term.sendKeys("q");
        term.sendKeys("e");
        EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
    }
}

TEST_F(RealTerminal, OnlyTheXtermFamilyIsAskedToResize) {
    SpawnOptions o = options(24, 79);
    o.env.push_back({"TERM", "tmux-256color"});
    VtermHarness term(o);
    ASSERT_TRUE(term.waitForText("Please enlarge the terminal", kScreenWait)) << term.screenDump();
    term.sendKeys("Q");
    EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
    EXPECT_EQ(resizeRequests(term.output()), 0u);
}

// Keys the PC has no code for never act as Esc or leak their letters into a prompt.
TEST_F(RealTerminal, UnknownSequencesAltWithPunctuationAndTheKeypad) {
    VtermHarness term(options());
    ASSERT_TRUE(term.waitForText("Press any key to continue", kScreenWait)) << term.screenDump();
    term.sendKeys(" ");
    ASSERT_TRUE(term.waitForText("Please enter your option: [", kScreenWait)) << term.screenDump();
    term.waitForQuiet(100ms, kScreenWait);

    // Ctrl+Alt+F1 ends in "P", the menu's path option: the whole sequence is one unknown key.
    term.sendKeys("\x1b[1;7P");
    term.waitForQuiet(300ms, kScreenWait);
    EXPECT_NE(term.screenText().find("Please enter your option: [ ]"), std::string::npos) << term.screenDump();

    term.sendKeys("p");
    ASSERT_TRUE(term.waitFor([&] { return pathField(term) == "C:\\" && term.cursor().visible; }, kScreenWait))
        << term.screenDump();
    term.sendKeys(keys::End);
    // Alt+Backspace and Alt+Enter are extended keys the editor refuses: tones, nothing else.
    const int bells = term.bells();
    term.sendKeys("\x1b\x7f");
    term.sendKeys("\x1b\r");
    ASSERT_TRUE(term.waitFor([&] { return term.bells() >= bells + 6; }, kScreenWait)) << term.screenDump();
    EXPECT_EQ(pathField(term), "C:\\") << "still editing: " << term.screenDump();
    // The keypad in application mode types what the PC keypad types with Num Lock on (15 keys: as
    // many as the keyboard buffer holds, sent once both refusals have been taken from it).
    for (const char* key : {"\x1bOp", "\x1bOq", "\x1bOr", "\x1bOs", "\x1bOt", "\x1bOu", "\x1bOv", "\x1bOw", "\x1bOx",
                            "\x1bOy", "\x1bOn", "\x1bOm", "\x1bOk", "\x1bOj", "\x1bOo"})
        term.sendKeys(key);
    EXPECT_TRUE(term.waitFor([&] { return pathField(term) == "C:\\0123456789.-+*/"; }, kScreenWait))
        << term.screenDump();
    term.sendKeys(keys::Esc);
    ASSERT_TRUE(term.waitForText("Root Directory Set At: C:\\WC30", kScreenWait)) << term.screenDump();
    term.sendKeys("e");
    EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
}

// What the screen showed before the program started is scrolled into the scrollback, not
// cleared; at the end the last frame stays on the same screen, with no other screen to leave.
TEST_F(RealTerminal, WhatTheScreenShowedBeforeGoesIntoTheScrollback) {
    SpawnOptions o = options();
    o.argv = {"/bin/sh", "-c", "echo 'the shell said this'; exec \"$0\"", programPath().string()};
    VtermHarness term(o);
    ASSERT_TRUE(term.waitForText("Press any key to continue", kScreenWait)) << term.screenDump();
    const auto& lost = term.scrolledOff();
    EXPECT_NE(std::find(lost.begin(), lost.end(), "the shell said this"), lost.end()) << testing::PrintToString(lost);
    EXPECT_EQ(term.screenText().find("the shell said this"), std::string::npos);
    term.sendKeys(" ");
    ASSERT_TRUE(term.waitForText("Please enter your option: [", kScreenWait)) << term.screenDump();
    term.sendKeys("e");
    EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
    EXPECT_NE(term.rowText(12).find("Thank you for using another fine product"), std::string::npos)
        << term.screenDump();
    EXPECT_FALSE(term.altScreen());
    EXPECT_EQ(term.output().find("\x1b[?1049"), std::string::npos) << "no alternate screen, entered or left";
}

// The job shell's one job: the program.
pid_t jobOf(pid_t shell) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t job = 0;
    children >> job;
    return job;
}

SpawnOptions underJobShell(SpawnOptions o, const std::string& args) {
    o.argv = {fs::read_symlink("/proc/self/exe").string()};
    o.env.push_back({"TALLOWCAP_JOB_SHELL", "1"});
    o.env.push_back({"TALLOWCAP_JOB_ARGS", programPath().string() + "\n" + args});
    return o;
}

// A stop at one of the system's own prompts (Ctrl+Z is a key there, so it comes from kill) leaves
// full-screen mode for the shell, and fg brings the screen back whole, with keys raw again. The
// normal screen is never swapped for another, so nothing has to leave an alternate screen.
TEST_F(RealTerminal, AStopAtAPromptLeavesForTheShellAndComesBackWhole) {
    VtermHarness term(underJobShell(options(), ""));
    ASSERT_TRUE(term.waitForText("Press any key to continue", kScreenWait)) << term.screenDump();
    term.sendKeys(" ");
    ASSERT_TRUE(term.waitForText("Please enter your option: [", kScreenWait)) << term.screenDump();
    term.waitForQuiet(100ms, kScreenWait);
    const pid_t program = jobOf(term.pid());
    ASSERT_GT(program, 0);

    kill(program, SIGTSTP);
    ASSERT_TRUE(term.waitForText("[stopped]", kScreenWait)) << term.screenDump();
    EXPECT_TRUE(term.ttyReadsLines());
    EXPECT_TRUE(term.cursor().visible);
    EXPECT_EQ(term.cursor().row, 25) << "the shell talks below the frame";
    EXPECT_EQ(lastBracketedPaste(term.output()), 'l') << "the shell gets plain pastes";

    kill(term.pid(), SIGUSR1);  // fg
    ASSERT_TRUE(term.waitFor(
        [&] {
            return term.screenText().find("[stopped]") == std::string::npos &&
                   term.screenText().find("Please enter your option: [ ]") != std::string::npos &&
                   term.rowText(6).find("Root Directory Set At: C:\\") != std::string::npos;
        },
        kScreenWait))
        << term.screenDump();
    EXPECT_FALSE(term.ttyCookedWithEcho()) << "keys are raw again";
    EXPECT_EQ(lastBracketedPaste(term.output()), 'h');
    term.sendKeys("e");
    EXPECT_EQ(term.waitForExit(kScreenWait), 0) << term.screenDump();
    EXPECT_TRUE(term.ttyReadsLines());
    EXPECT_EQ(lastBracketedPaste(term.output()), 'l');
    EXPECT_EQ(term.output().find("\x1b[?1049"), std::string::npos);
}

// Ctrl+Z and fg at ARJ's volume question: the front end stops and continues with ARJ and takes
// nothing back, so the terminal still reads lines for ARJ and Enter answers it.
TEST_F(RealTerminal, CtrlZAndFgAtTheArchiversQuestionLeaveTheTerminalToIt) {
    if (!realArchiverAvailable()) GTEST_SKIP() << "arj is not on PATH";
    makeTree(drives.c() / "WC30", {.files = 20, .binaryBytes = 500000, .seed = 11});
    SpawnOptions o = underJobShell(options(), "C:\\WC30\nA\n360\n");
    o.env.push_back({"PATH", plainPath()});
    VtermHarness term(o);
    ASSERT_TRUE(term.waitForText("Ok to continue? [", kScreenWait)) << term.screenDump();
    term.waitForQuiet(100ms, kScreenWait);
    term.sendKeys("y");
    ASSERT_TRUE(
        term.waitFor([&] { return term.output().find("OK to process next volume") != std::string::npos; }, kJobWait))
        << term.screenDump();
    term.waitForQuiet(300ms, kScreenWait);
    const std::size_t asked = term.output().size();

    term.sendKeys("\x1a");  // Ctrl+Z: the line discipline stops the whole job, ARJ and the front end
    ASSERT_TRUE(term.waitForText("[stopped]", kScreenWait)) << term.screenDump();
    kill(term.pid(), SIGUSR1);  // fg
    term.waitForQuiet(500ms, kScreenWait);
    EXPECT_TRUE(term.ttyReadsLines()) << "icanon, echo, icrnl and isig, as ARJ reads its answer";
    const std::string since = term.output().substr(asked);
    EXPECT_EQ(since.find("\x1b[H"), std::string::npos) << "nothing repainted over ARJ's question";
    EXPECT_EQ(since.find("\x1b[?25l"), std::string::npos) << "the cursor stays shown";

    term.sendKeys("y");
    term.sendKeys(keys::Enter);
    const JobOutcome rest = finishJob(term);
    ASSERT_TRUE(rest.completed) << term.screenDump();
    EXPECT_TRUE(term.waitForRowText(12, "Operation successfully completed with no errors.", kScreenWait))
        << term.screenDump();
    term.sendKeys(keys::Enter);
    EXPECT_EQ(term.waitForExit(kJobWait), 0) << term.screenDump();
    EXPECT_TRUE(term.ttyReadsLines());
    std::size_t volumes = 0;
    for (const auto& entry : fs::directory_iterator(drives.a())) volumes += entry.path().stem() == "backup";
    EXPECT_GE(volumes, 2u);
}

}  // namespace
