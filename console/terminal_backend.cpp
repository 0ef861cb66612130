#include "console/terminal_backend.h"

#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "console/terminal_caps.h"
#include "console/terminal_keys.h"
#include "console/terminal_output.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/write_fully.h"

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

// Alt+key and the cursor keys arrive as ESC and more bytes; an ESC with nothing behind it for the
// escape delay (ESCDELAY, as curses reads it, else 100 ms) is the Esc key. A sequence (or a
// character, or a paste) that has begun is collected to its end for as long as a slow link may
// take between two of its bytes, as curses waits: a second, or the escape delay if that is longer.
constexpr auto kSequenceWait = std::chrono::milliseconds(1000);

// ---------------------------------------------------------------------------------------------
// Restoring the terminal from a crash (dos::setFaultHook). Only async-signal-safe work happens
// there: the bytes are prepared beforehand, and the shell's terminal modes were saved at start.

std::atomic<bool> g_needsRestore{false};
char g_restoreBytes[256];
std::size_t g_restoreLength = 0;
struct termios g_shellModes;
bool g_haveShellModes = false;

// What taking the terminal sends (its modes, the scroll into the scrollback) waits here and goes out
// in front of the next write, so that it and the frame after it reach the terminal as one write.
std::string g_queued;

void queueForTerminal(std::string_view bytes) { g_queued += bytes; }

void writeToTerminal(std::string_view bytes) {
    if (g_queued.empty()) {
        dos::writeFully(STDOUT_FILENO, bytes);
        return;
    }
    g_queued += bytes;
    dos::writeFully(STDOUT_FILENO, g_queued);
    g_queued.clear();
}

void restoreFromSignal() {
    if (!g_needsRestore.exchange(false)) return;
    dos::writeFully(STDOUT_FILENO, std::string_view(g_restoreBytes, g_restoreLength));
    if (g_haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_shellModes);
}

void prepareRestoreBytes(const std::string& bytes) {
    g_restoreLength = std::min(bytes.size(), sizeof g_restoreBytes);
    std::memcpy(g_restoreBytes, bytes.data(), g_restoreLength);
}

// The signals of full-screen mode: a stop, a continue and a resize are events of the wait. While
// another program has the terminal they act by default, so the front end stops and continues with
// it and touches nothing.
constexpr int kFullScreenSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kProgramSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH};

// ---------------------------------------------------------------------------------------------

