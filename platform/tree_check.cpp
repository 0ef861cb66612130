#include "platform/tree_check.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <utility>

#include "platform/dos_text.h"
#include "platform/folder_entries.h"
#include "platform/unique_fd.h"

namespace dos {
namespace {

using Kind = TreeFinding::Kind;

// ARJ's limit on a path, and the size its headers keep (2^32 bytes).
constexpr std::size_t kPathLimit = 512;
constexpr off_t kLargestStored = off_t{1} << 32;

// An exclusion pattern split as ARJ reads it: the folder it names ("" for a bare pattern, else up
// to and with its last '/'), and the names it matches there ("" for everything below the folder).
struct Pattern {
    std::string folder;
    std::string names;
};

std::vector<Pattern> patternsOf(const std::vector<std::string>& excluded) {
    std::vector<Pattern> out;
    for (const std::string& text : excluded) {
        const std::string pattern = trimSpaces(text);
        if (pattern.empty()) continue;
        const std::size_t slash = pattern.rfind('/');
        if (slash == std::string::npos)
            out.push_back({"", pattern});
        else
            out.push_back({pattern.substr(0, slash + 1), pattern.substr(slash + 1)});
    }
    return out;
}

// One folder of the walk: its entries as they are read, its path's length, and which patterns
// apply to the names in it.
struct Level {
    FolderEntries entries;
    std::size_t pathLength = 0;
    bool contentExcluded = false;           // everything below it is excluded
    std::vector<const std::string*> names;  // patterns matched against the names in it
    bool changed = false;                   // entries came or went meanwhile: said once none of them is
    bool plainPath = true;                  // its path is printable ASCII alone
};

struct Walk {
    const TreeRules& rules;
    const std::function<void(std::string_view)>& notePath;
    std::vector<Pattern> patterns;
    bool beforeArchiver;
    bool checksReading;  // root reads everything; other users' files may refuse them
    std::string path;    // of the entry at hand, host names joined by '/'
    std::vector<Level> levels;
    std::set<std::pair<dev_t, ino_t>> linkedFiles;  // regular files with a second link, met so far
    bool storesAnything = false;
};

TreeFinding found(Kind kind, std::string_view path) {
    std::string shown(path);
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return TreeFinding{kind, shown};
}

bool atOrAfter(const timespec& t, const timespec& since) {
    return t.tv_sec != since.tv_sec ? t.tv_sec > since.tv_sec : t.tv_nsec >= since.tv_nsec;
}

// Whether every entry below the folder with this path is excluded, by a pattern naming it or a
// folder above it with nothing after its last '/'.
bool everythingBelowExcluded(const Walk& walk, const std::string& folderPath) {
    const std::string prefix = folderPath.empty() ? std::string() : folderPath + "/";
    return std::any_of(walk.patterns.begin(), walk.patterns.end(), [&](const Pattern& p) {
        return !p.folder.empty() && p.names.empty() && prefix.starts_with(p.folder);
    });
}

// Enters a folder (open for reading) whose path is walk.path.
void enter(Walk& walk, UniqueFd folder) {
    Level level{FolderEntries(std::move(folder)), walk.path.size(), everythingBelowExcluded(walk, walk.path), {}};
    const std::string prefix = walk.path.empty() ? std::string() : walk.path + "/";
    for (const Pattern& p : walk.patterns)
        if (p.folder.empty() || (!p.names.empty() && p.folder == prefix)) level.names.push_back(&p.names);
    walk.levels.push_back(std::move(level));
}

bool isExcluded(const Level& level, const std::string& name) {
    return level.contentExcluded || std::any_of(level.names.begin(), level.names.end(), [&](const std::string* p) {
               return ::fnmatch(p->c_str(), name.c_str(), 0) == 0;
           });
}

bool isOwnName(const Walk& walk, std::string_view name) {
    return walk.levels.size() == 1 && std::any_of(walk.rules.ownNames.begin(), walk.rules.ownNames.end(),
                                                  [&](const std::string& own) { return sameIgnoringCase(own, name); });
}

// What the walk before the archiver finds in one entry that ARJ would store.
std::optional<Kind> problemOf(Walk& walk, const Level& level, const std::string& name, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return Kind::SymbolicLink;
    if (S_ISREG(st.st_mode)) {
        if (walk.checksReading && ::faccessat(level.entries.fd(), name.c_str(), R_OK, AT_EACCESS) != 0)
            return Kind::Unreadable;
        if (st.st_nlink > 1 && !walk.linkedFiles.insert({st.st_dev, st.st_ino}).second) return Kind::SecondHardLink;
        if (st.st_size >= kLargestStored) return Kind::TooLarge;
    }
    if (walk.rules.rootHostLength + 1 + walk.path.size() >= kPathLimit) return Kind::PathTooLong;
    return std::nullopt;
}

// Looks at one entry of the innermost folder; a finding ends the walk.
bool plainAscii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::optional<TreeFinding> visit(Walk& walk, const std::string& name) {
    Level& level = walk.levels.back();
    const std::size_t folderLength = level.pathLength;
    walk.path.resize(folderLength);
    if (folderLength > 0) walk.path += '/';
    walk.path += name;
    const bool excluded = isExcluded(level, name);
    bool pendingChange = false;

    struct stat st;
    if (::fstatat(level.entries.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || !walk.beforeArchiver) return std::nullopt;
        // A folder that can be listed but not searched hides what every one of its entries is.
        if (errno == EACCES) {
            if (level.contentExcluded) return std::nullopt;
            return found(Kind::Unreadable, std::string_view(walk.path).substr(0, folderLength));
        }
        return excluded ? std::nullopt : std::optional(found(Kind::Unreadable, walk.path));
    }

    if (walk.beforeArchiver) {
        if (walk.levels.size() == 1 && name.front() == '.') return found(Kind::DotNameAtTop, walk.path);
        if (!excluded) {
            walk.storesAnything = true;
            if (const std::optional<Kind> problem = problemOf(walk, level, name, st)) return found(*problem, walk.path);
            if (walk.notePath && !(level.plainPath && plainAscii(name))) walk.notePath(walk.path);
        } else if (walk.path.size() >= kPathLimit) {
            return found(Kind::PathTooLong, walk.path);
        }
    } else if (!excluded && atOrAfter(st.st_ctim, *walk.rules.changedSince)) {
        // A folder's own change is that an entry came or went: one that came is reported itself, so
        // the folder only once the walk has left it.
        if (!S_ISDIR(st.st_mode)) return found(Kind::Changed, walk.path);
        pendingChange = true;
    }

    if (S_ISDIR(st.st_mode)) {
        UniqueFd folder(::openat(level.entries.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            // ARJ cannot look into it either; what it holds is lost unless all of it is excluded.
            if (errno == ENOENT || !walk.beforeArchiver || everythingBelowExcluded(walk, walk.path))
                return std::nullopt;
            return found(Kind::Unreadable, walk.path);
        }
        const bool plainPath = level.plainPath && plainAscii(name);
        enter(walk, std::move(folder));  // (level is no longer to be used)
        walk.levels.back().changed = pendingChange;
        walk.levels.back().plainPath = plainPath;
    }
    return std::nullopt;
}

TreeFinding walkTree(Walk& walk, int rootFolder) {
    UniqueFd root(::openat(rootFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return walk.beforeArchiver ? found(Kind::Unreadable, "") : TreeFinding{};
    enter(walk, std::move(root));
    while (!walk.levels.empty()) {
        Level& level = walk.levels.back();
        if (const std::optional<FolderEntry> entry = level.entries.next()) {
            if (isOwnName(walk, entry->name)) continue;
            if (std::optional<TreeFinding> finding = visit(walk, std::string(entry->name))) return *finding;
            continue;
        }
        if (level.entries.failed() && walk.beforeArchiver && !level.contentExcluded)
            return found(Kind::Unreadable, std::string_view(walk.path).substr(0, level.pathLength));
        if (level.changed) return found(Kind::Changed, std::string_view(walk.path).substr(0, level.pathLength));
        walk.levels.pop_back();
    }
    if (walk.beforeArchiver && !walk.storesAnything) return found(Kind::Empty, "");
    return {};
}

}  // namespace

TreeFinding checkTree(int rootFolder, const TreeRules& rules, const std::function<void(std::string_view)>& notePath) {
    Walk walk{rules, notePath, patternsOf(rules.excluded), !rules.changedSince.has_value(), ::geteuid() != 0, {}, {},
              {},    false};
    return walkTree(walk, rootFolder);
}

timespec fileClockNow() {
    // The clock is read as the file system reads it: from the change time of a file of our own,
    // written until it moves on (by the next tick, or at once where times are fine-grained). Every
    // change stamped before the first write is older than the result; the kernel keeps the stamps
    // of later changes, of any file, from going back before it.
    const UniqueFd probe(static_cast<int>(::memfd_create("tallowcap-clock", MFD_CLOEXEC)));
    timespec first{}, now{};
    for (int i = 0; probe && i < 10000; ++i) {
        struct stat st;
        if (::write(probe.get(), "", 1) != 1 || ::fstat(probe.get(), &st) != 0) break;
        now = st.st_ctim;
        if (i == 0) first = now;
        if (now.tv_sec != first.tv_sec || now.tv_nsec != first.tv_nsec) return now;
        const timespec pause{0, 100 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace dos
