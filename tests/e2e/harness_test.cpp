// The harness itself, the terminal backend through a real pseudo-terminal, and the program's start.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/terminal_backend.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "tests/e2e/vterm_harness.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Generous: a slow machine, a sanitizer build.
constexpr Millis kWait = 10s;

// ---------------------------------------------------------------------------------------------
// The backend probe: this test program run again with TALLOWCAP_BACKEND_PROBE=1 in the harness's
// terminal. It shows a known grid through TerminalBackend and reacts to keys, so the tests below
// can see what a user would see. It runs before the test framework starts and never returns.

constexpr int kKeyRow = 20;

// Rows and columns count from 1, as on the PC screen. The text must fit in what is left of its
// row, since the column just counts up. Each char is stored as a character code, not as UTF-8.
void put(console::State& s, int row, int column, std::string_view text, std::uint8_t attr) {
    for (char c : text) s.cells[console::cellIndex(row, column++)] = {static_cast<std::uint8_t>(c), attr};
}

// The layout is a contract with the tests, which work out the same positions again: move a block
// here and their row and column sums must move too. Code 176, for example, lands in row 3 + 176 /
// 64 = 5, column 1 + 176 % 64 = 49.
void paintProbe(console::State& s) {
    put(s, 1, 1, "PROBE READY", 0x1F);
    for (int code = 0; code < 256; ++code)  // every character, 64 to a row, rows 3-6
        s.cells[console::cellIndex(3 + code / 64, 1 + code % 64)] = {static_cast<std::uint8_t>(code), 0x07};
    for (int background = 0; background < 8; ++background)  // every attribute, rows 8-15
        for (int foreground = 0; foreground < 16; ++foreground) {
            // The background sits in bits 4-6 and the foreground in bits 0-3. Blue (1) behind red
            // (4) makes 0x14 in row 9, column 5, the cell that several tests look at to see that
            // the frame survived.
            const auto attr = static_cast<std::uint8_t>(background * 16 + foreground);
            s.cells[console::cellIndex(8 + background, 1 + foreground)] = {'X', attr};
            // The same 16 colours again from column 21, with bit 7 set for blinking. A letter
            // other than X tells the two blocks apart in a screen dump.
            s.cells[console::cellIndex(8 + background, 21 + foreground)] = {'B',
                                                                            static_cast<std::uint8_t>(attr | 0x80)};
        }
}

