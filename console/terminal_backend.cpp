#include "console/terminal_backend.h"

#include <langinfo.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>

#include "console/cp437.h"
#include "console/terminal_keys.h"

// Functions, not macros: curses' move(), clear() and timeout() would capture C++ member calls.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>  // tputs, setupterm
#undef tone        // a capability-name macro of term.h; the name is Backend's

namespace console {
namespace {

// ---------------------------------------------------------------------------------------------
// Restoring the terminal from a signal. Only async-signal-safe work happens there: the bytes that
// leave curses mode are prepared beforehand, and the shell's terminal modes were saved at start.

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction g_previous[NSIG];
bool g_installed[NSIG];
std::atomic<bool> g_needsRestore{false};
char g_restoreBytes[512];
std::size_t g_restoreLength = 0;
struct termios g_shellModes;
bool g_haveShellModes = false;

void restoreFromSignal() {
    if (!g_needsRestore.exchange(false)) return;
    std::size_t done = 0;
    while (done < g_restoreLength) {
        ssize_t n = ::write(STDOUT_FILENO, g_restoreBytes + done, g_restoreLength - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (g_haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_shellModes);
}

void onEndingSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    restoreFromSignal();
    // Whatever handled the signal before us (the default: end the program) now acts on it. A fault
    // raised by the processor comes back by itself when the faulting instruction runs again.
    sigaction(signal, &g_previous[signal], nullptr);
    g_installed[signal] = false;
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    if (!(fault && info != nullptr && info->si_code > 0)) raise(signal);
    errno = savedErrno;
}

void installSignalHandlers() {
    for (int signal : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN && !(current.sa_flags & SA_SIGINFO)) continue;  // nohup and the like
        struct sigaction ours {};
        ours.sa_sigaction = onEndingSignal;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        if (sigaction(signal, &ours, &g_previous[signal]) == 0) g_installed[signal] = true;
    }
}

void removeSignalHandlers() {
    for (int signal : kEndingSignals) {
        if (!g_installed[signal]) continue;
        sigaction(signal, &g_previous[signal], nullptr);
        g_installed[signal] = false;
    }
}

// ---------------------------------------------------------------------------------------------

void writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string capability(const char* name) {
    const char* text = tigetstr(name);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return {};
    return text;
}

// tputs honours padding; it writes through a callback, which collects into this string.
std::string* g_capSink = nullptr;
int collectByte(int byte) {
    g_capSink->push_back(static_cast<char>(byte));
    return byte;
}
void appendCapability(std::string& out, const std::string& text) {
    if (text.empty()) return;
    g_capSink = &out;
    tputs(text.c_str(), 1, collectByte);
    g_capSink = nullptr;
}
template <typename... Args>
void appendCapability(std::string& out, const std::string& text, Args... args) {
    if (text.empty()) return;
    const char* expanded = tiparm(text.c_str(), static_cast<int>(args)...);
    if (expanded) appendCapability(out, std::string(expanded));
}

// PC colour numbers have blue in bit 0 and red in bit 2; terminal (ANSI) numbers the other way.
int terminalColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8); }

// The glyphs and box characters need a UTF-8 character type; the program sets the locale from the
// environment, and a terminal that was given none still gets UTF-8 rather than question marks.
void ensureUtf8Characters() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void sleepFor(double milliseconds) {
    if (milliseconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
}

constexpr std::uint32_t kUnknownCell = 0xFFFFFFFFu;  // no Cell encodes to this: forces a repaint
constexpr int kEscapeDelayMs = 25;
enum class CursorShape { Unknown, Block, Line };

}  // namespace

// ---------------------------------------------------------------------------------------------

bool terminalUsable(std::string& why) {
    if (!isatty(STDIN_FILENO)) {
        why = "standard input is not a terminal; run Tallowcap from a terminal.";
        return false;
    }
    if (!isatty(STDOUT_FILENO)) {
        why = "standard output is not a terminal; run Tallowcap from a terminal.";
        return false;
    }
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') {
        why = "TERM is not set; the terminal type is needed to draw the screens.";
        return false;
    }
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        why = std::string("the terminal type '") + type + "' is unknown here.";
        return false;
    }
    const bool addressable = !capability("cup").empty();
    TERMINAL* probe = set_curterm(nullptr);
    del_curterm(probe);
    if (!addressable) {
        why = std::string("the terminal type '") + type + "' cannot place the cursor.";
        return false;
    }
    return true;
}

