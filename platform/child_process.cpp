#include "platform/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/dos_text.h"
#include "platform/program_output.h"
#include "platform/signals.h"
#include "platform/unique_fd.h"
#include "platform/user_database.h"
#include "platform/write_fully.h"

extern char** environ;

namespace fs = std::filesystem;

namespace dos {
namespace {

bool isWithin(const fs::path& dir, const fs::path& tree) {
    std::error_code ec;
    const fs::path d = fs::weakly_canonical(dir, ec);
    if (ec) return false;
    auto t = tree.begin();
    auto q = d.begin();
    for (; t != tree.end(); ++t, ++q) {
        if (t->empty()) continue;  // the empty element a trailing slash leaves
        if (q == d.end() || *t != *q) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> findOnPath(const std::string& name, const fs::path& tree) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return std::nullopt;
    std::vector<std::string> names{name};
    if (const std::string lower = lowerAscii(name); lower != name) names.push_back(lower);
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    for (const std::string& candidate : names) {
        std::string_view rest = path;
        while (true) {
            size_t colon = rest.find(':');
            std::string_view dir = rest.substr(0, colon);
            if (!dir.empty() && dir.front() == '/' && (tree.empty() || !isWithin(fs::path(dir), tree))) {
                fs::path p = fs::path(dir) / candidate;
                struct stat st;
                if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0) return p;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

namespace {

// How long a program that was passed an ending signal gets to finish before it is killed.
constexpr int kEndingGraceMs = 3000;
// A line begun and left waiting this long is a question: it goes out as it stands.
constexpr int kQuestionWaitMs = 300;
// After a wake-up for output, the wait leaves the output alone this long, so that what the program
// writes meanwhile (ARJ writes its progress in pieces of a few bytes) is read in one go: a few
// hundred wake-ups a second at most, where every piece would otherwise be one.
constexpr int kGatherMs = 5;
// The pipe holds what the program writes in that time many times over, so it never waits on it.
constexpr int kPipeBytes = 1 << 20;

// The relayed output of a program: read as it comes and handed to its reader.
struct Relay {
    UniqueFd from;
    ProgramOutput* reader = nullptr;
    std::unique_ptr<LineCollapser> own;  // the reader for output passed on to a descriptor
    std::vector<char> buffer;

    explicit operator bool() const { return static_cast<bool>(from); }
    // Reads what is there now; false at the end of the output.
    bool pump() {
        for (;;) {
            const ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
            if (n > 0) {
                reader->feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            reader->flush();
            from.reset();
            return false;
        }
    }
};

// A program that stops while the front end waits for it is continued: stopped, it would keep the
// job and its locks for good (its user may send it SIGSTOP, as a restore's archiver runs with the
// owner's uid). One kept stopped, stopped again and again or not going on, for the bound is ended.
// A stop by the terminal's job control (Ctrl+Z, a read from the background) is the user's while the
// front end is not in the foreground: the shell continues both with fg.
class StopWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Takes a stopped or continued state from waitpid; false for an end.
    bool take(pid_t pid, int status) {
        if (WIFCONTINUED(status)) {
            stopped_ = false;
            return true;
        }
        if (!WIFSTOPPED(status)) return false;
        const int signal = WSTOPSIG(status);
        const bool jobControl = signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
        if (jobControl && !inForeground()) return true;
        const Clock::time_point now = Clock::now();
        if (!stopped_ && (lastStop_ == Clock::time_point{} || now - lastStop_ > bound())) firstStop_ = now;
        stopped_ = true;
        lastStop_ = now;
        signal_ = signal;
        if (now - firstStop_ >= bound()) {
            end(pid);
        } else {
            ::kill(pid, SIGCONT);
        }
        return true;
    }
    // A program that did not go on after it was continued is ended once the bound is over.
    void check(pid_t pid) {
        if (stopped_ && !ended_ && Clock::now() - firstStop_ >= bound()) end(pid);
    }
    // How long the wait may sleep before check() has something to do; -1: no limit.
    int timeoutMs() const {
        if (!stopped_ || ended_) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(firstStop_ + bound() - Clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0) + 1);
    }
    // The stop signal of a program ended for staying stopped; 0 otherwise.
    int endedFor() const { return ended_ ? signal_ : 0; }

private:
    static Clock::duration bound() { return std::chrono::seconds(kStoppedBoundSeconds); }
    static bool inForeground() {
        const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
        return foreground < 0 || foreground == ::getpgrp();
    }
    void end(pid_t pid) {
        ended_ = true;
        ::kill(pid, SIGKILL);
    }

    bool stopped_ = false;
    bool ended_ = false;
    int signal_ = 0;
    Clock::time_point firstStop_{}, lastStop_{};
};

// Catches SIGCHLD while a program runs, so that the wait wakes when it stops; a program's end
// wakes it through the pidfd anyway.
struct WakeOnChildState {
    WakeOnChildState() { catchSignal(SIGCHLD); }
    ~WakeOnChildState() { defaultSignal(SIGCHLD); }
    WakeOnChildState(const WakeOnChildState&) = delete;
    WakeOnChildState& operator=(const WakeOnChildState&) = delete;
};

// Waits for the program. The program's end (a pidfd) and the front end's signal wake-up are waited
// for together, so an ending signal that arrives at any moment, even just before the wait, is seen:
// it is passed on (with SIGCONT, should the program be stopped), and a program that outlives the
// grace period is killed. Its relayed output is passed on meanwhile. Returns the wait status.
int waitForProgram(pid_t pid, Relay& relay, const std::function<void(pid_t)>& onMountChange, StopWatch& stops) {
    using Clock = std::chrono::steady_clock;
    const WakeOnChildState wakeOnStops;
    // The mount table reports each change as an exceptional condition on this file.
    const UniqueFd mounts(onMountChange ? ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC) : -1);
    // -1 on an old kernel: a short poll stands in for it. (glibc's wrapper is not usable from C++.)
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool passedOn = false;
    Clock::time_point giveUp{};
    Clock::time_point gathered{};  // the output is left alone until then
    bool ended = true;             // whether the program may have ended: looked at first and on every wake of its pidfd
    int status = 0;
    for (;;) {
        if (ended || pidfd < 0 || passedOn) {
            // An end, a stop or a continue: a stop is the watch's to answer, and the wait goes on.
            const pid_t done = ::waitpid(pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
            if (done == pid && stops.take(pid, status)) continue;
            if (done == pid || (done < 0 && errno != EINTR)) break;
            ended = false;
        }
        stops.check(pid);
        if (const int signal = endingSignal(); signal != 0 && !passedOn) {
            ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            passedOn = true;
            giveUp = Clock::now() + std::chrono::milliseconds(kEndingGraceMs);
        }
        int timeoutMs = -1;
        const auto at = [&timeoutMs](int ms) { timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms); };
        if (passedOn) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            if (left <= 0) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
                break;
            }
            at(static_cast<int>(left));
        }
        if (pidfd < 0) at(100);
        bool gathering = false;
        if (relay) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(gathered - Clock::now()).count();
            gathering = left > 0;
            if (gathering) at(static_cast<int>(left));
            if (relay.reader->pending()) at(kQuestionWaitMs);
        }
        if (const int stopMs = stops.timeoutMs(); stopMs >= 0) at(stopMs);
        pollfd fds[4] = {{wakeDescriptor(), POLLIN, 0},
                         {pidfd, POLLIN, 0},
                         {gathering ? -1 : relay.from.get(), POLLIN, 0},
                         {mounts.get(), POLLPRI, 0}};
        const int ready = ::poll(fds, 4, timeoutMs);
        // A signal's wake may be the child's SIGCHLD (a stop): its state is looked at then too.
        if (fds[0].revents & POLLIN) drainWake(), ended = true;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ended = true;
        if (fds[3].revents & (POLLPRI | POLLERR)) {
            char buffer[4096];
            ::lseek(mounts.get(), 0, SEEK_SET);
            while (::read(mounts.get(), buffer, sizeof buffer) > 0) {}  // read to the end: the next change wakes again
            onMountChange(pid);
        }
        if (relay && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            relay.pump();
            gathered = Clock::now() + std::chrono::milliseconds(kGatherMs);
        } else if (ready == 0 && relay && !gathering && relay.reader->pending()) {
            relay.reader->flush();
        } else if (relay && gathering && Clock::now() >= gathered) {
            relay.pump();  // what came while the output was left alone
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    // What the program wrote before it ended; a child of its own that still holds the output is not
    // waited for.
    if (relay) relay.pump();
    if (relay) relay.reader->flush();
    return status;
}

// In the child, between fork and exec: only calls that are safe there, on what was made ready before.
struct ChildSetup {
    const ProgramStart* start = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int relayWrite = -1;
    int failure = -1;  // written with errno when the program could not be started
};

[[noreturn]] void failInChild(const ChildSetup& setup) {
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(setup.failure, &err, sizeof err);
    ::_exit(127);
}

// The rights a program keeps when it runs as another user: reading and searching anything, which a
// restore needs to read its set. The capabilities are kept through the change of user ids, and for
// access() too (ARJ asks it of its archive, and it would otherwise check the user's own rights on
// every folder on the way), and then cut down to that one.
bool becomeUser(const ProgramUser& user) {
    if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP, 0, 0, 0) != 0) return false;
    if (::setgroups(user.groups.size(), user.groups.data()) != 0) return false;
    if (::setresgid(user.gid, user.gid, user.gid) != 0 || ::setresuid(user.uid, user.uid, user.uid) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[0].effective = data[0].permitted = data[0].inheritable = 1u << CAP_DAC_READ_SEARCH;
    if (::syscall(SYS_capset, &header, data) != 0) return false;
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_DAC_READ_SEARCH, 0, 0) != 0) return false;
    // No set-uid program it starts can give it more.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

[[noreturn]] void runChild(const ChildSetup& setup) {
    const ProgramStart& start = *setup.start;
    // The dispositions and the mask a shell would give it, whatever the front end ignores or catches:
    // Ctrl+C, Ctrl+Z and a closed pipe act on it, and its own children are waited for. A file-size
    // limit makes its write fail instead of killing it half-way.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGTERM, SIGCONT, SIGWINCH})
        ::sigaction(sig, &plain, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (start.folder >= 0 && ::fchdir(start.folder) != 0) failInChild(setup);
    if (start.input >= 0 && ::dup2(start.input, STDIN_FILENO) < 0) failInChild(setup);
    if (start.output >= 0 && ::dup2(start.output, STDOUT_FILENO) < 0) failInChild(setup);
    if (start.errorOutput >= 0 && ::dup2(start.errorOutput, STDERR_FILENO) < 0) failInChild(setup);
    if (setup.relayWrite >= 0 &&
        (::dup2(setup.relayWrite, STDOUT_FILENO) < 0 || ::dup2(setup.relayWrite, STDERR_FILENO) < 0))
        failInChild(setup);
    for (int fd : start.inherited)
        if (::fcntl(fd, F_SETFD, 0) != 0) failInChild(setup);
    if (start.umask) ::umask(*start.umask);
    if (start.user && !becomeUser(*start.user)) failInChild(setup);
    ::execve(start.program.c_str(), setup.argv, setup.envp);
    failInChild(setup);
}

}  // namespace

std::optional<ProgramUser> otherOwnerOf(int folder) {
    struct stat st;
    if (::geteuid() != 0 || ::fstat(folder, &st) != 0 || st.st_uid == 0) return std::nullopt;
    return programUserFor(st.st_uid, st.st_gid);
}

ProgramUser programUserFor(uid_t uid, gid_t fallbackGroup) {
    // The user's own groups, as a login would give them; a user the database does not know has
    // the given group alone.
    ProgramUser user{uid, fallbackGroup, {fallbackGroup}};
    if (const std::optional<UserEntry> entry = userEntry(uid)) {
        user.gid = entry->gid;
        user.groups = entry->groups;
    }
    return user;
}

std::optional<ProgramExit> startAndWait(const ProgramStart& start) {
    std::vector<char*> argv;
    for (const std::string& a : start.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (start.environment) {
        for (const std::string& e : *start.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd failureRead(failure[0]), failureWrite(failure[1]);
    Relay relay;
    UniqueFd relayWrite;
    if (start.relay != nullptr || start.relayTo >= 0) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return std::nullopt;
        relay.from = UniqueFd(p[0]);
        relayWrite = UniqueFd(p[1]);
        ::fcntl(relay.from.get(), F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe where the system allows no more
        if (start.relay != nullptr) {
            relay.reader = start.relay;
        } else {
            const int to = start.relayTo;
            relay.own = std::make_unique<LineCollapser>([to](std::string_view line) { writeFully(to, line); });
            relay.reader = relay.own.get();
        }
        relay.buffer.resize(64 * 1024);
        ::fcntl(relay.from.get(), F_SETFL, ::fcntl(relay.from.get(), F_GETFL) | O_NONBLOCK);
    }
    ChildSetup setup{&start, argv.data(), start.environment ? envp.data() : environ, relayWrite.get(),
                     failureWrite.get()};

    IgnoreTerminalInterrupts quiet;
    std::fflush(nullptr);
    // No handler of the front end's runs in the child before its dispositions are set.
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) runChild(setup);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return std::nullopt;
    failureWrite.reset();
    relayWrite.reset();
    int childError = 0;
    ssize_t got;
    while ((got = ::read(failureRead.get(), &childError, sizeof childError)) < 0 && errno == EINTR) {}
    if (got > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return std::nullopt;
    }
    StopWatch stops;
    const int status = waitForProgram(pid, relay, start.onMountChange, stops);
    if (WIFEXITED(status)) return ProgramExit{WEXITSTATUS(status), 0, 0};
    return ProgramExit{kKilledLevel, WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL, stops.endedFor()};
}

}  // namespace dos