// Each way out that catches an end or a quit calls shutdown() by hand first, because std::_Exit
// runs no destructors and no exit handlers.
[[noreturn]] void runBackendProbe() {
    // Takes the character set from the environment; without this call a C program stays in the "C"
    // locale.
    std::setlocale(LC_ALL, "");
    dos::setUpSignals();
    std::string why;
    // Asked before the backend exists, so a refusal leaves the terminal as it was. The refusal
    // test looks for both the reason on stderr and the status 2.
    if (!console::terminalUsable(why)) {
        std::fprintf(stderr, "probe: %s\n", why.c_str());
        std::_Exit(2);
    }
    console::TerminalBackend terminal;
    console::State s;
    paintProbe(s);
    s.row = 22, s.column = 5, s.shapeStart = 6, s.shapeStop = 7;
    int count = 0;
    // The branches below mostly just change s. What they changed is shown when the next pass hands
    // s to readKey(), so a branch needs no drawing call of its own.
    for (;;) {
        std::string key;
        try {
            key = terminal.readKey(s, 1000);
        } catch (const dos::ProgramEnd& end) {
            // An ending signal, or a way out of the wait for a larger terminal: as the program ends.
            terminal.shutdown(s);
            // Dying of the signal itself, with its default action back in place, lets the parent
            // see a killed child: SIGTERM is reported as 128 + 15 = 143. An end without a signal
            // goes straight to its own status.
            if (end.signal != 0) {
                dos::defaultSignal(end.signal);
                raise(end.signal);
            }
            std::_Exit(end.status);
        }
        // A wait that ended without a key. It must not reach the counting branch, or the count
        // would run ahead of the keys the test has sent.
        if (key.empty()) continue;
        // Commands are compared as whole keys, so Alt+Q, which arrives as the two bytes 00 10, is
        // shown like other keys and does not quit. The command letters themselves are not counted.
        if (key == "q") {
            terminal.shutdown(s);
            std::_Exit(0);
        } else if (key == "b") {
            s.shapeStart = 0, s.row = 23, s.column = 10;
        } else if (key == "h") {
            s.cursorVisible = false;
        } else if (key == "e") {
            s.row = 22, s.column = 80, s.pending = true;  // as after a glyph written in column 80
        } else if (key == "x") {
            // No shutdown() on this path: abort() raises SIGABRT outside the try block, so
            // restoring the terminal is left to what was set up before.
            std::abort();  // the crash path
        } else if (key == "t") {
            terminal.tone(440, 50);
            // Written after tone() has returned, so a test that sees this text knows the tone is
            // over.
            put(s, 24, 1, "TONE DONE", 0x07);
        } else if (key == "s") {
            // The cursor is moved first because the outside program's output starts where the
            // console's cursor stands, here the free row 18.
            s.row = 18, s.column = 1;
            terminal.suspend(s);
            // The shell's read keeps the outside program alive until Enter, which gives the test
            // time to inspect the screen and the terminal's modes in between.
            [[maybe_unused]] int status = std::system("printf 'OUTSIDE PROGRAM '; read answer");
            terminal.resume();
            put(s, 24, 1, "RESUMED", 0x07);
        } else if (key == "r") {
            put(s, 25, 1, "ROW 25", 0x07);
        } else if (key == "p") {
            put(s, 24, 1, "PAUSING", 0x07);
            terminal.pause(s, 60000);  // returns when a key is waiting, which stays waiting
            // The trailing space wipes the G of "PAUSING", which is one letter longer.
            put(s, 24, 1, "PAUSED ", 0x07);
        } else {
            // The count at both ends: a row's changes are sent left to right, so once the
            // second count is there, the whole row is.
            const std::string number = std::to_string(++count);
            std::string shown = "KEY " + number + ":";
            // Unsigned, so that a byte above 7F prints as two digits: 82 stays "82" and is not
            // widened to FFFFFF82, which would not fit the four chars of hex.
            for (unsigned char byte : key) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", byte);
                shown += hex;
            }
            shown += " #" + number;
            // Padding wipes what a longer line left behind, and puts a space after the second
            // count. A first F1 gives "KEY 1: 00 3B #1" and then blanks.
            shown.resize(40, ' ');
            put(s, kKeyRow, 1, shown, 0x07);
        }
    }
}

// Initialised before main() runs, which is what puts the probe ahead of the test framework. The
// variable's presence alone decides; its value is not looked at.
const bool kProbeChecked = [] {
    if (std::getenv("TALLOWCAP_BACKEND_PROBE")) runBackendProbe();
    return true;
}();

SpawnOptions probeOptions() {
    SpawnOptions options;
    // The link is resolved here, in the test process. A shell started in between would find itself
    // behind /proc/self/exe.
    options.argv = {fs::read_symlink("/proc/self/exe").string()};
    options.env = {{"TALLOWCAP_BACKEND_PROBE", "1"}};
    return options;
}

// ---------------------------------------------------------------------------------------------

TEST(Harness, ShowsTextColoursAndBlinkThatAProgramWrites) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c",
                    "printf '\\033[31;44mRED\\033[0m plain \\033[1;32mBRIGHT\\033[0m \\033[5mBL\\033[0m %s'"
                    " \"$TERM $LANG $(stty size)\""};
    VtermHarness term(options);
    ASSERT_EQ(term.waitForExit(kWait), 0) << term.screenDump();
    // Also pins the harness's defaults: the terminal type, a UTF-8 locale, and a window of 25 rows
    // by 80 columns, in the order stty prints them.
    const std::string expected = "RED plain BRIGHT BL xterm-256color C.UTF-8 25 80";
    // One character more than the text is compared, so that a width of 80 is not confused with a
    // longer number such as 800.
    EXPECT_EQ(term.rowText(1).substr(0, expected.size() + 1), expected + " ") << term.screenDump();
    // ANSI and the PC number colours differently: red is 1 in the sequence 31 but 4 on the PC, and
    // blue is 4 in 44 but 1 on the PC.
    EXPECT_EQ(term.pcAttr(1, 1), 1 * 16 + 4);  // red on blue, in PC numbers
    EXPECT_EQ(term.pcAttr(1, 5), 0x07);        // the default colours
    EXPECT_EQ(term.pcForeground(1, 11), 10);   // bold green counts as light green
    EXPECT_EQ(term.pcAttr(1, 18), 0x87);       // blinking
    EXPECT_EQ(term.glyph(1, 3), U'D');
}

