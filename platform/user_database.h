#pragma once
// A user as the user database gives them, read in one place.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace dos {

struct UserEntry {
    std::string name;
    gid_t gid = 0;              // the primary group
    std::string home;           // as the database names it; it may not exist
    std::vector<gid_t> groups;  // every group a login would give them, the primary one included
};

// nullopt when the database does not know the uid.
std::optional<UserEntry> userEntry(uid_t uid);

}  // namespace dos
