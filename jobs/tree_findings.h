#pragma once
// A backup's two looks at its tree, by the archiver's rules (jobs/archiver.h): before ARJ starts,
// what would make the whole set wrong and what ARJ would not store or bring back, which is then
// left out; after it ended, what it stores that changed while it read the tree.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drives.h"

namespace tallowcap {

// What one folder's stored names were, in a few bytes: their number and the sum of their hashes,
// so that a name that came or went is seen without a list of the names. Names the exclusions leave
// out are not counted.
struct StoredNames {
    std::uint64_t count = 0;
    std::uint64_t hashes = 0;
    friend bool operator==(const StoredNames&, const StoredNames&) = default;
};

struct IdentityHash {
    std::size_t operator()(const dos::FileIdentity& id) const {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 31 +
                                          static_cast<std::uint64_t>(id.device));
    }
};

struct TreeSurvey {
    // What would make the whole set wrong (nothing to back up, a folder the job cannot read, a path
    // too long, a dot name at the top, an entry that must be left out but cannot be named to ARJ),
    // as the line that names it. Nothing else counts then.
    std::optional<std::string> refusal;
    // A line for each entry ARJ would not store or bring back, naming it ("C:\WC30\MSGS\LINK is
    // ..."), in the order the walk met them.
    std::vector<std::string> leftOut;
    // The patterns that keep those entries out of ARJ's reading, one a line (LF): an exclusion list.
    std::string leaveOutList;
    // The paths below the root of the stored entries whose names do not show as they stand (a line
    // feed, an escape in a name), for reading ARJ's listing of them; a few thousand at most.
    std::vector<std::string> oddNames;
    // Each folder whose names are stored, by its identity: what they were.
    std::unordered_map<dos::FileIdentity, StoredNames, IdentityHash> folders;
};

// The walk before the archiver. `root` is the root directory the job holds.
TreeSurvey surveyTree(const dos::HostName& root);

// The walk after it: what ARJ stores that changed since `since` (taken with dos::fileClockNow() just
// before ARJ started). Names that the exclusions or the survey's list leave out are not looked at.
struct TreeChange {
    // The DOS name of the first entry stored (a file, a link, a folder whose stored names came or
    // went) whose change time is at or after `since`.
    std::optional<std::string> name;
    // Whether a folder's stored names came or went: ARJ may have missed a file it had listed.
    bool namesChanged = false;
};
TreeChange treeChange(const dos::HostName& root, const timespec& since, const TreeSurvey& survey);

}  // namespace tallowcap