TEST(Harness, TypedKeysReachTheProgram) {
    SpawnOptions options;
    options.argv = {"sh", "-c", "read line; echo \"got:$line\"; stty size"};
    VtermHarness term(options);
    // The shell is held in read until Enter, so the new size is in place before stty reports it.
    term.resize(30, 100);
    term.sendKeys("hello");
    term.sendKeys(keys::Enter);
    ASSERT_EQ(term.waitForExit(kWait), 0) << term.screenDump();
    EXPECT_NE(term.screenText().find("got:hello"), std::string::npos) << term.screenDump();
    EXPECT_NE(term.screenText().find("30 100"), std::string::npos) << term.screenDump();
}

TEST(Harness, ReportsAKilledChildAndItsCpuTime) {
    SpawnOptions options;
    // With exec, sleep takes over the shell's process, so the signal sent to term.pid() below hits
    // sleep itself.
    options.argv = {"sh", "-c", "echo started; exec sleep 60"};
    VtermHarness term(options);
    ASSERT_TRUE(term.waitForText("started", kWait));
    EXPECT_GE(term.cpuTimeSeconds(), 0.0);
    // A wait of zero just asks: no value means that the child is still running.
    EXPECT_FALSE(term.waitForExit(0ms).has_value());
    kill(term.pid(), SIGTERM);
    EXPECT_EQ(term.waitForExit(kWait), 128 + SIGTERM);
}

// ---------------------------------------------------------------------------------------------

class TerminalBackendTest : public testing::Test {
protected:
    // The probe was already started when the member term was constructed. A failed ASSERT here
    // keeps the test body from running on a half-drawn screen.
    void SetUp() override {
        ASSERT_TRUE(term.waitForText("PROBE READY", kWait)) << term.screenDump();
        ASSERT_TRUE(term.waitForQuiet(100ms, kWait));  // the whole first frame is there
    }

    // Sends a key and returns the bytes the probe received for it, as hex ("00 3B").
    std::string keyCodes(std::string_view bytes) {
        const std::string before = term.rowText(kKeyRow);
        term.sendKeys(bytes);
        // Counts in step with the probe's own counter, so the answer to an earlier key cannot pass
        // for this one. The bytes must not be one of the probe's command letters. If a key goes
        // missing, this count stays ahead and the later calls fail too.
        const std::string number = std::to_string(++keysSent);
        const std::string counter = "KEY " + number + ":", end = " #" + number + " ";
        if (!term.waitFor(
                [&] {
                    const std::string row = term.rowText(kKeyRow);
                    return row.rfind(counter, 0) == 0 && row.find(end) != std::string::npos;
                },
                kWait))
            return "(none) " + before;
        const std::string row = term.rowText(kKeyRow);
        // For "KEY 1: 00 3B #1" the counter is 6 characters long, so from is 7; " #1 " is found at
        // 12, and the 5 characters between are "00 3B".
        const std::size_t from = counter.size() + 1, to = row.find(end);
        return to > from ? row.substr(from, to - from) : std::string();
    }

    // The exit comes first: the terminal's modes are judged once the program can no longer change
    // them.
    void expectCookedAfterExit(int status) {
        EXPECT_EQ(term.waitForExit(kWait), status) << term.screenDump();
        EXPECT_TRUE(term.ttyCookedWithEcho());
        EXPECT_FALSE(term.altScreen());
        EXPECT_TRUE(term.cursor().visible);
    }

    // Each test gets a fixture of its own, hence a new probe whose count starts at 0 together with
    // keysSent.
    VtermHarness term{probeOptions()};
    int keysSent = 0;
};

TEST_F(TerminalBackendTest, DrawsEveryCharacterAsThePcDrawsIt) {
    for (int code = 0; code < 256; ++code) {
        const char32_t expected = console::cp437ToUnicode(static_cast<std::uint8_t>(code));
        EXPECT_EQ(static_cast<std::uint32_t>(term.glyph(3 + code / 64, 1 + code % 64)),
                  static_cast<std::uint32_t>(expected))
            << "code " << code << "\n"
            << term.screenDump();
    }
}

TEST_F(TerminalBackendTest, ShowsEveryAttributeInPcColours) {
    for (int background = 0; background < 8; ++background)
        for (int foreground = 0; foreground < 16; ++foreground) {
            const int attr = background * 16 + foreground;
            EXPECT_EQ(term.pcAttr(8 + background, 1 + foreground), attr) << "attribute " << attr;
            EXPECT_EQ(term.pcAttr(8 + background, 21 + foreground), attr | 0x80) << "blinking " << attr;
        }
    EXPECT_EQ(term.pcAttr(1, 1), 0x1F);
}

