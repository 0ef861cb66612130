#pragma once
// Signals as events. A handler only records the signal and wakes one descriptor; whoever waits (the
// terminal's key wait, the interpreter's wait for a program) sees it there and acts in ordinary
// code, so ending, stopping and resizing all go through the program's orderly paths.
#include <initializer_list>
#include <string>

namespace dos {

// At start: undoes what a parent may have left that changes how children are waited for (SIGCHLD
// ignored, signals blocked), ignores SIGXFSZ (a write past a file-size limit then fails), and
// catches every other signal whose default action ends a process (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGUSR1, SIGPIPE, ... and the real-time ones), except one that was ignored when the
// program started (nohup). The signals of a fault of the program itself are the crash handler's.
void setUpSignals();
// The signals of a fault of the program itself: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS. When the program brings one about (a fault the processor raises, abort()), the hook set
// here runs first (it must be async-signal-safe: the terminal's restore), and then the signal acts
// as it would have. Sent by another process, one of them is an ending signal like SIGTERM.
void setFaultHook(void (*hook)());

// Catches the ending signals again (after a library may have put its own handlers there).
void catchEndingSignals();

// Catches a signal from now on (no SA_RESTART: a blocking call returns EINTR); the handler records
// it and wakes wakeDescriptor(). `defaultSignal` gives it back its default action.
void catchSignal(int signal);
void defaultSignal(int signal);

// Gives the signal its default action and raises it: for the very end, once everything is in
// order, so that the program ends by the signal as its caller expects.
void raiseWithDefault(int signal);

// True once for each arrival of `signal` since the last call (several arrivals count once).
bool takeSignal(int signal);

// Readable whenever a caught signal has arrived and not been drained; poll() it beside the input.
int wakeDescriptor();
void drainWake();

// An ending signal that arrived and asks the program to end (the first of them); 0 when none. Not
// consumed: the program ends by it.
int endingSignal();
// Ends the program in order when an ending signal has arrived (throws dos::ProgramEnd).
void checkEndingSignal();

// While an external program runs, SIGINT and SIGQUIT from the terminal are meant for it alone.
class IgnoreTerminalInterrupts {
public:
    IgnoreTerminalInterrupts();
    ~IgnoreTerminalInterrupts();
    IgnoreTerminalInterrupts(const IgnoreTerminalInterrupts&) = delete;
    IgnoreTerminalInterrupts& operator=(const IgnoreTerminalInterrupts&) = delete;
};

// A signal as a person reads it: "SIGTERM"; "signal 40" for one without a name.
std::string signalName(int signal);

// For tests: forget every recorded signal.
void forgetSignals();

}  // namespace dos
