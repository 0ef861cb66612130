/*
 * Starts a program on a pseudo-terminal and feeds what it writes to a libvterm screen, from which
 * glyphs, colours and the cursor are read back. Output enters through pump, which reads the master
 * descriptor and passes each chunk to feed; libvterm then calls back into the harness with
 * property changes, bells, scrolled lines and query replies. The waits are loops around pump, so
 * the screen model and the exit status move on only while one of these runs. Once reap has stored
 * the exit status, the pid is no longer signalled or waited for.
 */
#include "tests/e2e/vterm_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/cp437.h"

extern char** environ;

namespace e2e {

// Static functions with the signatures libvterm's C interface expects. Each gets the harness back
// from `user`, which is the `this` pointer the constructor registers, so the harness has to stay
// at one address for as long as the terminal exists.
struct HarnessCallbacks {
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* h = static_cast<VtermHarness*>(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE:
                h->cursorVisible_ = value->boolean != 0;
                break;
            case VTERM_PROP_CURSORBLINK:
                h->cursorBlink_ = value->boolean != 0;
                break;
            case VTERM_PROP_CURSORSHAPE:
                h->cursorShape_ = value->number;
                break;
            case VTERM_PROP_ALTSCREEN:
                h->altScreen_ = value->boolean != 0;
                break;
            default:
                break;
        }
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<VtermHarness*>(user)->bells_;
        return 1;
    }
    // Keeps only the first code point of each cell, so combining marks are dropped. Trailing
    // blanks are cut, which makes an empty row an empty string, unlike rowText, which keeps the
    // full width.
    static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
        std::string line;
        for (int i = 0; i < columns; ++i) {
            const uint32_t ch = cells[i].chars[0];
            console::appendUtf8(line, ch == 0 ? U' ' : static_cast<char32_t>(ch));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        static_cast<VtermHarness*>(user)->scrollback_.push_back(line);
        return 1;
    }
    // Runs inside vterm_input_write, so it only queues the bytes; flushReplies sends them to the
    // child afterwards.
    static void reply(const char* bytes, std::size_t length, void* user) {
        static_cast<VtermHarness*>(user)->replies_.append(bytes, length);
    }
};

namespace {

// The entries are positional and must follow the order of libvterm's struct. libvterm keeps the
// pointer rather than a copy, so the table needs static lifetime.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                        // damage
    nullptr,                        // moverect
    nullptr,                        // movecursor
    HarnessCallbacks::settermprop,  // settermprop
    HarnessCallbacks::bell,         // bell
    nullptr,                        // resize
    HarnessCallbacks::pushLine,     // sb_pushline
    nullptr,                        // sb_popline
};

// Inherited locale settings have to go because LC_ALL or a single LC_ variable would take
// precedence over the LANG the constructor sets.
bool isLocaleVariable(std::string_view name) {
    return name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0;
}

// Does the PATH search that execve does not do, using the child's environment rather than this
// process's. A name with a slash is taken as it is, an empty PATH element means the current
// directory, and a name found nowhere comes back unchanged.
std::string findOnPath(const std::string& program, const std::vector<std::string>& environment) {
    if (program.find('/') != std::string::npos) return program;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& entry : environment)
        if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;
}

// The VGA text palette, for colours a terminal gives as RGB.
constexpr std::array<std::array<int, 3>, 16> kPcPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// Terminal colour numbers have red in bit 0 and blue in bit 2; the PC's the other way round.
int pcFromTerminalIndex(int index) { return ((index & 1) << 2) | (index & 2) | ((index & 4) >> 2) | (index & 8); }

}  // namespace