TEST(TerminalBackend, RefusesWhatIsNotAUsableTerminal) {
    const struct {
        const char* shell;
        const char* term;
        const char* reason;
    } cases[] = {
        {"exec \"$0\" </dev/null", "xterm-256color", "standard input is not a terminal"},
        {"exec \"$0\" >/dev/null", "xterm-256color", "standard output is not a terminal"},
        {"exec \"$0\"", "dumb", "cannot place the cursor"},
        {"exec \"$0\"", "no-such-terminal", "is unknown here"},
    };
    for (const auto& c : cases) {
        SpawnOptions options = probeOptions();
        // After sh -c and its script, the next argument becomes $0, so exec "$0" runs the probe
        // under the redirections. The new list is built from the old argv[0] before it replaces
        // argv.
        options.argv = {"/bin/sh", "-c", c.shell, options.argv[0]};
        options.env.push_back({"TERM", c.term});
        VtermHarness term(options);
        EXPECT_EQ(term.waitForExit(kWait), 2) << c.reason << "\n" << term.screenDump();
        EXPECT_NE(term.screenText().find(c.reason), std::string::npos) << term.screenDump();
        EXPECT_TRUE(term.ttyCookedWithEcho());
    }
}

TEST(TerminalBackend, EightColourTerminalShowsBrightColoursAsBold) {
    SpawnOptions options = probeOptions();
    // The expected numbers are the same as with 256 colours, because the harness reads bold as the
    // bright half: bold red, 4 + 8, counts as 12.
    options.env.push_back({"TERM", "xterm"});
    VtermHarness term(options);
    ASSERT_TRUE(term.waitForText("PROBE READY", kWait)) << term.screenDump();
    ASSERT_TRUE(term.waitForQuiet(100ms, kWait));
    for (int background = 0; background < 8; ++background)
        for (int foreground = 0; foreground < 16; ++foreground) {
            const int attr = background * 16 + foreground;
            EXPECT_EQ(term.pcAttr(8 + background, 1 + foreground), attr) << "attribute " << attr;
            EXPECT_EQ(term.pcAttr(8 + background, 21 + foreground), attr | 0x80) << "blinking " << attr;
        }
}

TEST_F(TerminalBackendTest, KeysArriveAsPcKeyboardCodes) {
    const struct {
        std::string bytes;
        const char* codes;
    } cases[] = {
        {"a", "61"},
        {"A", "41"},
        {std::string(keys::Enter), "0D"},
        {std::string(keys::Tab), "09"},
        {std::string(keys::Backspace), "08"},
        {std::string(keys::CtrlC), "03"},
        {"\xc3\xa9", "82"},  // é typed on a UTF-8 terminal
        {std::string(keys::F1), "00 3B"},
        {std::string(keys::F10), "00 44"},
        {std::string(keys::F11), "00 85"},
        {std::string(keys::F12), "00 86"},
        {std::string(keys::ShiftF1), "00 54"},
        {std::string(keys::CtrlF1), "00 5E"},
        {std::string(keys::AltF1), "00 68"},
        {std::string(keys::Home), "00 47"},
        {std::string(keys::Up), "00 48"},
        {"\x1b[A", "00 48"},  // Up in normal cursor-key mode
        {std::string(keys::PgUp), "00 49"},
        {std::string(keys::Left), "00 4B"},
        {std::string(keys::Keypad5), "00 4C"},
        {std::string(keys::Right), "00 4D"},
        {std::string(keys::End), "00 4F"},
        {std::string(keys::Down), "00 50"},
        {std::string(keys::PgDn), "00 51"},
        {std::string(keys::Ins), "00 52"},
        {std::string(keys::Del), "00 53"},
        {std::string(keys::CtrlLeft), "00 73"},
        {keys::alt('q'), "00 10"},
        {keys::alt('M'), "00 32"},
        {keys::alt('1'), "00 78"},
        {std::string(keys::Esc), "1B"},  // alone: Esc once the short wait has passed
    };
    // All the cases go to one probe in turn. Keys without a character arrive as 00 and a scan
    // code.
    for (const auto& c : cases) EXPECT_EQ(keyCodes(c.bytes), c.codes) << "for the bytes of " << c.codes;
}

