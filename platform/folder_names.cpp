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
// in the tick of a reading may leave the time as it was. A reading is kept only once the folder's
// time lies well before it.
constexpr long kSettledNanoseconds = 50L * 1000 * 1000;

struct Reading {
    timespec mtime{};
    bool settled = false;
    std::unordered_map<std::string, std::vector<std::string>> byFoldedName;
};

std::map<std::pair<dev_t, ino_t>, Reading>& readings() {
    static std::map<std::pair<dev_t, ino_t>, Reading> kept;
    return kept;
}

long g_readings = 0;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

long nanosecondsSince(const timespec& t) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (now.tv_sec - t.tv_sec) * 1000000000L + (now.tv_nsec - t.tv_nsec);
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
    r.settled = nanosecondsSince(st.st_mtim) > kSettledNanoseconds;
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
    if (it != kept.end() && it->second.settled && sameTime(it->second.mtime, st.st_mtim)) return &it->second;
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
    if (it == readings().end() || !it->second.settled) return;
    change(it->second);
    it->second.mtime = st.st_mtim;
}

}  // namespace

std::vector<std::string> namesLike(int folder, const std::string& name) {
    if (const Reading* r = keptReading(folder)) {
        auto it = r->byFoldedName.find(lowerAscii(name));
        return it == r->byFoldedName.end() ? std::vector<std::string>{} : it->second;
    }
    // A folder we may pass through but not list: the name as it is, when it is there.
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return {name};
    return {};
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
