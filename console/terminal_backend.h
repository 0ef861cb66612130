#pragma once
// The console on a real terminal: the tty itself, its modes, the one wait for keys and signals,
// and the hand-over to another program. What is sent comes from terminal_output (the frame) and
// terminal_caps (terminfo); what is read goes through terminal_keys (the decoder).
//
// The grid is drawn at the terminal's top-left corner on the normal screen: on entering full-screen
// mode whatever the screen showed is scrolled into the scrollback, not cleared, and at the end the
// last frame simply stays, with the shell's prompt below it as on DOS. An external program talks
// below the frame from the console's cursor.
#include <memory>
#include <string>

#include "console/backend.h"

namespace console {

// Whether the program can run full-screen here: false, with a one-line reason, when standard input
// or standard output is not a terminal or the terminal type cannot address the cursor.
bool terminalUsable(std::string& why);

class TerminalBackend : public Backend {
public:
    // Takes over the terminal (raw keys, no echo, keypad in application mode). Throws
    // std::runtime_error when the terminal cannot be used; terminalUsable tells that beforehand.
    // The ending signals are the program's (dos::setUpSignals): a wait ends the program by them.
    TerminalBackend();
    ~TerminalBackend() override;  // restores the terminal if shutdown was not called
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    std::string readKey(const State& state, int waitMs) override;
    // Where the terminal marks a paste (bracketed paste, switched on while the program has the
    // terminal), the keys of one are known as such.
    bool lastKeyPasted() const override;
    // The keys of one paste, or of one arrival of bytes (see terminal::KeyDecoder), share a burst.
    std::uint64_t lastKeyBurst() const override;
    // Waits as readKey does; keys beyond the PC's keyboard buffer that came meanwhile are dropped.
    void pause(const State& state, int waitMs) override;
    void beep() override;
    // No key is taken while it sounds: the keys that wait are held to the PC's keyboard buffer.
    void tone(double hertz, double milliseconds) override;
    // Hands the terminal over in the modes the shell had, the cursor at the console's, light grey on
    // black; stop, continue and resize are the other program's until resume.
    void suspend(const State& state) override;
    void resume() override;
    // Leaves the last frame, the cursor at the console's cursor and then one line end (as
    // COMMAND.COM starts its prompt on a fresh line). After a hand-over that was cut short it only
    // puts the modes back: the other program's output stays as it is. Later calls do nothing; after
    // it readKey returns "" and pause returns at once.
    void shutdown(const State& state) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// One TerminalBackend for the program. The crash signals restore the terminal before the program
// ends by them.
std::unique_ptr<Backend> makeTerminalBackend();

}  // namespace console