VtermHarness::VtermHarness(const SpawnOptions& options)
    : rows_(options.rows), columns_(options.columns), latin1_(options.latin1) {
    // Has to come before argv[0] is used for the PATH search.
    if (options.argv.empty()) throw std::runtime_error("no program to run");

    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // COLUMNS and LINES would override the pseudo-terminal's size in terminfo programs.
        if (name == "TERM" || name == "COLUMNS" || name == "LINES" || isLocaleVariable(name)) continue;
        environment.emplace_back(text);
    }
    environment.emplace_back("TERM=xterm-256color");
    environment.emplace_back("LANG=C.UTF-8");
    // The caller's changes come last so that they can replace even TERM and LANG. The old entry is
    // erased first to leave one per name, and the "=" in the comparison keeps TERM from matching
    // TERMINFO.
    for (const auto& [name, value] : options.env) {
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (value) environment.push_back(name + "=" + *value);
    }
    const std::string program = findOnPath(options.argv[0], environment);

    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv, envp;
    // execve wants pointers to non-const characters. These point into options.argv and
    // `environment`, so neither may change between here and the exec.
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    // The child gets the other side as its controlling terminal and its standard streams, in a
    // session of its own. Passing the size here means it is already right when the program first
    // asks for it.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        // This message and the one after execve go to the pseudo-terminal, so they turn up on the
        // modelled screen. _exit skips the exit handlers and stdio buffers the child has copied
        // from the parent.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            const char message[] = "harness: cannot change to the working directory\r\n";
            [[maybe_unused]] ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        const char message[] = "harness: cannot run the program\r\n";
        [[maybe_unused]] ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(127);
    }
    // Non-blocking, so that a full terminal buffer gives EAGAIN instead of hanging: flushReplies
    // and sendKeys both rely on that. Close-on-exec keeps programs started later from holding this
    // terminal open.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);

    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, HarnessCallbacks::reply, this);
    screen_ = vterm_obtain_screen(vt_);
    // The callbacks are in place before the reset, so whatever the reset reports reaches the
    // harness fields. Without the alternate screen enabled, libvterm has no second buffer for
    // full-screen programs to switch to.
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

VtermHarness::~VtermHarness() {
    // After reap has collected the child its pid may belong to another process, so signals are
    // sent only while no status is stored. The blocking reap then leaves no zombie behind.
    if (pid_ > 0 && !status_) {
        kill(-pid_, SIGKILL);  // the child leads its own process group: this takes whatever it started too
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0) close(master_);
    if (vt_) vterm_free(vt_);
}

// Stores the exit status at most once. Without `block`, waitpid returns 0 for a child still
// running and nothing changes. A child killed by SIGKILL (9) is recorded as 128 + 9 = 137.
void VtermHarness::reap(bool block) {
    if (pid_ <= 0 || status_) return;
    int raw = 0;
    pid_t done;
    do done = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done != pid_) return;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

void VtermHarness::feed(const char* bytes, std::size_t length) {
    // The log keeps the bytes as they came, before any Latin-1 conversion. In that mode byte 0xE9
    // reaches libvterm as the two bytes C3 A9.
    output_.append(bytes, length);
    if (latin1_) {
        // libvterm reads UTF-8 only; a byte from 0xA0 up is the Latin-1 character of that code.
        std::string text;
        for (std::size_t i = 0; i < length; ++i) console::appendUtf8(text, static_cast<unsigned char>(bytes[i]));
        vterm_input_write(vt_, text.data(), text.size());
    } else {
        vterm_input_write(vt_, bytes, length);
    }
    vterm_screen_flush_damage(screen_);
    flushReplies();
}

// Sends queued replies in order and removes only what was accepted, so a partial write resumes at
// the right byte.
void VtermHarness::flushReplies() {
    while (!replies_.empty()) {
        ssize_t n = write(master_, replies_.data(), replies_.size());
        if (n > 0) {
            replies_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the child is not reading: try again on the next pump
        }
    }
}

// Polls at least once, even with a zero wait. Until something arrives the timeout is the time
// left; afterwards it is zero, so the loop drains what is ready and stops at the first empty poll.
bool VtermHarness::pump(Millis wait) {
    bool received = false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        flushReplies();
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        struct pollfd fd {
            master_, POLLIN, 0
        };
        // Once something has arrived, take only what is already there and return.
        const int timeout = received ? 0 : static_cast<int>(std::max<long long>(left.count(), 0));
        const int ready = poll(&fd, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[8192];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            feed(buffer, static_cast<std::size_t>(n));
            received = true;
            ++reads_;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // EIO: every holder of the terminal's other side has closed it. Wait for the child then.
        if (!status_) {
            reap(false);
            if (!status_) {
                // With the other side closed, poll returns at once, so sleeping up to 10 ms keeps
                // this from spinning. With 25 ms left it sleeps about 10, 10 and 5 ms, then gives
                // up unless the child has ended meanwhile.
                const auto pause = std::min<long long>(std::max<long long>(left.count(), 0), 10);
                if (pause <= 0) break;
                poll(nullptr, 0, static_cast<int>(pause));
                continue;
            }
        }
        break;
    }
    // Runs after quiet polls too, because waitFor and waitForExit learn of the child's end only
    // through status_.
    reap(false);
    return received;
}