void sleepFor(double milliseconds) {
    if (milliseconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
}

std::string terminalType() {
    const char* type = std::getenv("TERM");
    return type ? type : "";
}

// Keys that end the wait for a larger terminal: the program ends in order.
bool quitsTheWait(const std::string& key) { return key == "\x03" || key == "\x1b" || key == "q" || key == "Q"; }

// The request for a larger terminal, wrapped at blanks to the terminal's width.
std::vector<std::string> wrapped(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        while (static_cast<int>(word.size()) > width) {  // a word longer than the line is cut
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
            word.erase(0, static_cast<std::size_t>(width));
        }
        if (line.empty()) {
            line = word;
        } else if (static_cast<int>(line.size() + 1 + word.size()) <= width) {
            line += " " + word;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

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
    const std::string type = terminalType();
    if (type.empty()) {
        why = "TERM is not set; the terminal type is needed to draw the screens.";
        return false;
    }
    terminal::Capabilities probe;
    return probe.load(type, STDOUT_FILENO, why);
}

struct TerminalBackend::Impl {
    enum class Mode { FullScreen, HandedOver, Ended };
    enum class Until { Key, Room };

    terminal::Capabilities caps;
    terminal::Charset charset;
    std::unique_ptr<terminal::FrameWriter> writer;
    terminal::KeyDecoder decoder;
    Clock::duration escapeWait{}, sequenceWait{};
    Clock::time_point resolveBy{};   // when what the decoder holds (a lone ESC, half a sequence) is resolved
    bool lastKeyPasted = false;      // the key readKey returned last came in a paste
    std::uint64_t lastKeyBurst = 0;  // and the burst of input it came in
    bool frameShown = false;         // a frame has reached the terminal since the program took it
    Mode mode = Mode::Ended;
    int rows = kRows, columns = kColumns;
    bool speaker = false;  // a Linux virtual console: KIOCSOUND works
    // The xterm window-size request is sent once, when the terminal is first too small; the size
    // it had then is given back at the end.
    bool askedForSize = false;
    int originalRows = 0, originalColumns = 0;
    bool requestShown = false;
    int rowsNeeded = kRows - 1;  // by the last frame asked for: 24 unless row 25 shows something

    void start();
    void readSize();
    void readInput();
    bool inputWaiting() const;
    void holdKeys();
    void bell() { writeToTerminal(caps.ringBell.empty() ? "\a" : caps.ringBell); }
    bool tooSmall() const { return rows < rowsNeeded || columns < kColumns; }
    void track(const State& state) { rowsNeeded = terminal::FrameWriter::rowsNeeded(state); }
    void enter();
    // `after` goes in the same write, once the modes are given back.
    void leave(const State* state, bool forProgram, std::string_view after = {});
    void present(const State& state);
    bool wait(const State& state, Until until, std::optional<Clock::time_point> deadline);
    bool takeSignals(const State& state);
    void stopForTheShell(const State& state);
    void showRequest();
    std::string wordsOf(const State& state);
    void prepareCrashRestore();
    void finish(const State* state);
};

void TerminalBackend::Impl::start() {
    std::string why;
    if (!caps.load(terminalType(), STDOUT_FILENO, why)) throw std::runtime_error(why);
    charset = terminal::Charset::ofLocale();
    decoder = terminal::KeyDecoder(charset);
    escapeWait = std::chrono::milliseconds(terminal::escapeDelayMs(std::getenv("ESCDELAY")));
    sequenceWait = std::max<Clock::duration>(kSequenceWait, escapeWait);
    g_haveShellModes = tcgetattr(STDIN_FILENO, &g_shellModes) == 0;
    writer = std::make_unique<terminal::FrameWriter>(caps, charset);
    speaker = ioctl(STDOUT_FILENO, KIOCSOUND, 0) == 0;
    dos::setFaultHook(restoreFromSignal);
    for (int signal : kFullScreenSignals) dos::catchSignal(signal);
    enter();
}

void TerminalBackend::Impl::readSize() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    writer->resize(rows, columns);
}

void TerminalBackend::Impl::prepareCrashRestore() {
    std::string bytes = caps.resetPen + caps.leaveAlternate + caps.showCursor;
    if (writer->styledCursor()) bytes += caps.resetCursorStyle;
    bytes += caps.keypadOff + caps.pasteOff + caps.altKeysBack() + caps.carriageReturn + caps.lineFeed;
    prepareRestoreBytes(bytes);
}

// Full-screen mode: raw keys (Ctrl+C and Ctrl+Z are keys here, not signals), no echo, the keypad
// in application mode, and whatever the screen showed scrolled up into the scrollback: from the
// cursor's row, one line feed less than the screen has rows pushes every line above it off the
// top and leaves the screen blank. Keys typed ahead stay to be read. These bytes go with the next
// frame.
void TerminalBackend::Impl::enter() {
    if (g_haveShellModes) {
        struct termios raw = g_shellModes;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    readSize();
    std::string out = caps.keypadOn + caps.pasteOn + caps.altKeysAsEscape() + caps.carriageReturn;
    for (int i = 1; i < rows; ++i) out += caps.lineFeed;
    queueForTerminal(out);
    mode = Mode::FullScreen;
    requestShown = false;
    prepareCrashRestore();
    g_needsRestore = true;
}

// Leaves full-screen mode: the last frame, the cursor at the console's cursor, the cursor shown in
// the style it had, the keypad, the Alt key and the line discipline as the shell had them. Where
// the window is too small for the frame, the request goes and what the frame says stays instead,
// as lines for the shell: a job's outcome is never lost to the window's size. A window too small
// from the start has shown nothing, and so leaves nothing.
void TerminalBackend::Impl::leave(const State* state, bool forProgram, std::string_view after) {
    std::string out;
    if (state) track(*state);
    if (tooSmall()) {
        out += writer->resetPen() + caps.clearScreen;
        if (state && !forProgram && frameShown) out += wordsOf(*state);
    } else if (state) {
        out += writer->frame(*state);
        // The shell's prompt comes on a fresh line, as after COMMAND.COM: the start of the next row,
        // or a line end on the terminal's last one.
        const int lastRow = std::min(rows, kRows);
        if (forProgram) {
            out += writer->moveCursor(std::min(state->row, lastRow), state->pending ? kColumns : state->column);
        } else if (state->row < lastRow) {
            out += writer->moveCursor(state->row + 1, 1);
        } else {
            out += writer->moveCursor(lastRow, 1) + caps.lineFeed;
        }
    }
    out += writer->resetPen() + writer->normalCharacters();
    if (forProgram) out += writer->setPen(0x07);  // the other program writes light grey on black
    out += writer->showCursor();
    out += caps.keypadOff + caps.pasteOff + caps.altKeysBack();
    out += after;
    writeToTerminal(out);
    if (g_haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_shellModes);
    g_needsRestore = false;
}

// The frame's words, each line wrapped to the window, from its top.
std::string TerminalBackend::Impl::wordsOf(const State& state) {
    std::string out;
    for (const std::string& line : terminal::FrameWriter::wordsOf(state))
        for (const std::string& part : wrapped(line, std::max(columns, 1)))
            out += writer->plainText(part) + caps.carriageReturn + caps.lineFeed;
    return out;
}

void TerminalBackend::Impl::showRequest() {
    std::string out;
    if (!askedForSize && caps.xtermFamily()) {
        // The whole console, keeping a dimension that is larger already.
        out += caps.resizeRequest(std::max(rows, kRows), std::max(columns, kColumns));
        askedForSize = true;
        originalRows = rows, originalColumns = columns;
    }
    const std::string text = "Please enlarge the terminal to at least " + std::to_string(kColumns) + " x " +
                             std::to_string(rowsNeeded) + " (it is " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " now), or press Q to quit.";
    out += writer->resetPen() + caps.hideCursor + caps.clearScreen;
    const std::vector<std::string> lines = wrapped(text, std::max(columns, 1));
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < rows; ++i) {
        out += caps.moveTo(static_cast<int>(i), 0);
        out += lines[i];
    }
    writeToTerminal(out);
    writer->forget();
    requestShown = true;
}

void TerminalBackend::Impl::present(const State& state) {
    if (mode != Mode::FullScreen) return;
    track(state);
    if (tooSmall()) wait(state, Until::Room, std::nullopt);
    const std::string out = writer->frame(state);
    if (!out.empty()) writeToTerminal(out);
    frameShown = true;
}

// A stop at the system's own prompts (SIGTSTP from outside: Ctrl+Z is a key in raw mode) leaves
// full-screen mode for the shell, stops, and comes back whole when continued.
void TerminalBackend::Impl::stopForTheShell(const State& state) {
    leave(&state, false);
    dos::defaultSignal(SIGTSTP);
    raise(SIGTSTP);
    dos::catchSignal(SIGTSTP);
    dos::takeSignal(SIGCONT);
    enter();
}

// True when the terminal shows something unknown afterwards: the frame must be sent whole again.
bool TerminalBackend::Impl::takeSignals(const State& state) {
    dos::checkEndingSignal();
    bool unknown = false;
    if (dos::takeSignal(SIGTSTP)) stopForTheShell(state), unknown = true;
    // Continued after a stop that could not be seen (SIGSTOP): the shell may have changed the
    // modes and the screen, so take the terminal again.
    if (dos::takeSignal(SIGCONT)) enter(), unknown = true;
    if (dos::takeSignal(SIGWINCH)) {
        readSize();
        requestShown = false;
        unknown = true;
    }
    return unknown;
}

// The one wait of the terminal: for a key (until `deadline`, or for good) or for a terminal large
// enough. It blocks on the terminal and on the signals' wake descriptor together, so that it wakes
// only for a key, a signal, the deadline or an ESC that needs resolving. Keys typed meanwhile are
// queued, except while the terminal is too small: then Ctrl+C, Esc and Q end the program in order
// and other keys are dropped.
bool TerminalBackend::Impl::wait(const State& state, Until until, std::optional<Clock::time_point> deadline) {
    bool repaint = false;  // the caller has sent the frame; only a resize, a stop or the request undo that
    for (;;) {
        repaint = takeSignals(state) || repaint;
        if (tooSmall()) {
            if (!requestShown) showRequest();
            repaint = true;
            while (decoder.hasKey()) {
                const bool pasted = decoder.nextIsPasted();
                if (quitsTheWait(decoder.takeKey()) && !pasted) dos::endProgram(0);
            }
        } else if (until == Until::Room) {
            return true;
        } else {
            if (repaint) {
                const std::string out = writer->frame(state);
                if (!out.empty()) writeToTerminal(out);
                repaint = requestShown = false;
                frameShown = true;
            }
            if (decoder.hasKey()) return true;
        }

        const Clock::time_point now = Clock::now();
        const bool held = decoder.pending();
        if (held && now >= resolveBy) {
            // A byte that came just as the time ran out still belongs to what is held.
            if (inputWaiting()) {
                readInput();
            } else {
                decoder.flush();
            }
            continue;
        }
        int timeout = -1;
        const auto millisUntil = [&](Clock::time_point t) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
            return static_cast<int>(std::max<long long>(left, 0));
        };
        const bool timed = deadline && until == Until::Key && !tooSmall();
        if (timed) timeout = millisUntil(*deadline);
        if (held) timeout = timeout < 0 ? millisUntil(resolveBy) : std::min(timeout, millisUntil(resolveBy));

        struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {dos::wakeDescriptor(), POLLIN, 0}};
        const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && (fds[1].revents & POLLIN)) dos::drainWake();
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            readInput();
            continue;
        }
        if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) dos::endProgramBySignal(SIGHUP);
        // What is held stays held for the next wait, which resolves it in its time.
        if (ready == 0 && timed && Clock::now() >= *deadline) return decoder.hasKey();
    }
}