struct TerminalBackend::Impl {
    SCREEN* screen = nullptr;
    bool active = false;     // curses set up and the terminal not yet restored for good
    bool suspended = false;  // handed over to an external program

    // Terminal capabilities, looked up once.
    std::string styleCursor, resetCursorStyle;  // Ss, Se (DECSCUSR); empty where absent
    std::string sgr0, setForeground, setBackground, bold, blink, reverse, clearAll, cursorTo;
    bool wrapsLate = false;  // xenl: writing the last cell does not scroll
    bool speaker = false;    // a Linux virtual console: KIOCSOUND works

    // Cell rendering tables, built once: glyph, curses attributes and colour pair per byte.
    int colours = 0;  // 16, 8 or 0 (monochrome)
    std::array<wchar_t, 256> glyphs{};
    std::array<attr_t, 256> attributes{};
    std::array<short, 256> pairs{};

    std::array<std::uint32_t, kRows * kColumns> shadow{};
    int shownVisible = -1;
    CursorShape shownShape = CursorShape::Unknown;
    State last;          // the last frame presented, for a restore without a caller's state
    bool drawn = false;

    terminal::KeyDecoder decoder;
    std::deque<std::string> keys;  // decoded PC keys not yet handed out

    void start();
    void setUpColours();
    void buildRestoreBytes();
    void forgetScreen();
    bool tooSmall() const { return LINES < kRows || COLS < kColumns; }
    void waitForRoom();
    void draw(const State& state);
    void present(const State& state);
    enum class Read { Key, Resize, Timeout };
    Read readOnce(int timeoutMs);
    std::string frameForNormalScreen(const State& state) const;
    std::string attributeSequence(std::uint8_t attr) const;
    void leaveCurses(const State& state, bool forProgram);
    void restoreForGood(const State* state);
};

void TerminalBackend::Impl::start() {
    ensureUtf8Characters();
    g_haveShellModes = tcgetattr(STDIN_FILENO, &g_shellModes) == 0;
    // Before curses starts: it installs its own SIGINT and SIGTERM handlers only where none exist.
    installSignalHandlers();
    screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        removeSignalHandlers();
        const char* type = std::getenv("TERM");
        throw std::runtime_error(std::string("cannot use the terminal type '") + (type ? type : "") + "'");
    }
    set_term(screen);
    raw();     // Ctrl+C is a key, not a signal
    nonl();    // Enter arrives as 13
    noecho();
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    set_escdelay(kEscapeDelayMs);

    styleCursor = capability("Ss");
    resetCursorStyle = capability("Se");
    sgr0 = capability("sgr0");
    setForeground = capability("setaf");
    setBackground = capability("setab");
    bold = capability("bold");
    blink = capability("blink");
    reverse = capability("rev");
    clearAll = capability("clear");
    cursorTo = capability("cup");
    wrapsLate = tigetflag("xenl") > 0;
    speaker = ioctl(STDOUT_FILENO, KIOCSOUND, 0) == 0;

    for (const terminal::ExtraSequence& extra : terminal::extraSequences())
        if (key_defined(extra.sequence) == 0) define_key(extra.sequence, extra.cursesKey);
    for (const terminal::NamedKey& named : terminal::extendedKeys()) {
        const std::string sequence = capability(named.capability);
        if (sequence.empty()) continue;
        const int code = key_defined(sequence.c_str());
        if (code > 0) decoder.addFunctionKey(code, std::string(named.pcKey));
    }

    for (int ch = 0; ch < 256; ++ch)
        glyphs[ch] = static_cast<wchar_t>(cp437ToUnicode(static_cast<std::uint8_t>(ch)));
    setUpColours();
    buildRestoreBytes();
    forgetScreen();
    active = true;
    g_needsRestore = true;
}

