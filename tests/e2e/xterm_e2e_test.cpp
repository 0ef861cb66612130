// The program in a real xterm, as Debian installs it, under Xvfb: where xterm's own behaviour is the
// point. A stock xterm opens at 80x24 and sends Alt with a key as that key with its eighth bit set;
// the program must run in that window without asking for another size, and get the PC's Alt codes
// from it for the run only.
//
// Keys are typed with xdotool (through the X server, as a keyboard types them). The screen is read
// back through xterm's own print-immediate action, which writes what the window shows, with its
// colours as SGR sequences, to a file; that file is read into libvterm cell by cell. Xvfb, xterm and
// xdotool come from tools/install-deps.sh: without them these tests fail, they do not skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Clock = std::chrono::steady_clock;

extern "C" char** environ;

// Runs a program with DISPLAY set and waits for it; its standard output comes back.
std::string runWithDisplay(const std::string& display, const std::vector<std::string>& argv, int* status = nullptr) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

bool onPath(const char* program) {
    std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// An X server of its own on a free display.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (const char* program : {"Xvfb", "xterm", "xdotool"})
            if (!onPath(program))
                throw std::runtime_error(std::string(program) + " is missing: run tools/install-deps.sh");
        // Servers started at the same moment by tests running side by side can collide on a display;
        // a server that does not answer is replaced by another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            start();
            if (answers()) return;
            stop();
        }
        throw std::runtime_error("no X server would start");
    }
    ~VirtualDisplay() { stop(); }
    const std::string& name() const { return display_; }

private:
    bool answers() {
        const auto deadline = Clock::now() + 5s;
        for (int status = -1; Clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
            runWithDisplay(display_, {"xdotool", "getdisplaygeometry"}, &status);
            if (status == 0) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void start() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        display_ = ":" + number;
    }

    pid_t pid_ = -1;
    std::string display_;
};

// What the xterm window shows, read from one print-immediate file.
struct Shown {
    std::vector<std::u32string> rows;
    std::vector<std::vector<int>> foregrounds;  // ANSI colour numbers as xterm prints them, -1 default

    std::string row(int r) const {
        std::string text;
        for (char32_t c : rows[static_cast<std::size_t>(r - 1)]) console::appendUtf8(text, c);
        return text;
    }
    char32_t glyph(int r, int c) const {
        return rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    }
    std::string dump() const {
        std::string out;
        for (std::size_t r = 0; r < rows.size(); ++r)
            out += std::to_string(r + 1) + "|" + row(static_cast<int>(r + 1)) + "|\n";
        return out;
    }
};

Shown readPrint(const std::string& bytes, int rows, int columns) {
    // One row more than the window: the line end after the last row would scroll it away.
    VTerm* vt = vterm_new(rows + 1, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen);
    Shown shown;
    for (int r = 0; r < rows; ++r) {
        std::u32string line;
        std::vector<int> colours;
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            line += cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
            colours.push_back(VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1);
        }
        shown.rows.push_back(line);
        shown.foregrounds.push_back(colours);
    }
    vterm_free(vt);
    return shown;
}

// A stock xterm (80x24, its own key settings) running a command. One addition: a key that makes it
// print its screen to a file, so that the test can read what it shows.
class Xterm {
public:
    Xterm(const VirtualDisplay& display, const std::vector<std::string>& command,
          const std::vector<std::pair<std::string, std::string>>& env)
        : display_(display.name()) {
        const std::string prefix = (prints_.path() / "screen").string();
        std::vector<std::string> argv = {"xterm",
                                         "-xrm",
                                         "XTerm*printFileImmediate: " + prefix,
                                         "-xrm",
                                         "XTerm*printModeImmediate: 2",
                                         "-xrm",
                                         "XTerm*printOptsImmediate: 1",
                                         "-xrm",
                                         "XTerm.vt100.translations: #override Ctrl Shift <Key>F12: print-immediate()",
                                         "-e"};
        argv.insert(argv.end(), command.begin(), command.end());
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display_.c_str(), 1);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            const int errors = open(errorsPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errors, STDERR_FILENO);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        // Its window, given the keyboard's focus (there is no window manager to give it).
        const auto deadline = Clock::now() + kScreenWait;
        int focused = -1;
        std::string found;
        while (focused != 0 && Clock::now() < deadline) {
            found = runWithDisplay(display_, {"xdotool", "search", "--onlyvisible", "--class", "xterm"});
            std::istringstream ids(found);
            window_.clear();
            ids >> window_;
            if (!window_.empty()) runWithDisplay(display_, {"xdotool", "windowfocus", "--sync", window_}, &focused);
            if (focused == 0) break;
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("xterm ended at once, status " + std::to_string(raw) + ": " +
                                         readBytes(errorsPath()));
            }
            std::this_thread::sleep_for(50ms);
        }
        if (focused != 0)
            throw std::runtime_error("no xterm window to type into on " + display_ + " (found: " + found + ")");
    }
    ~Xterm() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    // Keys as xdotool names them ("alt+x", "space", "bracketleft").
    // The focus is given again first: without a window manager nothing keeps it on the window.
    void key(const std::string& keys) {
        runWithDisplay(display_, {"xdotool", "windowfocus", "--sync", window_});
        runWithDisplay(display_, {"xdotool", "key", "--delay", "50", keys});
    }

    Shown screen(int rows = 24, int columns = 80) {
        for (const auto& entry : fs::directory_iterator(prints_.path())) fs::remove(entry.path());
        key("ctrl+shift+F12");
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(prints_.path())) {
                std::this_thread::sleep_for(100ms);  // xterm writes it in one go
                return readPrint(readBytes(entry.path()), rows, columns);
            }
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("xterm printed no screen");
    }

    // Reads the screen until `shows` holds for it; the last screen read comes back in `last`.
    bool waitFor(const std::function<bool(const Shown&)>& shows, Shown& last, Millis timeout = kScreenWait) {
        const auto deadline = Clock::now() + timeout;
        do {
            last = screen();
            if (shows(last)) return true;
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < deadline);
        return false;
    }