bool TerminalBackend::Impl::inputWaiting() const {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, 0) > 0 && (in.revents & POLLIN);
}

// Takes what the terminal has sent, once the caller knows that something has come: one read takes
// all the tty holds, unless it fills the buffer, so a key costs no second look.
void TerminalBackend::Impl::readInput() {
    for (;;) {
        char bytes[4096];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) {
            decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
            // Each byte that comes gives what is held the whole wait again.
            if (decoder.pending()) resolveBy = Clock::now() + (decoder.holdsLoneEscape() ? escapeWait : sequenceWait);
            if (static_cast<std::size_t>(n) == sizeof bytes && inputWaiting()) continue;
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) dos::endProgramBySignal(SIGHUP);  // the terminal is gone
        return;
    }
}

// While tones play or an animation runs the program takes no keys: what waits is held to the PC's
// keyboard buffer, keys that come on top of it are dropped, and the PC's overflow beep says so.
void TerminalBackend::Impl::holdKeys() {
    if (mode != Mode::FullScreen) return;
    if (inputWaiting()) readInput();
    decoder.holdAtMost(terminal::KeyDecoder::kBufferedKeys);
    if (decoder.takeOverflow()) bell();
}

// ---------------------------------------------------------------------------------------------

TerminalBackend::TerminalBackend() : impl_(std::make_unique<Impl>()) { impl_->start(); }

