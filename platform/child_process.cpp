#include "platform/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// The relayed output of a program: read as it comes, each line passed on in its last state.
struct Relay {
    UniqueFd from;
    std::unique_ptr<LineCollapser> lines;

    explicit operator bool() const { return static_cast<bool>(from); }
    // Reads what is there now; false at the end of the output.
    bool pump() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
            if (n > 0) {
                lines->feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            lines->flush();
            from.reset();
            return false;
        }
    }
};

// Waits for the program. The program's end (a pidfd) and the front end's signal wake-up are waited
// for together, so an ending signal that arrives at any moment, even just before the wait, is seen:
// it is passed on (with SIGCONT, should the program be stopped), and a program that outlives the
// grace period is killed. Its relayed output is passed on meanwhile. Returns the wait status.
int waitForProgram(pid_t pid, Relay& relay, const std::function<void(pid_t)>& onMountChange) {
    using Clock = std::chrono::steady_clock;
    // The mount table reports each change as an exceptional condition on this file.
    const UniqueFd mounts(onMountChange ? ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC) : -1);
    // -1 on an old kernel: a short poll stands in for it. (glibc's wrapper is not usable from C++.)
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool passedOn = false;
    Clock::time_point giveUp{};
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (const int signal = endingSignal(); signal != 0 && !passedOn) {
            ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            passedOn = true;
            giveUp = Clock::now() + std::chrono::milliseconds(kEndingGraceMs);
        }
        int timeoutMs = -1;
        if (passedOn) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            if (left <= 0) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
                break;
            }
            timeoutMs = static_cast<int>(left);
        }
        if (pidfd < 0) timeoutMs = timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
        if (relay && relay.lines->pending())
            timeoutMs = timeoutMs < 0 ? kQuestionWaitMs : std::min(timeoutMs, kQuestionWaitMs);
        pollfd fds[4] = {{wakeDescriptor(), POLLIN, 0},
                         {pidfd, POLLIN, 0},
                         {relay.from.get(), POLLIN, 0},
                         {mounts.get(), POLLPRI, 0}};
        const int ready = ::poll(fds, 4, timeoutMs);
        if (fds[0].revents & POLLIN) drainWake();
        if (fds[3].revents & (POLLPRI | POLLERR)) {
            char buffer[4096];
            ::lseek(mounts.get(), 0, SEEK_SET);
            while (::read(mounts.get(), buffer, sizeof buffer) > 0) {}  // read to the end: the next change wakes again
            onMountChange(pid);
        }
        if (relay && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            relay.pump();
        } else if (ready == 0 && relay && relay.lines->pending()) {
            relay.lines->flush();
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    // What the program wrote before it ended; a child of its own that still holds the output is not
    // waited for.
    if (relay) relay.pump();
    if (relay) relay.lines->flush();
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
    if (start.output >= 0 && ::dup2(start.output, STDOUT_FILENO) < 0) failInChild(setup);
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
    ProgramUser user{st.st_uid, st.st_gid, {}};
    // The owner's own groups, as a login would give them; a user the database does not know has
    // the folder's group alone.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        user.gid = found->pw_gid;
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
        }
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        user.groups = std::move(groups);
    }
    if (user.groups.empty()) user.groups.push_back(user.gid);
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
    if (start.relayTo >= 0) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return std::nullopt;
        relay.from = UniqueFd(p[0]);
        relayWrite = UniqueFd(p[1]);
        const int to = start.relayTo;
        relay.lines = std::make_unique<LineCollapser>([to](std::string_view line) { writeFully(to, line); });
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
    const int status = waitForProgram(pid, relay, start.onMountChange);
    if (WIFEXITED(status)) return ProgramExit{WEXITSTATUS(status), 0};
    return ProgramExit{kKilledLevel, WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL};
}

}  // namespace dos
