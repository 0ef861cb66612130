#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/dos_text.h"
#include "platform/signals.h"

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

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// How long a program that was passed an ending signal gets to finish before it is killed.
constexpr int kEndingGraceMs = 3000;

// Waits for the program. The program's end (a pidfd) and the front end's signal wake-up are waited
// for together, so an ending signal that arrives at any moment, even just before the wait, is seen:
// it is passed on (with SIGCONT, should the program be stopped), and a program that outlives the
// grace period is killed. Returns the wait status, or -1.
int waitForProgram(pid_t pid) {
    using Clock = std::chrono::steady_clock;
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
        pollfd fds[2] = {{wakeDescriptor(), POLLIN, 0}, {pidfd, POLLIN, 0}};
        ::poll(fds, pidfd >= 0 ? 2 : 1, timeoutMs);
        if (fds[0].revents & POLLIN) drainWake();
    }
    if (pidfd >= 0) ::close(pidfd);
    return status;
}

}  // namespace

std::optional<int> startAndWait(const ProgramStart& start) {
    SpawnSetup setup;
    posix_spawn_file_actions_addfchdir_np(&setup.actions, start.folder);
    if (start.output >= 0) posix_spawn_file_actions_adddup2(&setup.actions, start.output, STDOUT_FILENO);
    // The program starts with the dispositions and the mask a shell would give it, whatever the
    // front end ignores or catches: Ctrl+C, Ctrl+Z, a closed pipe and a file-size limit act on it,
    // and its own children are waited for.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGTERM, SIGCONT, SIGWINCH})
        sigaddset(&defaults, sig);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& a : start.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (start.environment) {
        for (const std::string& e : *start.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    IgnoreTerminalInterrupts quiet;
    pid_t pid = 0;
    if (posix_spawn(&pid, start.program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    start.environment ? envp.data() : environ) != 0) {
        return std::nullopt;
    }
    const int status = waitForProgram(pid);
    if (status >= 0 && WIFEXITED(status)) return WEXITSTATUS(status);
    return kKilledLevel;
}

}  // namespace dos