// Without a shutdown the last frame sent stays as it is: the writer's shadow is the one copy of it.
TerminalBackend::~TerminalBackend() { impl_->finish(nullptr); }

// Keys already waiting are taken without a look at the tty; otherwise the one wait takes what comes.
std::string TerminalBackend::readKey(const State& state, int waitMs) {
    Impl& t = *impl_;
    t.lastKeyPasted = false;
    t.lastKeyBurst = 0;
    if (t.mode != Impl::Mode::FullScreen) return {};
    t.present(state);
    if (!t.decoder.hasKey()) {
        std::optional<Clock::time_point> deadline;
        if (waitMs != kWaitForever) deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
        t.wait(state, Impl::Until::Key, deadline);
    }
    t.lastKeyPasted = t.decoder.nextIsPasted();
    t.lastKeyBurst = t.decoder.nextBurst();
    return t.decoder.takeKey();
}

bool TerminalBackend::lastKeyPasted() const { return impl_->lastKeyPasted; }

std::uint64_t TerminalBackend::lastKeyBurst() const { return impl_->lastKeyBurst; }

void TerminalBackend::pause(const State& state, int waitMs) {
    Impl& t = *impl_;
    if (t.mode != Impl::Mode::FullScreen) return;
    t.present(state);
    if (!t.decoder.hasKey())
        t.wait(state, Impl::Until::Key, Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0)));
    t.holdKeys();
}