private:
    std::string errorsPath() const { return (errors_.path() / "xterm.err").string(); }

    std::string display_;
    TempDir prints_, errors_;
    pid_t pid_ = -1;
    std::string window_;
};

class StockXterm : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(drives.c() / "WC30"); }

    // The program, then a shell's echo of what is typed once it has ended.
    std::vector<std::string> command() const {
        return {"sh", "-c", "\"$0\"; echo \"ended with $?\"; stty -icanon; exec cat", programPath().string()};
    }
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"TALLOWCAP_DRIVES", drives.map()},
                {"PATH", fakeArchiverDir().string() + ":" + plainPath()},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", "C.UTF-8"}};
    }

    Drives drives;
    VirtualDisplay display;
};

bool contains(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

// Debian's xterm opens at 80x24: the credits screen and the menu show in it whole, with no request
// for a larger window (xterm would refuse to resize itself anyway).
TEST_F(StockXterm, OpensAtEightyByTwentyFourAndTheProgramRunsInIt) {
    Xterm xterm(display, command(), environment());
    Shown shown;
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return contains(s.row(24), "Press any key to continue"); }, shown))
        << shown.dump();
    EXPECT_TRUE(contains(shown.row(5), "Tallowcap ver 5.00")) << shown.dump();
    // Row 1's shade goes out as one line-drawing glyph and a repeat of it (REP): xterm's own
    // rendering of that, cell by cell.
    for (int column = 1; column <= 79; ++column)
        EXPECT_EQ(shown.glyph(1, column), U'▒') << column << "\n" << shown.dump();
    EXPECT_EQ(shown.glyph(1, 80), U' ') << shown.dump();
    EXPECT_EQ(shown.glyph(4, 19), U'╔') << shown.dump();
    EXPECT_FALSE(contains(shown.dump(), "enlarge")) << shown.dump();

    xterm.key("space");
    ASSERT_TRUE(
        xterm.waitFor([](const Shown& s) { return contains(s.row(23), "Please enter your option: [ ]"); }, shown))
        << shown.dump();
    EXPECT_TRUE(contains(shown.row(6), "Root Directory Set At: C:\\")) << shown.dump();
    EXPECT_EQ(shown.glyph(2, 8), U'┌') << shown.dump();
    for (int column = 9; column <= 69; ++column)
        EXPECT_EQ(shown.glyph(2, column), U'─') << column << "\n" << shown.dump();
    EXPECT_EQ(shown.glyph(2, 70), U'┐') << shown.dump();
    xterm.key("e");
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return contains(s.dump(), "ended with 0"); }, shown))
        << shown.dump();
    EXPECT_TRUE(contains(shown.row(12), "Thank you for using another fine product from Vorrisand Software!"))
        << shown.dump();
}

// A stock xterm sends Alt+x as ø. The program asks it to send Alt as an Esc prefix while it runs, so
// the main menu's prompt gets the PC's Alt codes and echoes them as a NUL and the scan code's glyph
// (Alt+X is 45, "-"; Alt+[ is 26, the right arrow; Alt+Shift+O is Alt+O, 24, the up arrow). When it
// ends, xterm has its own setting back: Alt+x types ø again.
TEST_F(StockXterm, AltGivesThePcsCodesForTheRunAndTheSettingComesBack) {
    Xterm xterm(display, command(), environment());
    Shown shown;
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return contains(s.row(24), "Press any key to continue"); }, shown))
        << shown.dump();
    xterm.key("space");
    ASSERT_TRUE(
        xterm.waitFor([](const Shown& s) { return contains(s.row(23), "Please enter your option: [ ]"); }, shown))
        << shown.dump();

    xterm.key("alt+x");
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return s.glyph(23, 53) == U'-'; }, shown)) << shown.dump();
    EXPECT_EQ(shown.glyph(23, 52), U' ') << shown.dump();
    xterm.key("alt+bracketleft");
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return s.glyph(23, 55) == U'→'; }, shown)) << shown.dump();
    xterm.key("alt+shift+o");
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return s.glyph(23, 57) == U'↑'; }, shown)) << shown.dump();
    EXPECT_EQ(shown.glyph(23, 56), U' ') << shown.dump();

    xterm.key("e");  // still the menu's prompt: E leaves
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return contains(s.dump(), "ended with 0"); }, shown))
        << shown.dump();
    xterm.key("alt+x");
    xterm.key("Return");
    ASSERT_TRUE(xterm.waitFor([](const Shown& s) { return contains(s.dump(), "ø"); }, shown)) << shown.dump();
    EXPECT_FALSE(contains(shown.dump(), "^[x")) << shown.dump();
}

}  // namespace