// Accepts partial writes and goes on with the rest. The ten seconds count from the start of the
// call and are checked only when the terminal's buffer is full.
void VtermHarness::sendKeys(std::string_view bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!bytes.empty()) {
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
            pump(10ms);  // the child is busy writing: drain its output so it can read again
            continue;
        }
        throw std::runtime_error("cannot send keys to the program");
    }
}

// Only tells the child about the new size; its redraw is read by a later pump. A test should
// therefore wait for the expected text before it checks cells.
void VtermHarness::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel signals SIGWINCH to the child
}

bool VtermHarness::waitFor(const std::function<bool()>& condition, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before any reading, so a condition that already holds succeeds even with a zero
        // timeout.
        if (condition()) return true;
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // A child that has ended and left nothing more to read will not change the screen again.
        if (!pump(std::min<Millis>(left, 50ms)) && !running()) return condition();
    }
}

// Rows are joined by newlines and padded to full width, so text that wraps onto the next row is
// not found as one piece.
bool VtermHarness::waitForText(std::string_view utf8, Millis timeout) {
    return waitFor([&] { return screenText().find(utf8) != std::string::npos; }, timeout);
}

bool VtermHarness::waitForRowText(int row, std::string_view utf8, Millis timeout) {
    return waitFor([&] { return rowText(row).find(utf8) != std::string::npos; }, timeout);
}

bool VtermHarness::waitForCell(int row, int column, char32_t wanted, std::optional<int> attr, Millis timeout) {
    return waitFor([&] { return glyph(row, column) == wanted && (!attr || pcAttr(row, column) == *attr); }, timeout);
}

// Silence is counted from the call itself, so a child that writes nothing passes after `quiet`. A
// `quiet` longer than `timeout` cannot succeed.
bool VtermHarness::waitForQuiet(Millis quiet, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto lastOutput = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        if (pump(10ms)) lastOutput = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - lastOutput >= quiet) return true;
    }
    return false;
}

std::optional<int> VtermHarness::waitForExit(Millis timeout) {
    // The result is ignored because status_ already tells an exit from a timeout.
    waitFor([&] { return status_.has_value(); }, timeout);
    if (status_) pump(0ms);  // whatever it wrote last
    return status_;
}

namespace {
VTermScreenCell cellAt(VTermScreen* screen, int row, int column) {
    VTermScreenCell cell{};
    // libvterm counts from 0 and the harness from 1: row 1, column 1 is position {0, 0}.
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(screen, pos, &cell);
    return cell;
}
}  // namespace

// Outside the screen the result is NUL, which keeps it apart from a blank cell's space.
char32_t VtermHarness::glyph(int row, int column) const {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return U'\0';
    const uint32_t ch = cellAt(screen_, row, column).chars[0];
    return ch == 0 ? U' ' : static_cast<char32_t>(ch);
}

std::string VtermHarness::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) console::appendUtf8(text, glyph(row, column));
    return text;
}

std::string VtermHarness::screenText() const {
    std::string text;
    for (int row = 1; row <= rows_; ++row) text += rowText(row) + "\n";
    return text;
}

namespace {
// Maps a libvterm colour to a PC number. Default colours return before the bold rule, so bold text
// in the default foreground stays 7. The colour is taken by value because the RGB conversion
// overwrites it.
int pcColour(VTermScreen* screen, VTermColor colour, bool isForeground, bool bold) {
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return isForeground ? 7 : 0;
    int pc = -1;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
        // Swaps the red and blue bits and keeps the green and bright ones: terminal red 1 becomes
        // 4, and bright blue 12 becomes 9.
        pc = pcFromTerminalIndex(colour.indexed.idx);
    } else {
        vterm_screen_convert_color_to_rgb(screen, &colour);
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < 16; ++i) {
            const long dr = colour.rgb.red - kPcPalette[i][0], dg = colour.rgb.green - kPcPalette[i][1],
                       db = colour.rgb.blue - kPcPalette[i][2];
            // Squared distance to each palette entry, where a tie keeps the lower number. RGB
            // 200,0,0 is 900 from entry 4 (170,0,0) and 17475 from entry 12 (255,85,85), so it
            // becomes 4.
            const long distance = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
        }
        pc = best;
    }
    if (isForeground && bold && pc < 8) pc += 8;  // what an 8-colour terminal shows for bold
    return pc;
}
}  // namespace