TEST_F(TerminalBackendTest, CursorStandsWhereTheConsoleSaysInItsShape) {
    CursorInfo c = term.cursor();
    EXPECT_EQ(c.row, 22);
    EXPECT_EQ(c.column, 5);
    EXPECT_TRUE(c.visible);
    EXPECT_EQ(c.shape, CursorInfo::Shape::Underline);

    term.sendKeys("b");
    ASSERT_TRUE(term.waitFor([&] { return term.cursor().row == 23; }, kWait)) << term.screenDump();
    // The row may change before the shape does, so the output must settle before the shape is
    // read.
    term.waitForQuiet(100ms, kWait);
    c = term.cursor();
    EXPECT_EQ(c.column, 10);
    EXPECT_EQ(c.shape, CursorInfo::Shape::Block);

    term.sendKeys("e");
    EXPECT_TRUE(term.waitFor([&] { return term.cursor().row == 22 && term.cursor().column == 80; }, kWait))
        << "a cursor pending past column 80 shows in column 80";

    term.sendKeys("h");
    EXPECT_TRUE(term.waitFor([&] { return !term.cursor().visible; }, kWait));
}

TEST_F(TerminalBackendTest, WaitsWithoutSpinning) {
    term.waitForQuiet(200ms, kWait);
    const double before = term.cpuTimeSeconds();
    // Keeps the harness reading while the probe has nothing to do but repeat its timed wait for a
    // key.
    term.pump(2s);
    // A busy loop would burn the whole two seconds.
    EXPECT_LT(term.cpuTimeSeconds() - before, 0.5);
    EXPECT_EQ(keyCodes("z"), "7A");  // and a key is still handled at once
}

TEST_F(TerminalBackendTest, PauseEndsWhenAKeyIsWaitingAndLeavesItWaiting) {
    term.sendKeys("p");
    ASSERT_TRUE(term.waitForRowText(24, "PAUSING", kWait));
    term.sendKeys(keys::F1);
    ASSERT_TRUE(term.waitForRowText(24, "PAUSED", kWait)) << term.screenDump();
    // F1 was sent without keyCodes(), so the count is moved on by hand to match the probe's.
    ++keysSent;
    EXPECT_TRUE(term.waitForRowText(kKeyRow, "KEY 1: 00 3B #1", kWait)) << term.screenDump();
}

TEST_F(TerminalBackendTest, TooSmallATerminalAsksForRoomThenRepaints) {
    term.resize(20, 60);
    ASSERT_TRUE(term.waitForText("Please enlarge the terminal to at least 80 x 24", kWait)) << term.screenDump();
    // Zero wait: the request for room must have replaced the frame already.
    EXPECT_EQ(term.waitForText("PROBE READY", 0ms), false);
    term.resize(25, 80);
    ASSERT_TRUE(term.waitForText("PROBE READY", kWait)) << term.screenDump();
    // The last cell of the attribute block, background 7 and foreground 15, shows that the repaint
    // got that far.
    EXPECT_TRUE(term.waitFor([&] { return term.pcAttr(15, 16) == 0x7F; }, kWait)) << term.screenDump();
    EXPECT_EQ(term.rowText(1).find("enlarge"), std::string::npos);
}

// 80x24 is enough while row 25 shows nothing; once it shows something, it takes 80x25.
TEST_F(TerminalBackendTest, RowTwentyFiveIsAskedForOnlyWhenItShowsSomething) {
    term.resize(24, 80);
    term.waitForQuiet(200ms, kWait);
    EXPECT_TRUE(term.waitForText("PROBE READY", kWait)) << term.screenDump();
    EXPECT_EQ(term.screenText().find("enlarge"), std::string::npos) << term.screenDump();
    EXPECT_EQ(keyCodes("a"), "61");

    term.sendKeys("r");  // writes on row 25
    ASSERT_TRUE(term.waitForText("Please enlarge the terminal to at least 80 x 25 (it is 80 x 24 now)", kWait))
        << term.screenDump();
    term.resize(25, 80);
    ASSERT_TRUE(term.waitForRowText(25, "ROW 25", kWait)) << term.screenDump();
    EXPECT_TRUE(term.waitForText("PROBE READY", kWait)) << term.screenDump();
}

