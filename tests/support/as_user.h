#pragma once
// A child process that holds another user's rights alone: the tests run as root, who reads and
// writes everything.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Drops root's rights for uid and gid, supplementary groups too, in this process for good; true
// when all three took.
bool becomeUser(uid_t uid, gid_t gid);

// Runs `lines` in a forked child as uid and gid (the same number) and returns what it gave, each
// line ended by '\n'; "(could not become the user)" or "(no pipe)" when it could not run.
std::string linesAsUser(uid_t uid, const std::function<std::vector<std::string>()>& lines);

}  // namespace testsupport
