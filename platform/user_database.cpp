/*
 * Looks a uid up in the passwd database, then collects the groups by the name and primary gid
 * found there.
 */
#include "platform/user_database.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>

namespace dos {

std::optional<UserEntry> userEntry(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown uid returns 0 with found left null, so both tests are needed.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    UserEntry user;
    user.name = found->pw_name != nullptr ? found->pw_name : "";
    user.gid = found->pw_gid;
    user.home = found->pw_dir != nullptr ? found->pw_dir : "";
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small this gives -1 and sets count to the number needed: with 70
    // groups, 64 becomes 70.
    if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(user.name.c_str(), user.gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    user.groups = std::move(groups);
    if (user.groups.empty()) user.groups.push_back(user.gid);
    return user;
}

}  // namespace dos
