/*
 * Runs a callback in a forked child that first gives up its rights, and brings the joined lines
 * back to the parent through a pipe.
 */
#include "tests/support/as_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool becomeUser(uid_t uid, gid_t gid) {
    // The uid goes last, because without root's rights the two group calls would be refused.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

std::string linesAsUser(uid_t uid, const std::function<std::vector<std::string>()>& lines) {
    int answer[2];
    if (::pipe(answer) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        std::string text = "(could not become the user)";
        if (becomeUser(uid, uid)) {
            text.clear();
            for (const std::string& line : lines()) text += line + "\n";
        }
        const ssize_t written = ::write(answer[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(answer[1]);
    std::string text;
    char buffer[512];
    // Reading ends only once every write end is closed, hence the parent's close above; waiting
    // for the child first could deadlock on a full pipe.
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

}  // namespace testsupport
