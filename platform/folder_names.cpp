#include "platform/folder_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos_text.h"
#include "platform/folder_entries.h"
#include "platform/unique_fd.h"

namespace dos {
namespace {

long g_readings = 0;

bool hasName(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Every spelling of the name in the folder, in byte order, from one pass over its entries that
// keeps only those spellings. Nothing of it is kept for the next lookup: a folder's times are no
// sign that its names are as they were (its owner can set the modification time back), and a
// pass costs little beside the walk the archiver makes of the tree anyway.
std::vector<std::string> spellingsFromReading(int folder, const std::string& name) {
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) {
        // A folder we may pass through but not list: the name as it is, when it is there.
        if (hasName(folder, name)) return {name};
        return {};
    }
    ++g_readings;
    std::vector<std::string> found;
    FolderEntries entries(std::move(listing));
    while (const std::optional<FolderEntry> entry = entries.next())
        if (sameIgnoringCase(entry->name, name)) found.emplace_back(entry->name);
    if (entries.failed() && found.empty() && hasName(folder, name)) found.push_back(name);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::optional<std::string> spellingIn(int folder, const std::string& name, Search search) {
    const std::string upper = upperAscii(name);
    if (hasName(folder, upper)) return upper;
    const std::string lower = lowerAscii(name);
    if (lower != upper && hasName(folder, lower)) return lower;
    if (search == Search::ToMake) return std::nullopt;
    std::vector<std::string> others = spellingsFromReading(folder, name);
    if (others.empty()) return std::nullopt;
    return others.front();
}

std::vector<std::string> spellingsIn(int folder, const std::string& name) {
    std::vector<std::string> found;
    const std::string upper = upperAscii(name), lower = lowerAscii(name);
    if (hasName(folder, upper)) found.push_back(upper);
    if (lower != upper && hasName(folder, lower)) found.push_back(lower);
    if (found.empty()) found = spellingsFromReading(folder, name);
    return found;
}

long folderReadings() { return g_readings; }

}  // namespace dos