// Pair numbers are the attribute's colours with the low bits flipped, so that light grey on black,
// the PC's usual colours, is pair 0, which needs no pair of its own.
void TerminalBackend::Impl::setUpColours() {
    if (has_colors() && start_color() == OK) {
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        if (COLORS >= 16 && COLOR_PAIRS >= 128) {
            colours = 16;
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            colours = 8;
        }
    }
    for (int attr = 0; attr < 256; ++attr) {
        const int foreground = attr & 15, background = (attr >> 4) & 7;
        attr_t bits = (attr & 128) ? A_BLINK : A_NORMAL;
        short pair = 0;
        if (colours == 16) {
            pair = static_cast<short>((background * 16 + foreground) ^ 7);
        } else if (colours == 8) {
            pair = static_cast<short>((background * 8 + (foreground & 7)) ^ 7);
            if (foreground & 8) bits |= A_BOLD;
        } else {
            if (background != 0) bits |= A_REVERSE;
            if (foreground & 8) bits |= A_BOLD;
        }
        attributes[attr] = bits;
        pairs[attr] = pair;
        if (pair != 0 && attr < 128)
            init_pair(pair, static_cast<short>(terminalColour(colours == 16 ? foreground : foreground & 7)),
                      static_cast<short>(terminalColour(background)));
    }
}

void TerminalBackend::Impl::buildRestoreBytes() {
    std::string bytes;
    appendCapability(bytes, sgr0);
    appendCapability(bytes, capability("cnorm"));
    appendCapability(bytes, resetCursorStyle);
    appendCapability(bytes, capability("rmkx"));
    appendCapability(bytes, capability("rmcup"));
    bytes += "\r\n";
    g_restoreLength = std::min(bytes.size(), sizeof g_restoreBytes);
    std::memcpy(g_restoreBytes, bytes.data(), g_restoreLength);
}

void TerminalBackend::Impl::forgetScreen() {
    drawn = false;  // the next present draws everything, even an unchanged frame
    shadow.fill(kUnknownCell);
    shownVisible = -1;
    shownShape = CursorShape::Unknown;
    clearok(curscr, TRUE);
}

// A terminal smaller than the console cannot show it: ask for more room and wait, blocked on input,
// until a resize brings it. Keys typed meanwhile are dropped.
void TerminalBackend::Impl::waitForRoom() {
    if (!tooSmall()) return;
    while (tooSmall()) {
        const std::string request = "Please enlarge the terminal to at least 80 x 25 (it is " +
                                    std::to_string(COLS) + " x " + std::to_string(LINES) + " now).";
        werase(stdscr);
        mvwaddnstr(stdscr, 0, 0, request.c_str(), std::max(COLS, 1));
        curs_set(0);
        wrefresh(stdscr);
        wtimeout(stdscr, -1);
        wint_t ch = 0;
        if (wget_wch(stdscr, &ch) == ERR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    werase(stdscr);
    forgetScreen();
}

void TerminalBackend::Impl::draw(const State& state) {
    // A prompt presents on every poll; when nothing changed there is nothing to tell curses.
    if (drawn && state.cells == last.cells && state.row == last.row && state.column == last.column &&
        state.pending == last.pending && state.cursorVisible == last.cursorVisible &&
        state.shapeStart == last.shapeStart && state.shapeStop == last.shapeStop)
        return;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int index = row * kColumns + column;
            const Cell cell = state.cells[index];
            const std::uint32_t key = cell.ch | (static_cast<std::uint32_t>(cell.attr) << 8);
            if (shadow[index] == key) continue;
            shadow[index] = key;
            const wchar_t text[2] = {glyphs[cell.ch], L'\0'};
            cchar_t rendered;
            setcchar(&rendered, text, attributes[cell.attr], pairs[cell.attr], nullptr);
            mvwadd_wch(stdscr, row, column, &rendered);  // the bottom-right cell reports ERR but is drawn
        }
    }
    const int column = state.pending ? kColumns : state.column;
    wmove(stdscr, state.row - 1, column - 1);
    wnoutrefresh(stdscr);

    const int visible = state.cursorVisible ? 1 : 0;
    const CursorShape shape = state.shapeStart <= 1 ? CursorShape::Block : CursorShape::Line;
    bool restyle = shape != shownShape;
    if (visible != shownVisible || (styleCursor.empty() && restyle)) {
        // Without a cursor-style capability, "very visible" is the nearest thing to a block.
        curs_set(visible == 0 ? 0 : (styleCursor.empty() && shape == CursorShape::Block ? 2 : 1));
        shownVisible = visible;
        restyle = true;  // showing the cursor may reset its style (xterm's cnorm stops the blinking)
    }
    doupdate();
    if (restyle && !styleCursor.empty()) {
        std::string bytes;
        appendCapability(bytes, styleCursor, shape == CursorShape::Block ? 1 : 3);  // blinking, as on the PC
        writeAll(bytes);  // doupdate has flushed curses' own output, so this follows it
    }
    shownShape = shape;
    last = state;
    drawn = true;
}