void TerminalBackend::beep() { impl_->bell(); }

void TerminalBackend::tone(double hertz, double milliseconds) {
    Impl& t = *impl_;
    t.holdKeys();
    // The PC speaker's range; outside it a tone is a rest of the same length.
    const bool audible = hertz >= 37 && hertz <= 32767;
    if (audible && t.speaker) {
        ioctl(STDOUT_FILENO, KIOCSOUND, static_cast<int>(1193180.0 / hertz));
        sleepFor(milliseconds);
        ioctl(STDOUT_FILENO, KIOCSOUND, 0);
    } else {
        if (audible) beep();
        sleepFor(milliseconds);
    }
    t.holdKeys();
}

void TerminalBackend::suspend(const State& state) {
    Impl& t = *impl_;
    if (t.mode != Impl::Mode::FullScreen) return;
    t.leave(&state, true);
    for (int signal : kProgramSignals) dos::defaultSignal(signal);
    t.mode = Impl::Mode::HandedOver;
}

void TerminalBackend::resume() {
    Impl& t = *impl_;
    if (t.mode != Impl::Mode::HandedOver) return;
    for (int signal : kFullScreenSignals) {
        dos::catchSignal(signal);
        dos::takeSignal(signal);
    }
    t.enter();  // raw again at once, so nothing typed now is echoed; the next frame repaints whole
}

void TerminalBackend::shutdown(const State& state) { impl_->finish(&state); }

void TerminalBackend::Impl::finish(const State* state) {
    Impl& t = *this;
    // The window's own size back, in the same write as the rest.
    const std::string sizeBack = t.askedForSize ? t.caps.resizeRequest(t.originalRows, t.originalColumns) : "";
    switch (t.mode) {
        case Impl::Mode::Ended:
            return;
        case Impl::Mode::FullScreen:
            t.leave(state, false, sizeBack);
            break;
        case Impl::Mode::HandedOver:
            // The other program was cut short: its output stays, the prompt comes on a fresh line.
            writeToTerminal(t.caps.carriageReturn + t.caps.lineFeed + sizeBack);
            if (g_haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_shellModes);
            break;
    }
    t.mode = Impl::Mode::Ended;
    g_needsRestore = false;
    dos::setFaultHook(nullptr);
    for (int signal : kFullScreenSignals) dos::defaultSignal(signal);
}

std::unique_ptr<Backend> makeTerminalBackend() { return std::make_unique<TerminalBackend>(); }

}  // namespace console
