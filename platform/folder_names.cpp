#include "platform/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/dos_text.h"

namespace dos {
namespace {

// A folder's timestamps come from a clock that moves in ticks of a few milliseconds: a change made
// in the tick of a reading may leave the time as it was. A reading taken that close to the folder's
// last change is read once more when the tick has surely passed.
constexpr long kSettledNanoseconds = 20L * 1000 * 1000;

struct Reading {
    timespec mtime{};
    timespec readAt{};
    bool settled = false;
    std::unordered_map<std::string, std::vector<std::string>> byFoldedName;
};

std::map<std::pair<dev_t, ino_t>, Reading>& readings() {
    static std::map<std::pair<dev_t, ino_t>, Reading> kept;
    return kept;
}

long g_readings = 0;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

long nanosecondsBetween(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1000000000L + (to.tv_nsec - from.tv_nsec);
}

bool readFolder(int folder, const struct stat& st, Reading& out) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return false;
    }
    ++g_readings;
    Reading r;
    r.mtime = st.st_mtim;
    r.readAt = now();
    r.settled = nanosecondsBetween(st.st_mtim, r.readAt) > kSettledNanoseconds;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        r.byFoldedName[lowerAscii(name)].emplace_back(name);
    }
    ::closedir(d);
    for (auto& [folded, names] : r.byFoldedName)
        if (names.size() > 1) std::sort(names.begin(), names.end());
    out = std::move(r);
    return true;
}

Reading* keptReading(int folder) {
    struct stat st;
    if (::fstat(folder, &st) != 0) return nullptr;
    auto& kept = readings();
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    auto it = kept.find(key);
    if (it != kept.end() && sameTime(it->second.mtime, st.st_mtim) &&
        (it->second.settled || nanosecondsBetween(it->second.readAt, now()) < kSettledNanoseconds))
        return &it->second;
    Reading fresh;
    if (!readFolder(folder, st, fresh)) return nullptr;
    Reading& slot = kept[key];
    slot = std::move(fresh);
    return &slot;
}

// After a change of our own the folder's time moves on: the kept names follow the change and take
// the new time, so that the next lookup does not read the folder again. (The kept names were
// checked against the folder's time at the lookup just before.)
template <class Change>
void follow(int folder, Change change) {
    struct stat st;
    if (::fstat(folder, &st) != 0) return;
    auto it = readings().find(std::make_pair(st.st_dev, st.st_ino));
    if (it == readings().end()) return;
    change(it->second);
    it->second.mtime = st.st_mtim;
}

bool hasName(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Every spelling of the name in the folder, from a reading of it, in byte order.
std::vector<std::string> spellingsFromReading(int folder, const std::string& name) {
    if (const Reading* r = keptReading(folder)) {
        auto it = r->byFoldedName.find(lowerAscii(name));
        return it == r->byFoldedName.end() ? std::vector<std::string>{} : it->second;
    }
    // A folder we may pass through but not list: the name as it is, when it is there.
    if (hasName(folder, name)) return {name};
    return {};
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

void noteNameAdded(int folder, const std::string& name) {
    follow(folder, [&](Reading& r) {
        auto& names = r.byFoldedName[lowerAscii(name)];
        if (std::find(names.begin(), names.end(), name) != names.end()) return;
        names.insert(std::upper_bound(names.begin(), names.end(), name), name);
    });
}

void noteNameRemoved(int folder, const std::string& name) {
    follow(folder, [&](Reading& r) {
        auto it = r.byFoldedName.find(lowerAscii(name));
        if (it == r.byFoldedName.end()) return;
        std::erase(it->second, name);
        if (it->second.empty()) r.byFoldedName.erase(it);
    });
}

long folderReadings() { return g_readings; }

}  // namespace dos