void TerminalBackend::Impl::present(const State& state) {
    if (suspended) {
        suspended = false;
        forgetScreen();
    }
    waitForRoom();
    draw(state);
}

TerminalBackend::Impl::Read TerminalBackend::Impl::readOnce(int timeoutMs) {
    wtimeout(stdscr, std::max(timeoutMs, 0));
    wint_t ch = 0;
    int result = wget_wch(stdscr, &ch);
    if (result == ERR) {
        for (std::string& key : decoder.flush()) keys.push_back(std::move(key));
        return Read::Timeout;
    }
    for (;;) {
        if (result == KEY_CODE_YES && ch == KEY_RESIZE) {
            for (std::string& key : decoder.flush()) keys.push_back(std::move(key));
            werase(stdscr);
            forgetScreen();
            return Read::Resize;
        }
        for (std::string& key : decoder.feed({result == KEY_CODE_YES, static_cast<int>(ch)}))
            keys.push_back(std::move(key));
        if (!decoder.holdingEscape()) return Read::Key;
        // An ESC: Alt+key sends the key right behind it, so only what is already there counts.
        wtimeout(stdscr, 0);
        result = wget_wch(stdscr, &ch);
        if (result == ERR) {
            for (std::string& key : decoder.flush()) keys.push_back(std::move(key));
            return Read::Key;
        }
    }
}

std::string TerminalBackend::Impl::attributeSequence(std::uint8_t attr) const {
    std::string out;
    appendCapability(out, sgr0);
    const int foreground = attr & 15, background = (attr >> 4) & 7;
    if (colours == 16) {
        appendCapability(out, setForeground, terminalColour(foreground));
        appendCapability(out, setBackground, terminalColour(background));
    } else if (colours == 8) {
        appendCapability(out, setForeground, terminalColour(foreground & 7));
        appendCapability(out, setBackground, terminalColour(background));
        if (foreground & 8) appendCapability(out, bold);
    } else {
        if (background != 0) appendCapability(out, reverse);
        if (foreground & 8) appendCapability(out, bold);
    }
    if (attr & 128) appendCapability(out, blink);
    return out;
}

// The frame as plain terminal output, for the normal screen after curses mode has ended.
std::string TerminalBackend::Impl::frameForNormalScreen(const State& state) const {
    const int height = std::min(LINES, kRows), width = std::min(COLS, kColumns);
    std::string out;
    appendCapability(out, sgr0);
    appendCapability(out, clearAll);
    // A row's trailing light-grey-on-black blanks are left as the clear made them: the closing
    // screens are mostly such blanks, and a slow line should not carry them.
    int current = -1;
    for (int row = 0; row < height; ++row) {
        int end = width;
        while (end > 0 && state.cells[row * kColumns + end - 1] == Cell{' ', 0x07}) --end;
        if (end == 0) continue;
        appendCapability(out, cursorTo, row, 0);
        for (int column = 0; column < end; ++column) {
            // Without late wrapping, writing the terminal's very last cell would scroll it.
            if (row == LINES - 1 && column == COLS - 1 && !wrapsLate) break;
            const Cell cell = state.cells[row * kColumns + column];
            if (cell.attr != current) {
                out += attributeSequence(cell.attr);
                current = cell.attr;
            }
            appendUtf8(out, cp437ToUnicode(cell.ch));
        }
    }
    appendCapability(out, sgr0);
    const int row = std::min(state.row, height) - 1;
    const int column = std::min(state.pending ? kColumns : state.column, width) - 1;
    appendCapability(out, cursorTo, row, column);
    return out;
}

