#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace dos {
namespace {

// Every signal whose default action ends a process, but those the processor raises for a fault of
// the program itself (a crash, which the terminal's crash handler deals with) and SIGXFSZ (a
// file-size limit, which makes a write fail instead): each of them ends the program in order. The
// real-time signals end a process too.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

volatile sig_atomic_t g_arrived[NSIG];
volatile sig_atomic_t g_ending = 0;
int g_wake[2] = {-1, -1};

template <class F>
void forEachEndingSignal(F f) {
    for (int s : kEndingSignals) f(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

// Filled before any handler is installed, so that the handler only reads it.
bool g_isEnding[NSIG];

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
void (*volatile g_faultHook)() = nullptr;
struct sigaction g_beforeFault[NSIG];  // what handled a fault signal before us (a sanitizer, or the default)

// Called from a handler: marks the signal, the first ending one for good, and wakes a waiting read.
void noteArrival(int signal, bool ending) {
    g_arrived[signal] = 1;
    if (ending && g_ending == 0) g_ending = signal;
    if (g_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(g_wake[1], &byte, 1);  // a full pipe is awake already
    }
}

void onSignal(int signal) {
    const int savedErrno = errno;
    noteArrival(signal, g_isEnding[signal]);
    errno = savedErrno;
}

void onFault(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // Sent by another process (kill, sigqueue): not a fault of ours, an ending like SIGTERM.
    if (info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid()) {
        noteArrival(signal, true);
        errno = savedErrno;
        return;
    }
    if (void (*hook)() = g_faultHook) hook();
    // Whatever handled the signal before us (the default: end the program) now acts on it. A fault
    // raised by the processor comes back by itself when the faulting instruction runs again; any
    // other is raised once more.
    sigaction(signal, &g_beforeFault[signal], nullptr);
    if (!(info != nullptr && info->si_code > 0 && signal != SIGABRT)) raise(signal);
    errno = savedErrno;
}

// No SA_RESTART: a waiting call returns so that its caller can look.
void setHandler(int signal, void (*handler)(int), struct sigaction* before = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, before);
}

void makeWakePipe() {
    if (g_wake[0] >= 0) return;
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
}

bool ignoredAtStart(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

bool g_ignoredAtStart[NSIG];
struct sigaction g_savedInt {};
struct sigaction g_savedQuit {};

}  // namespace

void setUpSignals() {
    makeWakePipe();
    // A parent that ignores SIGCHLD makes the kernel reap our children itself, so waitpid would
    // never see the archiver's exit code; blocked signals would keep us from hearing of its end.
    defaultSignal(SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    forEachEndingSignal([](int signal) {
        g_isEnding[signal] = true;
        g_ignoredAtStart[signal] = ignoredAtStart(signal);
    });
    static bool faultsCaught = false;  // once: a second time would take our own handler for the one before
    for (int signal : kFaultSignals) {
        if (faultsCaught) break;
        struct sigaction ours {};
        ours.sa_sigaction = onFault;
        ours.sa_flags = SA_SIGINFO;
        sigemptyset(&ours.sa_mask);
        sigaction(signal, &ours, &g_beforeFault[signal]);
    }
    faultsCaught = true;
    // A write past a file-size limit fails with EFBIG, a numbered error like a full disk, instead of
    // killing the program in the middle of a job.
    setHandler(SIGXFSZ, SIG_IGN);
    catchEndingSignals();
}

void catchEndingSignals() {
    // One that was ignored when the program started stays so: nohup and the like, the user asked for that.
    forEachEndingSignal([](int signal) {
        if (!g_ignoredAtStart[signal]) catchSignal(signal);
    });
}

void catchSignal(int signal) {
    makeWakePipe();
    setHandler(signal, onSignal);
}

void setFaultHook(void (*hook)()) { g_faultHook = hook; }

void defaultSignal(int signal) { setHandler(signal, SIG_DFL); }

void raiseWithDefault(int signal) {
    defaultSignal(signal);
    raise(signal);
}

bool takeSignal(int signal) {
    if (signal <= 0 || signal >= NSIG || g_arrived[signal] == 0) return false;
    g_arrived[signal] = 0;
    return true;
}

int wakeDescriptor() {
    makeWakePipe();
    return g_wake[0];
}

void drainWake() {
    if (g_wake[0] < 0) return;
    char buffer[64];
    while (::read(g_wake[0], buffer, sizeof buffer) > 0) {}
}

int endingSignal() { return g_ending; }

void checkEndingSignal() {
    if (const int signal = g_ending; signal != 0) endProgramBySignal(signal);
}

IgnoreTerminalInterrupts::IgnoreTerminalInterrupts() {
    setHandler(SIGINT, SIG_IGN, &g_savedInt);
    setHandler(SIGQUIT, SIG_IGN, &g_savedQuit);
}

IgnoreTerminalInterrupts::~IgnoreTerminalInterrupts() {
    sigaction(SIGINT, &g_savedInt, nullptr);
    sigaction(SIGQUIT, &g_savedQuit, nullptr);
}

void forgetSignals() {
    for (auto& arrived : g_arrived) arrived = 0;
    g_ending = 0;
    drainWake();
}

std::string signalName(int signal) {
    if (const char* name = ::sigabbrev_np(signal)) return std::string("SIG") + name;
    return "signal " + std::to_string(signal);
}

}  // namespace dos
