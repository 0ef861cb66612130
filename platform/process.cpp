#include "platform/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dos {
namespace {

std::string& tail() {
    static std::string t;
    return t;
}

}  // namespace

void setCommandTail(int argc, char** argv) {
    std::string t;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) t += ' ';
        t += argv[i];
    }
    tail() = std::move(t);
}

void setCommandTail(std::string t) { tail() = std::move(t); }

const std::string& commandTail() { return tail(); }

StandardDescriptors holdStandardDescriptors() {
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed[fd] = true;
        // The lowest free number is this one, as the lower ones are open by now. No O_CLOEXEC: the
        // archiver inherits the placeholder in its place too.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) ::dup2(opened, fd), ::close(opened);
    }
    return {closed[0], closed[1], closed[2]};
}

bool answerOnStandardOutput(std::string_view text, std::string& why) {
    // C's stdio, not iostream: the standard streams' set-up would cost every run of the program
    // 0.7 MB of memory for the few lines it writes this way.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fclose(stdout) == 0 && written) return true;
    why = std::strerror(errno);
    return false;
}

void sayOnStandardError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

bool allowOpenFiles(long needed, long& allowed) {
    struct rlimit limit {};
    const rlim_t wanted = static_cast<rlim_t>(needed);
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return true;
    allowed = static_cast<long>(limit.rlim_cur);
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

void endProgram(int status) { throw ProgramEnd{status, 0}; }

void endProgramBySignal(int signal) { throw ProgramEnd{128 + signal, signal}; }

}  // namespace dos