void TerminalBackend::Impl::leaveCurses(const State& state, bool forProgram) {
    endwin();  // curses leaves the cursor on the bottom line and may switch to the normal screen
    std::string out = frameForNormalScreen(state);
    appendCapability(out, resetCursorStyle);
    if (forProgram) {
        // The external program writes in light grey on black from the console's cursor on.
        appendCapability(out, setForeground, 7);
        appendCapability(out, setBackground, 0);
    } else {
        out += "\r\n";
    }
    writeAll(out);
}

void TerminalBackend::Impl::restoreForGood(const State* state) {
    if (!active) return;
    if (state) {
        if (!suspended && !tooSmall()) draw(*state);
        if (!suspended) {
            leaveCurses(*state, false);
        } else {
            std::string out = frameForNormalScreen(*state);
            out += "\r\n";
            writeAll(out);
        }
    } else {
        if (!suspended) endwin();
        std::string out;
        appendCapability(out, sgr0);
        appendCapability(out, resetCursorStyle);
        out += "\r\n";
        writeAll(out);
    }
    active = false;
    suspended = false;
    g_needsRestore = false;
    removeSignalHandlers();
}

// ---------------------------------------------------------------------------------------------

TerminalBackend::TerminalBackend() : impl_(std::make_unique<Impl>()) { impl_->start(); }

TerminalBackend::~TerminalBackend() {
    if (impl_->active) impl_->restoreForGood(impl_->drawn ? &impl_->last : nullptr);
}

std::string TerminalBackend::readKey(const State& state, int waitMs) {
    Impl& t = *impl_;
    if (!t.active) return {};
    t.present(state);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    while (t.keys.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const Impl::Read read = t.readOnce(static_cast<int>(std::max<long long>(left.count(), 0)));
        if (read == Impl::Read::Timeout) break;
        if (read == Impl::Read::Resize) t.present(state);
        // A key without a PC meaning was dropped: keep waiting for the rest of the time.
        if (t.keys.empty() && std::chrono::steady_clock::now() >= deadline) break;
    }
    if (t.keys.empty()) return {};
    std::string key = std::move(t.keys.front());
    t.keys.pop_front();
    return key;
}

void TerminalBackend::pause(const State& state, int waitMs) {
    Impl& t = *impl_;
    if (!t.active) return;
    t.present(state);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    while (t.keys.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        const Impl::Read read = t.readOnce(static_cast<int>(left.count()));
        if (read == Impl::Read::Timeout) return;
        if (read == Impl::Read::Resize) t.present(state);
    }
}

void TerminalBackend::beep() {
    if (impl_->active && !impl_->suspended) {
        ::beep();
    } else {
        writeAll("\a");
    }
}

void TerminalBackend::tone(double hertz, double milliseconds) {
    // The PC speaker's range; outside it a tone is a rest of the same length.
    const bool audible = hertz >= 37 && hertz <= 32767;
    if (audible && impl_->speaker) {
        ioctl(STDOUT_FILENO, KIOCSOUND, static_cast<int>(1193180.0 / hertz));
        sleepFor(milliseconds);
        ioctl(STDOUT_FILENO, KIOCSOUND, 0);
        return;
    }
    if (audible) beep();
    sleepFor(milliseconds);
}

void TerminalBackend::suspend(const State& state) {
    Impl& t = *impl_;
    if (!t.active || t.suspended) return;
    if (!t.tooSmall()) t.draw(state);
    t.leaveCurses(state, true);
    t.suspended = true;
}

void TerminalBackend::resume() {
    Impl& t = *impl_;
    if (!t.active || !t.suspended) return;
    t.suspended = false;
    t.forgetScreen();
    doupdate();  // back in curses mode at once, so nothing typed now is echoed
}

void TerminalBackend::shutdown(const State& state) { impl_->restoreForGood(&state); }

std::unique_ptr<Backend> makeTerminalBackend() { return std::make_unique<TerminalBackend>(); }

}  // namespace console