TEST_F(TerminalBackendTest, HandsTheTerminalOverAndTakesItBack) {
    term.sendKeys("s");
    // The other program talks on the normal screen, below the frame, from the console's cursor,
    // in light grey on black, with a terminal that echoes and edits lines.
    ASSERT_TRUE(term.waitForRowText(18, "OUTSIDE PROGRAM", kWait)) << term.screenDump();
    // The wait above accepts the text anywhere in the row; this pins it to column 1.
    EXPECT_EQ(term.rowText(18).find("OUTSIDE PROGRAM"), 0u) << term.screenDump();
    EXPECT_EQ(term.pcAttr(18, 1), 0x07);
    EXPECT_FALSE(term.altScreen());
    EXPECT_EQ(term.rowText(1).substr(0, 11), "PROBE READY");
    EXPECT_EQ(term.pcAttr(9, 5), 0x14);
    EXPECT_TRUE(term.ttyCookedWithEcho());
    // No Enter yet: the letters can show only because the terminal itself echoes them.
    term.sendKeys("yes");
    EXPECT_TRUE(term.waitForRowText(18, "OUTSIDE PROGRAM yes", kWait)) << term.screenDump();
    term.sendKeys(keys::Enter);

    ASSERT_TRUE(term.waitForRowText(24, "RESUMED", kWait)) << term.screenDump();
    EXPECT_EQ(term.rowText(18).find("OUTSIDE"), std::string::npos) << "the whole grid is repainted";
    EXPECT_EQ(term.pcAttr(9, 5), 0x14);
    EXPECT_EQ(keyCodes(keys::F1), "00 3B");  // keys are raw again
}

TEST_F(TerminalBackendTest, ToneTakesItsTimeAndRingsTheBellOffTheConsole) {
    term.sendKeys("t");
    ASSERT_TRUE(term.waitForRowText(24, "TONE DONE", kWait)) << term.screenDump();
    EXPECT_EQ(term.bells(), 1);
}

TEST_F(TerminalBackendTest, ShutdownLeavesTheFrameAndTheShellBelowIt) {
    term.sendKeys("q");
    expectCookedAfterExit(0);
    EXPECT_EQ(term.rowText(1).substr(0, 11), "PROBE READY") << term.screenDump();
    EXPECT_EQ(term.pcAttr(9, 5), 0x14);
    EXPECT_EQ(term.cursor().row, 23) << term.screenDump();  // the line after the console's cursor
    EXPECT_EQ(term.cursor().column, 1);
}

TEST_F(TerminalBackendTest, TerminationSignalRestoresTheTerminal) {
    // Takes the long way round: readKey() throws ProgramEnd, the probe shuts the terminal down,
    // then raises the signal again on itself.
    kill(term.pid(), SIGTERM);
    expectCookedAfterExit(128 + SIGTERM);
}

TEST_F(TerminalBackendTest, CrashRestoresTheTerminal) {
    term.sendKeys("x");
    expectCookedAfterExit(128 + SIGABRT);
}

// ---------------------------------------------------------------------------------------------
// The program itself, started for an unattended backup.

TEST(Program, StartsOnTheTerminalAndRestoresIt) {
    const std::string binary = testsupport::programPath().string();
    const std::string fakeArj = testsupport::fakeArchiverDir().string();
    TempDir root, target;
    fs::create_directory(root / "wc30");
    std::ofstream(root / "wc30" / "board.dat") << "data\n";
    // Creates an empty file in the directory the program is started in.
    std::ofstream(root / "exclude.lst");

    SpawnOptions options;
    options.argv = {binary, "C:\\WC30", "A", "1440"};
    options.cwd = root.path().string();
    // Drives C and A are mapped to two temporary directories, and the fake archiver's directory
    // leads PATH so that it is found before any installed one.
    options.env = {{"TALLOWCAP_DRIVES", "C=" + root.path().string() + ",A=" + target.path().string()},
                   {"PATH", fakeArj + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}};
    VtermHarness term(options);

    // Start-up reaches the unattended confirmation: decline, then leave through the menu's exit.
    ASSERT_TRUE(term.waitFor([&] { return term.screenText().find("Ok to continue?") != std::string::npos; }, kWait))
        << term.screenDump();
    // Each answer is sent once its prompt is on the screen, so no key can land in an earlier
    // prompt.
    term.sendKeys("N");
    ASSERT_TRUE(
        term.waitFor([&] { return term.screenText().find("Please enter your option:") != std::string::npos; }, kWait))
        << term.screenDump();
    term.sendKeys("E");
    const auto status = term.waitForExit(kWait);
    // The status is empty if the program has not ended in time, so this must hold before it is
    // dereferenced.
    ASSERT_TRUE(status) << term.screenDump();
    EXPECT_EQ(*status, 0) << term.screenDump();
    EXPECT_TRUE(term.ttyCookedWithEcho());
    EXPECT_FALSE(term.altScreen());
}

}  // namespace
