#pragma once
// End-to-end harness: runs a program in a pseudo-terminal and keeps a libvterm model of what the
// user would see, so tests can type keys and read cells (glyphs and PC colours) back.
//
// Single-threaded: the pseudo-terminal is read only inside the wait functions (and pump), so a test
// looks at a consistent screen between calls. Every wait is bounded. Rows and columns are 1-based,
// as on the console.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// What xterm sends for keys, with the cursor and keypad keys in application mode (which full-screen
// programs switch on).
namespace keys {
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Tab = "\t";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view CtrlC = "\x03";
inline constexpr std::string_view Up = "\x1bOA";
inline constexpr std::string_view Down = "\x1bOB";
inline constexpr std::string_view Right = "\x1bOC";
inline constexpr std::string_view Left = "\x1bOD";
inline constexpr std::string_view Home = "\x1bOH";
inline constexpr std::string_view End = "\x1bOF";
inline constexpr std::string_view Ins = "\x1b[2~";
inline constexpr std::string_view Del = "\x1b[3~";
inline constexpr std::string_view PgUp = "\x1b[5~";
inline constexpr std::string_view PgDn = "\x1b[6~";
inline constexpr std::string_view Keypad5 = "\x1bOE";
inline constexpr std::string_view F1 = "\x1bOP";
inline constexpr std::string_view F2 = "\x1bOQ";
inline constexpr std::string_view F3 = "\x1bOR";
inline constexpr std::string_view F4 = "\x1bOS";
inline constexpr std::string_view F5 = "\x1b[15~";
inline constexpr std::string_view F6 = "\x1b[17~";
inline constexpr std::string_view F7 = "\x1b[18~";
inline constexpr std::string_view F8 = "\x1b[19~";
inline constexpr std::string_view F9 = "\x1b[20~";
inline constexpr std::string_view F10 = "\x1b[21~";
inline constexpr std::string_view F11 = "\x1b[23~";
inline constexpr std::string_view F12 = "\x1b[24~";
inline constexpr std::string_view ShiftF1 = "\x1b[1;2P";
inline constexpr std::string_view CtrlF1 = "\x1b[1;5P";
inline constexpr std::string_view AltF1 = "\x1b[1;3P";
inline constexpr std::string_view CtrlLeft = "\x1b[1;5D";
// Alt with a character: ESC and the character, as xterm sends it with metaSendsEscape.
inline std::string alt(char c) { return std::string("\x1b") + c; }
}  // namespace keys

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH (of the child's environment) when it has no '/'
    // Changes to the child's environment: a value sets, nullopt removes. The child starts from this
    // process's environment with TERM=xterm-256color and LANG=C.UTF-8 as the only locale setting.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string cwd;  // empty: this process's directory
    int rows = 25;
    int columns = 80;
    // The terminal reads each byte as one ISO 8859-1 character, as a terminal set up for a Latin-1
    // (or ASCII) locale does, instead of reading UTF-8.
    bool latin1 = false;
};

struct CursorInfo {
    int row = 1;
    int column = 1;
    bool visible = true;
    bool blinking = true;
    enum class Shape { Block, Underline, Bar } shape = Shape::Block;
};

// The colours and blink the terminal would draw the next glyph in, as PC colour numbers.
struct PenInfo {
    int foreground = 7;
    int background = 0;
    bool blink = false;
};

class VtermHarness {
public:
    explicit VtermHarness(const SpawnOptions& options);  // throws std::runtime_error when it cannot start
    ~VtermHarness();                                     // kills the child (and its process group)
    VtermHarness(const VtermHarness&) = delete;
    VtermHarness& operator=(const VtermHarness&) = delete;

    // Exactly the bytes a terminal would send for typed keys.
    void sendKeys(std::string_view bytes);
    // Changes the terminal's size; the child gets SIGWINCH.
    void resize(int rows, int columns);

    // Reads what the child wrote for up to `wait` (less when something arrives), answering the
    // terminal's queries. Returns whether anything arrived.
    bool pump(Millis wait = 0ms);
    // Pumps until the condition holds; false when `timeout` passes first.
    bool waitFor(const std::function<bool()>& condition, Millis timeout);
    bool waitForText(std::string_view utf8, Millis timeout);  // anywhere on the screen
    bool waitForRowText(int row, std::string_view utf8, Millis timeout);
    bool waitForCell(int row, int column, char32_t glyph, std::optional<int> pcAttr, Millis timeout);
    // Pumps until nothing has arrived for `quiet`; false when output went on until `timeout`.
    bool waitForQuiet(Millis quiet, Millis timeout);
    // The exit status once the child has ended (128 + n for a child killed by signal n), or nullopt
    // when it is still running after `timeout`.
    std::optional<int> waitForExit(Millis timeout);

    // The screen. Text is UTF-8; a cell that was never written reads as a space.
    std::string rowText(int row) const;
    std::string screenText() const;  // all rows, each followed by '\n'
    char32_t glyph(int row, int column) const;
    // PC colour numbers of a cell: 0-15 foreground, 0-7 background (-1 for a terminal colour with no
    // PC equivalent). The terminal's default colours count as light grey on black; an 8-colour
    // bold foreground counts as bright; reverse video swaps the two.
    int pcForeground(int row, int column) const;
    int pcBackground(int row, int column) const;
    bool blink(int row, int column) const;
    bool bold(int row, int column) const;
    bool reverse(int row, int column) const;
    // The PC attribute byte the cell shows (background * 16 + foreground, +128 blinking), -1 when a
    // colour cannot be mapped.
    int pcAttr(int row, int column) const;
    CursorInfo cursor() const;
    PenInfo pen() const;
    bool altScreen() const { return altScreen_; }
    int bells() const { return bells_; }
    const std::vector<std::string>& scrolledOff() const { return scrollback_; }  // lines pushed off the top
    const std::string& output() const { return output_; }                        // every byte received
    std::size_t reads() const { return reads_; }  // the reads that brought them: a pty splits large writes

    // The pseudo-terminal's line discipline as the child left it: canonical input with echo is how a
    // shell expects its terminal back.
    bool ttyCookedWithEcho() const;
    // ... and the rest a program that reads lines needs: Enter as a line end (icrnl) and Ctrl+C and
    // Ctrl+Z as signals (isig).
    bool ttyReadsLines() const;

    pid_t pid() const { return pid_; }
    bool running() const { return !status_.has_value(); }
    // User plus system CPU time of the running child, from /proc; the last value read once it has ended.
    double cpuTimeSeconds();

    // The screen with row numbers, the cursor and the child's state, for failure messages.
    std::string screenDump() const;

private:
    void reap(bool block);
    void feed(const char* bytes, std::size_t length);
    void flushReplies();

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    int rows_ = 25, columns_ = 80;
    bool latin1_ = false;
    bool cursorVisible_ = true, cursorBlink_ = true, altScreen_ = false;
    int cursorShape_ = 1;
    int bells_ = 0;
    std::size_t reads_ = 0;
    double lastCpu_ = 0;
    std::string output_;
    std::string replies_;
    std::vector<std::string> scrollback_;

    friend struct HarnessCallbacks;
};

}  // namespace e2e
