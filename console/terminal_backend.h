#pragma once
// The console on a real terminal, through ncursesw.
//
// The 80x25 grid is drawn at the terminal's top-left corner; only cells that changed since the last
// frame are sent. The terminal's cursor stands at the console's cursor; a cursor pending past column
// 80 is shown in column 80 of its row. Colours are the PC's, mapped onto the terminal's sixteen
// (bold stands in for bright foregrounds where the terminal has only eight).
//
// The last frame is left on the terminal's normal screen whenever curses mode is left (hand-over to
// an external program, end of the program), even on terminals where curses works on the alternate
// screen, so that the program's output and the shell's prompt appear beneath it as on DOS.
#include <memory>
#include <string>

#include "console/backend.h"

namespace console {

// Whether the program can run full-screen here: false, with a one-line reason, when standard input
// or standard output is not a terminal or the terminal type cannot address the cursor.
bool terminalUsable(std::string& why);

class TerminalBackend : public Backend {
public:
    // Takes over the terminal (curses mode, raw keys, no echo). Throws std::runtime_error when the
    // terminal cannot be used; terminalUsable tells that beforehand.
    TerminalBackend();
    ~TerminalBackend() override;  // restores the terminal if shutdown was not called
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    std::string readKey(const State& state, int waitMs) override;
    void pause(const State& state, int waitMs) override;
    void beep() override;
    void tone(double hertz, double milliseconds) override;
    void suspend(const State& state) override;
    void resume() override;
    // Leaves the last frame on the normal screen, the cursor at the console's cursor and then one
    // line end (as COMMAND.COM starts its prompt on a fresh line). Later calls do nothing; after it
    // readKey returns "" and pause returns at once.
    void shutdown(const State& state) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// One TerminalBackend for the program. SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crash signals
// restore the terminal before the program ends by them.
std::unique_ptr<Backend> makeTerminalBackend();

}  // namespace console