int VtermHarness::pcForeground(int row, int column) const {
    const VTermScreenCell cell = cellAt(screen_, row, column);
    // libvterm reports the colours unswapped beside the reverse flag, so the swap is done here.
    // Default colours in reverse give foreground 0 on background 7.
    if (cell.attrs.reverse) return pcColour(screen_, cell.bg, false, false);
    return pcColour(screen_, cell.fg, true, cell.attrs.bold);
}

int VtermHarness::pcBackground(int row, int column) const {
    const VTermScreenCell cell = cellAt(screen_, row, column);
    // The brightening from bold follows the cell's own foreground, so a reversed bold red cell has
    // background 12.
    if (cell.attrs.reverse) return pcColour(screen_, cell.fg, true, cell.attrs.bold);
    return pcColour(screen_, cell.bg, false, false);
}

bool VtermHarness::blink(int row, int column) const { return cellAt(screen_, row, column).attrs.blink != 0; }
bool VtermHarness::bold(int row, int column) const { return cellAt(screen_, row, column).attrs.bold != 0; }
bool VtermHarness::reverse(int row, int column) const { return cellAt(screen_, row, column).attrs.reverse != 0; }

int VtermHarness::pcAttr(int row, int column) const {
    const int foreground = pcForeground(row, column), background = pcBackground(row, column);
    // The attribute byte has three bits for the background, since bit 7 is blink, so a bright
    // background cannot be expressed. Yellow 14 on blue 1, blinking, gives 16 + 14 + 128 = 158.
    if (foreground < 0 || background < 0 || background > 7) return -1;
    return background * 16 + foreground + (blink(row, column) ? 128 : 0);
}

// Asks the terminal state rather than a cell, so it shows the effect of colour sequences before
// any glyph is drawn with them. Reverse and bold are treated as in pcForeground and pcBackground.
PenInfo VtermHarness::pen() const {
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue foreground{}, background{}, bold{}, blinking{}, reverse{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blinking);
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    PenInfo pen;
    const int fg = pcColour(screen_, foreground.color, true, bold.boolean != 0);
    const int bg = pcColour(screen_, background.color, false, false);
    pen.foreground = reverse.boolean ? bg : fg;
    pen.background = reverse.boolean ? fg : bg;
    pen.blink = blinking.boolean != 0;
    return pen;
}

CursorInfo VtermHarness::cursor() const {
    VTermPos pos{};
    // The position comes from libvterm on each call, while visibility, blink and shape are the
    // values settermprop last stored.
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    CursorInfo info;
    info.row = pos.row + 1;
    info.column = pos.col + 1;
    info.visible = cursorVisible_;
    info.blinking = cursorBlink_;
    info.shape = cursorShape_ == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorInfo::Shape::Underline
                 : cursorShape_ == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorInfo::Shape::Bar
                                                                   : CursorInfo::Shape::Block;
    return info;
}

bool VtermHarness::ttyCookedWithEcho() const {
    struct termios modes {};
    // The master descriptor reports the settings the child changes on its own side. If they cannot
    // be read, the answer is false.
    if (tcgetattr(master_, &modes) != 0) return false;
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
}

bool VtermHarness::ttyReadsLines() const {
    struct termios modes {};
    if (tcgetattr(master_, &modes) != 0) return false;
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) && (modes.c_iflag & ICRNL) && (modes.c_lflag & ISIG);
}

double VtermHarness::cpuTimeSeconds() {
    // A collected child has no /proc entry of its own any more, and its pid may be reused.
    if (status_) return lastCpu_;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos) return lastCpu_;
    // Skips the parenthesis and the blank after it, so the first field read is the state, number
    // 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // After the name: state is field 3 of the file; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoll(field);
        if (index == 15) stime = std::stoll(field);
    }
    // The kernel counts in clock ticks: 250 ticks at 100 per second are 2.5 seconds.
    lastCpu_ = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return lastCpu_;
}

std::string VtermHarness::screenDump() const {
    std::ostringstream out;
    out << "screen " << rows_ << "x" << columns_ << (altScreen_ ? " (alternate)" : "") << ", child "
        << (status_ ? "ended with status " + std::to_string(*status_) : std::string("running")) << "\n";
    // The bar after each row makes trailing blanks visible in a failure message.
    for (int row = 1; row <= rows_; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d|", row);
        out << number << rowText(row) << "|\n";
    }
    const CursorInfo c = cursor();
    out << "cursor at " << c.row << "," << c.column << (c.visible ? " shown" : " hidden") << "\n";
    return out.str();
}

}  // namespace e2e
