#include "platform/backup_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <tuple>

#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/unique_fd.h"
#include "platform/write_fully.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

// The files the program keeps in a new set's folder beside the volumes: what says the folder is
// its own (written first, before the archiver runs), and the marker of a swap-in that began.
constexpr const char* kMadeFile = "made";
constexpr const char* kMarker = "swap-in";
constexpr const char* kMadeHeading = "tallowcap new set";
constexpr const char* kMarkerHeading = "tallowcap swap-in 2";
constexpr const char* kRecordHeading = "tallowcap set";
// The marker's word for a set that goes instead of joining the earlier ones.
constexpr const char* kGoes = "-";

std::string recordName(const std::string& stem) { return stem + ".set"; }
std::string keptName(const std::string& stem) { return stem + ".kept"; }

[[noreturn]] void raiseAt(const fs::path& where) { raiseFromErrno(errno, where.string()); }
[[noreturn]] void refuse(const fs::path& where, const std::string& why) {
    throw DosError(kPathFileAccessError, where.string() + ": " + why);
}

UniqueFd openFolderIn(int at, const std::string& name) {
    return UniqueFd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Every name in a folder, "." and ".." left out; a folder that cannot be listed is an error that
// says so, never an empty list.
std::vector<std::string> namesIn(int folder, const fs::path& where) {
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) raiseAt(where);
    DIR* d = ::fdopendir(fd.get());
    if (d == nullptr) raiseAt(where);
    fd.release();
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) {
        errno = err;
        raiseAt(where);
    }
    return names;
}

// The number of a volume's name: backup.000 to backup.999, the stem in any case.
std::optional<int> volumeNumber(const std::string& name, const std::string& stem) {
    if (name.size() != stem.size() + 4 || name[stem.size()] != '.') return std::nullopt;
    if (upperAscii(name.substr(0, stem.size())) != upperAscii(stem)) return std::nullopt;
    int number = 0;
    for (std::size_t i = stem.size() + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// The volumes among the names, in the order of their numbers.
std::vector<std::string> volumesAmong(std::vector<std::string> names, const std::string& stem) {
    std::erase_if(names, [&](const std::string& n) { return !volumeNumber(n, stem); });
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return std::pair(*volumeNumber(a, stem), a) < std::pair(*volumeNumber(b, stem), b);
    });
    return names;
}

}  // namespace

std::string volumeName(std::string_view stem, std::size_t number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, ".%03zu", number);
    return std::string(stem) + digits;
}

namespace {

void syncFolder(int folder, const fs::path& where) {
    if (::fsync(folder) != 0) raiseAt(where);
}

// A file of the set, opened to read: a regular file, never through a link.
UniqueFd openSetFile(int folder, const std::string& name, const fs::path& where) {
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) raiseAt(where / name);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) raiseAt(where / name);
    if (!S_ISREG(st.st_mode)) refuse(where / name, "not a file");
    return fd;
}

void closeChecked(UniqueFd& fd, const fs::path& where) {
    if (::close(fd.release()) != 0 && errno != EINTR) raiseAt(where);
}

// A small file of the program's, written whole and synced under a name no one else can take first.
void writeSmallFile(int folder, const std::string& name, const std::string& text, const fs::path& where) {
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) raiseAt(where / name);
    UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) raiseAt(where / name);
    if (!writeFully(fd.get(), text) || ::fsync(fd.get()) != 0) raiseAt(where / name);
    closeChecked(fd, where / name);
}

// A small file's lines; nullopt when it is not there, not a file, too large, or cut short (the last
// line without its line end was never finished).
std::optional<std::vector<std::string>> readLines(int folder, const std::string& name) {
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256 * 1024) return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd.get(), text.data(), text.size(), 0) != st.st_size) return std::nullopt;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string recordText(const SetRecord& r) {
    return std::string(kRecordHeading) + "\nmade " + std::to_string(r.made.tv_sec) + " " +
           std::to_string(r.made.tv_nsec) + "\nunchanged " + (r.unchanged ? "1" : "0") + "\nnights-without " +
           std::to_string(r.nightsWithout) + "\n";
}

std::optional<SetRecord> readRecord(int folder, const std::string& name) {
    const std::optional<std::vector<std::string>> lines = readLines(folder, name);
    if (!lines || lines->size() < 4 || (*lines)[0] != kRecordHeading) return std::nullopt;
    SetRecord r;
    long long sec = 0, nsec = 0;
    int unchanged = 0;
    if (std::sscanf((*lines)[1].c_str(), "made %lld %lld", &sec, &nsec) != 2 ||
        std::sscanf((*lines)[2].c_str(), "unchanged %d", &unchanged) != 1 ||
        std::sscanf((*lines)[3].c_str(), "nights-without %d", &r.nightsWithout) != 1)
        return std::nullopt;
    r.made = {static_cast<time_t>(sec), static_cast<long>(nsec)};
    r.unchanged = unchanged != 0;
    return r;
}

// The marker of a swap-in: where the set it replaces goes, and the new set's files by inode, so that
// a volume of this job is never taken for one of the set it replaces, whatever the clocks say.
struct Marker {
    std::string kept = kGoes;  // the folder in backup.kept the replaced set joins, or kGoes
    std::vector<std::pair<ino_t, std::string>> files;
};

std::optional<Marker> readMarker(int folder) {
    const std::optional<std::vector<std::string>> lines = readLines(folder, kMarker);
    if (!lines || lines->size() < 3 || (*lines)[0] != kMarkerHeading || lines->back() != "end") return std::nullopt;
    Marker m;
    if ((*lines)[1].rfind("kept ", 0) != 0) return std::nullopt;
    m.kept = (*lines)[1].substr(5);
    for (std::size_t i = 2; i + 1 < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        unsigned long long inode = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "file %llu %n", &inode, &used) != 1 || used <= 0) return std::nullopt;
        m.files.emplace_back(static_cast<ino_t>(inode), line.substr(static_cast<std::size_t>(used)));
    }
    return m;
}

void writeMarker(int folder, const Marker& m, const fs::path& where) {
    std::string text = std::string(kMarkerHeading) + "\nkept " + m.kept + "\n";
    for (const auto& [inode, name] : m.files) text += "file " + std::to_string(inode) + " " + name + "\n";
    writeSmallFile(folder, kMarker, text + "end\n", where);
    syncFolder(folder, where);
}

// Whose folder the program may work in: this user's alone, or also, for root, another user's.
enum class Whose { Own, OwnOrRootInOthers };

// A folder of the program's, opened to work in (made first where `make`): a folder, no link, of
// whom `whose` allows; else refused with `theirs` as the reason. None when it is not there.
UniqueFd openOwnFolder(int at, const std::string& name, const fs::path& where, bool make, Whose whose = Whose::Own,
                       const char* theirs = "another user's folder") {
    if (make && ::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) raiseAt(where);
    UniqueFd fd = openFolderIn(at, name);
    if (!fd) {
        if (errno == ENOENT && !make) return fd;
        if (errno == ELOOP || errno == ENOTDIR) refuse(where, "not a folder of this program's");
        raiseAt(where);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) raiseAt(where);
    if (st.st_uid != ::geteuid() && !(whose == Whose::OwnOrRootInOthers && ::geteuid() == 0)) refuse(where, theirs);
    return fd;
}

// The folder of the earlier sets, opened to work in. It is the job's user's own, or, for root,
// another user's folder that is no link: root then works only in sets of its own inside it (each
// its own folder), as every user does, so a target that root's and its owner's jobs take in turn
// keeps both users' earlier sets. A folder that another user made, in which this (not root) user
// cannot keep the sets it replaces, is refused.
UniqueFd openKeptFolder(int top, const std::string& stem, const fs::path& host, bool make) {
    return openOwnFolder(top, keptName(stem), host / keptName(stem), make, Whose::OwnOrRootInOthers,
                         "another user's folder, in which this user cannot keep its sets; rename it or take it away");
}

// Removes the files of a set that a folder holds (its volumes and its record, nothing else), then
// the folder itself when nothing else is left in it and it is still the folder at that name.
void removeSetFolder(int parent, const std::string& name, int folder, const std::string& stem, const fs::path& where) {
    struct stat held, named;
    if (::fstat(folder, &held) != 0) raiseAt(where);
    if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || identityOf(named) != identityOf(held))
        return;  // moved away meanwhile: it is no longer where the program keeps its sets
    for (const std::string& entry : namesIn(folder, where))
        if (volumeNumber(entry, stem) || entry == recordName(stem) || entry == kMadeFile || entry == kMarker)
            if (::unlinkat(folder, entry.c_str(), 0) != 0 && errno != ENOENT) raiseAt(where / entry);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && errno != ENOTEMPTY) raiseAt(where);
}

// The files of a set at the top that are not the new set's: its volumes (any spelling) and its
// record, the volumes in the order of their numbers, the record last.
std::vector<std::string> replacedFiles(int top, const std::string& stem, const std::set<FileIdentity>& newFiles,
                                       const fs::path& host) {
    std::vector<std::string> old;
    for (const std::string& name : namesIn(top, host)) {
        if (!volumeNumber(name, stem) && name != recordName(stem)) continue;
        struct stat st;
        if (::fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            raiseAt(host / name);
        }
        if (S_ISDIR(st.st_mode) || newFiles.count(identityOf(st))) continue;
        old.push_back(name);
    }
    std::vector<std::string> ordered = volumesAmong(old, stem);
    if (std::find(old.begin(), old.end(), recordName(stem)) != old.end()) ordered.push_back(recordName(stem));
    return ordered;
}

// The second half of a swap-in, from its marker on; run again after an end half-way, it does what is
// left. First the set it replaces leaves the top, its first volume first (into the earlier sets'
// folder, or away): from then on plain arj finds no chain at the top. Then the new set comes in, its
// record first and its first volume last, so its chain is there only once it is whole.
void finishSwapIn(int top, int folder, const Marker& marker, const std::string& stem, const fs::path& host) {
    const fs::path where = host / kNewSetFolder;
    struct stat topSt;
    if (::fstat(top, &topSt) != 0) raiseAt(host);
    std::set<FileIdentity> newFiles;
    for (const auto& [inode, name] : marker.files) newFiles.insert({topSt.st_dev, inode});

    const std::vector<std::string> old = replacedFiles(top, stem, newFiles, host);
    if (!old.empty()) {
        if (marker.kept == kGoes) {
            for (const std::string& name : old)
                if (::unlinkat(top, name.c_str(), 0) != 0 && errno != ENOENT) raiseAt(host / name);
        } else {
            const fs::path keptHost = host / keptName(stem);
            const UniqueFd kept = openKeptFolder(top, stem, host, true);
            const UniqueFd into = openOwnFolder(kept.get(), marker.kept, keptHost / marker.kept, true);
            for (const std::string& name : old)
                if (::renameat(top, name.c_str(), into.get(), name.c_str()) != 0 && errno != ENOENT)
                    raiseAt(host / name);
            syncFolder(into.get(), keptHost / marker.kept);
            syncFolder(kept.get(), keptHost);
        }
        syncFolder(top, host);
    }

    std::vector<std::string> volumes, others;
    for (const auto& [inode, name] : marker.files) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != inode) continue;  // in
        (volumeNumber(name, stem) ? volumes : others).push_back(name);
    }
    volumes = volumesAmong(volumes, stem);
    std::reverse(volumes.begin(), volumes.end());
    others.insert(others.end(), volumes.begin(), volumes.end());
    for (const std::string& name : others)
        if (::renameat(folder, name.c_str(), top, name.c_str()) != 0) raiseAt(host / name);
    syncFolder(top, host);
    removeSetFolder(top, kNewSetFolder, folder, stem, where);
    syncFolder(top, host);
}

struct Top {
    UniqueFd folder;  // read access: listed and synced
    fs::path host;
    FileIdentity identity;
};

// The drive's top folder as its path leads now, as the archiver would find it by that path: a medium
// mounted there since the program started is the one the set goes onto.
Top topAt(const fs::path& host) {
    Top out;
    out.host = host;
    out.folder = UniqueFd(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!out.folder || ::fstat(out.folder.get(), &st) != 0) raiseAt(host);
    out.identity = identityOf(st);
    return out;
}

// What an earlier job left at the new set's name: a swap-in finished (its marker is there), or the
// folder of a set that never got that far removed. Anything the program did not make there (another
// user's folder, a file, a folder with other files in it: a stick's lost+found renamed) is refused,
// and nothing in it is touched. A link is removed: it is no data, and what it leads to stays.
void settleIn(const Top& top, const std::string& stem) {
    const fs::path where = top.host / kNewSetFolder;
    UniqueFd folder = openFolderIn(top.folder.get(), kNewSetFolder);
    if (!folder) {
        if (errno == ENOENT) return;
        if (errno != ELOOP && errno != ENOTDIR) raiseAt(where);
        struct stat st;
        if (::fstatat(top.folder.get(), kNewSetFolder, &st, AT_SYMLINK_NOFOLLOW) != 0) raiseAt(where);
        if (!S_ISLNK(st.st_mode)) refuse(where, "a file this program did not make; it was left as it is");
        if (::unlinkat(top.folder.get(), kNewSetFolder, 0) != 0 && errno != ENOENT) raiseAt(where);
        return;
    }
    struct stat st;
    if (::fstat(folder.get(), &st) != 0) raiseAt(where);
    if (st.st_uid != ::geteuid()) refuse(where, "another user's folder; it was left as it is");
    bool made = false, marker = false;
    for (const std::string& name : namesIn(folder.get(), where)) {
        struct stat file;
        if (::fstatat(folder.get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) raiseAt(where / name);
        const bool ours = name == kMadeFile || name == kMarker || name == recordName(stem) || volumeNumber(name, stem);
        if (!ours || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid())
            refuse(where / name, "not a file of this program's; the folder was left as it is");
        made = made || name == kMadeFile;
        marker = marker || name == kMarker;
    }
    // (A folder still empty was made by a job ended before it could mark it.)
    if (!made && !namesIn(folder.get(), where).empty())
        refuse(where, "a folder this program did not make; it was left as it is");
    if (marker)
        if (const std::optional<Marker> m = readMarker(folder.get())) {
            finishSwapIn(top.folder.get(), folder.get(), *m, stem, top.host);
            return;
        }
    removeSetFolder(top.folder.get(), kNewSetFolder, folder.get(), stem, where);
}

// The total size of these volumes at the top: the size of the set there now.
std::uint64_t setSize(int top, const std::vector<std::string>& volumes) {
    std::uint64_t total = 0;
    for (const std::string& name : volumes) {
        struct stat st;
        if (::fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

std::uint64_t roomOn(int folder, const fs::path& where) {
    struct statvfs fsSt;
    if (::fstatvfs(folder, &fsSt) != 0) raiseAt(where);
    return static_cast<std::uint64_t>(fsSt.f_bavail) * fsSt.f_frsize;
}

// An earlier set in backup.kept: its folder's name, when it was made, and whether its tree was
// unchanged.
struct Earlier {
    std::string name;
    timespec made{};
    bool unchanged = true;  // a set without a record was made before records were kept, by a night
                            // that had to be unchanged to be put in place
};

// The earlier sets, newest first: by the moment in their records (a set of an earlier version, by
// when its first volume was written), as several made within one second share their name's moment.
std::vector<Earlier> earlierSets(int top, const std::string& stem, const fs::path& host) {
    const fs::path keptHost = host / keptName(stem);
    const UniqueFd kept = openKeptFolder(top, stem, host, false);
    std::vector<Earlier> out;
    if (!kept) return out;
    for (const std::string& name : namesIn(kept.get(), keptHost)) {
        struct stat st;
        if (::fstatat(kept.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        Earlier e{name, st.st_mtim};
        if (const UniqueFd set = openFolderIn(kept.get(), name)) {
            if (const std::optional<SetRecord> r = readRecord(set.get(), recordName(stem))) {
                e.unchanged = r->unchanged;
                e.made = r->made;
            } else if (::fstatat(set.get(), volumeName(stem, 0).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                e.made = st.st_mtim;
            }
        }
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const Earlier& a, const Earlier& b) {
        return std::tie(a.made.tv_sec, a.made.tv_nsec, a.name) > std::tie(b.made.tv_sec, b.made.tv_nsec, b.name);
    });
    return out;
}

// The earlier set that stays whatever the rule says: the newest one of an unchanged night, while the
// current set is not of one.
std::optional<std::string> mustStay(const std::vector<Earlier>& sets, bool currentUnchanged) {
    if (currentUnchanged) return std::nullopt;
    for (const Earlier& e : sets)
        if (e.unchanged) return e.name;
    return std::nullopt;
}

void removeEarlier(int top, const std::string& stem, const std::string& name, const fs::path& host) {
    const fs::path keptHost = host / keptName(stem);
    const UniqueFd kept = openKeptFolder(top, stem, host, false);
    if (!kept) return;
    const UniqueFd set = openOwnFolder(kept.get(), name, keptHost / name, false);
    if (!set) return;
    removeSetFolder(kept.get(), name, set.get(), stem, keptHost / name);
    syncFolder(kept.get(), keptHost);
}

// The earlier sets the rule no longer keeps go, oldest first.
void pruneEarlier(int top, const std::string& stem, const KeepRule& keep, bool currentUnchanged, const fs::path& host) {
    if (!keep.earlier) return;
    const std::vector<Earlier> sets = earlierSets(top, stem, host);
    const std::optional<std::string> stays = mustStay(sets, currentUnchanged);
    for (std::size_t i = sets.size(); i-- > static_cast<std::size_t>(std::max(*keep.earlier, 0));)
        if (sets[i].name != stays) removeEarlier(top, stem, sets[i].name, host);
}

// The name an earlier set's folder gets: the moment it was made, in local time, made unique.
std::string keptFolderName(int top, const std::string& stem, const std::optional<SetRecord>& record,
                           const fs::path& host) {
    time_t made = 0;
    if (record) {
        made = record->made.tv_sec;
    } else {
        // A set of an earlier version: the time its first volume was written.
        const std::vector<std::string> volumes = volumesAmong(namesIn(top, host), stem);
        struct stat st;
        if (!volumes.empty() && ::fstatat(top, volumes.front().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            made = st.st_mtim.tv_sec;
    }
    struct tm local {};
    ::localtime_r(&made, &local);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d_%H%M%S", &local);
    std::string base = text.data();
    const UniqueFd kept = openKeptFolder(top, stem, host, false);
    // In another user's folder of earlier sets (root's job on an owner's target) a name that user
    // could tell in advance could be taken first, and stop the swap-in for good: it gets a part no
    // one can guess.
    struct stat keptSt;
    if (kept && ::fstat(kept.get(), &keptSt) == 0 && keptSt.st_uid != ::geteuid()) {
        std::array<unsigned char, 4> random{};
        if (::getrandom(random.data(), random.size(), 0) == static_cast<ssize_t>(random.size())) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "_%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
            base += hex;
        }
    }
    std::string name = base;
    for (int n = 2; kept && ::faccessat(kept.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0; ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

// A folder on another device than its parent's: a medium is mounted there.
bool isMountPoint(const fs::path& folder, struct stat& st) {
    struct stat parent;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::stat((folder / "..").c_str(), &parent) == 0 &&
           parent.st_dev != st.st_dev;
}

// Whether the process has a file of that device open (is writing a volume there).
bool hasFileOn(pid_t pid, dev_t device) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
        struct stat st;
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device) return true;
    }
    return false;
}

// A digest of a file's bytes as a read gives them now, eight bytes at a time.
std::optional<std::uint64_t> digestOf(int fd) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    std::array<char, 1 << 16> buffer;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return h;
        at += n;
        for (ssize_t i = 0; i < n; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, buffer.data() + i, static_cast<std::size_t>(std::min<ssize_t>(8, n - i)));
            h = (h ^ word) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        h ^= static_cast<std::uint64_t>(n);
    }
}

// One medium's volumes in the folder the archiver wrote them into.
class FolderMedium : public SetMedium {
public:
    FolderMedium(int folder, fs::path where, std::string stem)
        : folder_(folder), where_(std::move(where)), stem_(std::move(stem)) {}

    std::vector<std::string> volumes() const override { return volumesAmong(namesIn(folder_, where_), stem_); }

    void sync() const override {
        for (const std::string& name : volumes()) {
            UniqueFd fd = openSetFile(folder_, name, where_);
            if (::fsync(fd.get()) != 0) raiseAt(where_ / name);
            closeChecked(fd, where_ / name);
        }
        syncFolder(folder_, where_);
    }

    std::string readStart(const std::string& volume, std::size_t bytes) const override {
        const UniqueFd fd = openSetFile(folder_, volume, where_);
        std::string out(bytes, '\0');
        ssize_t n;
        while ((n = ::pread(fd.get(), out.data(), out.size(), 0)) < 0 && errno == EINTR) {}
        if (n < 0) raiseAt(where_ / volume);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    void dropCachedPages() const override {
        for (const std::string& name : volumes()) {
            const UniqueFd fd = openSetFile(folder_, name, where_);
            ::fdatasync(fd.get());
            ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
        }
    }

    std::optional<std::string> readBack() const override {
        for (const std::string& name : volumes()) {
            const UniqueFd fd = openSetFile(folder_, name, where_);
            const std::optional<std::uint64_t> written = digestOf(fd.get());
            if (!written || ::fdatasync(fd.get()) != 0) raiseAt(where_ / name);
            ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
            const std::optional<std::uint64_t> read = digestOf(fd.get());
            if (!read) raiseAt(where_ / name);
            if (*read != *written) return name + " did not read back from the medium as it was written";
        }
        return std::nullopt;
    }

    void setFolder(int folder, fs::path where) {
        folder_ = folder;
        where_ = std::move(where);
    }

private:
    int folder_;
    fs::path where_;
    std::string stem_;
};

// Makes the fresh folder of a new set in a medium's top, marked as the program's own before anything
// is written into it.
UniqueFd makeNewSetFolder(const Top& top) {
    const fs::path where = top.host / kNewSetFolder;
    if (::mkdirat(top.folder.get(), kNewSetFolder, 0700) != 0) raiseAt(where);
    UniqueFd folder = openFolderIn(top.folder.get(), kNewSetFolder);
    struct stat st;
    if (!folder || ::fstat(folder.get(), &st) != 0) raiseAt(where);
    if (st.st_uid != ::geteuid() || st.st_dev != top.identity.device) refuse(where, "not the folder this job made");
    writeSmallFile(folder.get(), kMadeFile, std::string(kMadeHeading) + "\n", where);
    return folder;
}

// A descriptor that no name below leads through (a file, not a folder): the archiver's path to a
// medium that is gone names nothing that can be made.
UniqueFd nowhere() { return UniqueFd(static_cast<int>(::memfd_create("tallowcap-no-medium", MFD_CLOEXEC))); }

}  // namespace

struct NewSet::State {
    std::string stem;
    KeepRule keep;
    Top top;
    UniqueFd folder;  // the new set's on the medium the target has now, read access
    FileIdentity folderIdentity;
    // The descriptor the archiver's path names (/proc/<this process>/fd/<it>): pointed at the new
    // set's folder on each medium in turn, and at nowhere while there is none.
    UniqueFd archiverFolder;
    std::unique_ptr<DriveStandIn> standIn;
    std::unique_ptr<FolderMedium> medium;
    bool hadSet = false;
    std::optional<SetRecord> heldRecord;
    std::uint64_t heldSize = 0;
    bool markerWritten = false;
    bool swapped = false;   // the medium the set is being written onto has its part in place
    bool finished = false;  // the whole set is in place
    // Media: whether the target's folder is a mount point (only there can media change), the
    // medium's device, and what became of the media before this one.
    bool mountPoint = false;
    dev_t device = 0;
    bool changed = false;
    int earlierVolumes = 0;
    bool mediaWhole = true;
    std::string mediaFault;
};

NewSet::NewSet(char letter, std::string stem, KeepRule keep) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.stem = std::move(stem);
    s.keep = keep;
    s.top = topAt(driveRoot(upperAscii(letter)));
    settleIn(s.top, s.stem);
    // The earlier sets' folder must be the program's before anything depends on it.
    (void)openKeptFolder(s.top.folder.get(), s.stem, s.top.host, false);
    const std::vector<std::string> held = volumesAmong(namesIn(s.top.folder.get(), s.top.host), s.stem);
    s.hadSet = !held.empty();
    if (s.hadSet) s.heldRecord = readRecord(s.top.folder.get(), recordName(s.stem));
    s.heldSize = setSize(s.top.folder.get(), held);
    s.folder = makeNewSetFolder(s.top);
    struct stat st;
    if (::fstat(s.folder.get(), &st) != 0) raiseAt(s.top.host / kNewSetFolder);
    s.folderIdentity = identityOf(st);
    s.medium = std::make_unique<FolderMedium>(s.folder.get(), s.top.host / kNewSetFolder, s.stem);
    struct stat mount;
    s.mountPoint = isMountPoint(s.top.host, mount) && identityOf(mount) == s.top.identity;
    s.device = s.top.identity.device;
    s.archiverFolder = UniqueFd(::openat(s.folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!s.archiverFolder) raiseAt(s.top.host / kNewSetFolder);
    const fs::path through = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(s.archiverFolder.get());
    s.standIn = std::make_unique<DriveStandIn>(letter, through, s.archiverFolder.duplicate());
}

NewSet::~NewSet() {
    State& s = *state_;
    s.standIn.reset();
    if (s.swapped || s.markerWritten || !s.folder) return;
    // (A set whose folder was moved away during the job stays where it went; the job said where.)
    try {
        removeSetFolder(s.top.folder.get(), kNewSetFolder, s.folder.get(), s.stem, s.top.host / kNewSetFolder);
    } catch (const DosError&) {
        // Left for the next job on the drive, which removes it first.
    }
}

bool NewSet::hadSet() const { return state_->hadSet; }
std::uint64_t NewSet::heldSize() const { return state_->heldSize; }
const std::optional<SetRecord>& NewSet::heldRecord() const { return state_->heldRecord; }

bool NewSet::removeOldestEarlier() {
    State& s = *state_;
    const bool currentUnchanged = !s.heldRecord || s.heldRecord->unchanged;
    const std::vector<Earlier> sets = earlierSets(s.top.folder.get(), s.stem, s.top.host);
    const std::optional<std::string> stays = mustStay(sets, currentUnchanged);
    for (auto e = sets.rbegin(); e != sets.rend(); ++e) {
        if (e->name == stays) continue;
        removeEarlier(s.top.folder.get(), s.stem, e->name, s.top.host);
        return true;
    }
    return false;
}

void NewSet::makeRoom() {
    State& s = *state_;
    const std::uint64_t current = s.heldSize;
    if (current == 0) return;
    const std::uint64_t wanted = current + current / 8 + (64u << 10);
    while (roomOn(s.top.folder.get(), s.top.host) < wanted && removeOldestEarlier()) {}
}

const fs::path& NewSet::targetFolder() const { return state_->top.host; }

std::uint64_t NewSet::freeRoom() const {
    const State& s = *state_;
    return roomOn(s.top.folder.get(), s.top.host);
}

void NewSet::checkHeld() const {
    const State& s = *state_;
    const UniqueFd now(::open(s.top.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!now || ::fstat(now.get(), &st) != 0 || identityOf(st) != s.top.identity)
        throw DosError(kPathFileAccessError, s.top.host.string() + " is no longer the folder the set was written in");
    if (::fstatat(s.top.folder.get(), kNewSetFolder, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(st) != s.folderIdentity) {
        std::array<char, 4096> path{};
        const std::string fd = "/proc/self/fd/" + std::to_string(s.folder.get());
        const ssize_t n = ::readlink(fd.c_str(), path.data(), path.size() - 1);
        throw DosError(kPathFileAccessError,
                       (s.top.host / kNewSetFolder).string() + " was moved while the archiver wrote the set" +
                           (n > 0 ? "; the set is in " + std::string(path.data(), static_cast<std::size_t>(n)) : ""));
    }
}

const SetMedium& NewSet::medium() const { return *state_->medium; }

int NewSet::firstVolumeHere() const { return state_->earlierVolumes; }

int NewSet::volumeCount() const {
    const State& s = *state_;
    return s.earlierVolumes + (s.swapped ? 0 : static_cast<int>(s.medium->volumes().size()));
}

void NewSet::swapIn(const SetRecord& record) {
    State& s = *state_;
    if (!s.mediaWhole) throw DosError(kDeviceIoError, s.mediaFault);
    if (!s.swapped) {
        checkHeld();
        putInPlace(record);
    }
    s.finished = true;
}

void NewSet::putInPlace(const SetRecord& record) {
    State& s = *state_;
    const fs::path where = s.top.host / kNewSetFolder;
    writeSmallFile(s.folder.get(), recordName(s.stem), recordText(record), where);
    Marker marker;
    if (s.hadSet && (!s.keep.earlier || *s.keep.earlier > 0))
        marker.kept = keptFolderName(s.top.folder.get(), s.stem, s.heldRecord, s.top.host);
    std::vector<std::string> files = s.medium->volumes();
    if (files.empty()) throw DosError(kFileNotFound, where.string() + ": the archiver made no volume");
    files.push_back(recordName(s.stem));
    for (const std::string& name : files) {
        struct stat st;
        if (::fstatat(s.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) raiseAt(where / name);
        marker.files.emplace_back(st.st_ino, name);
    }
    const int here = static_cast<int>(files.size()) - 1;
    syncFolder(s.folder.get(), where);
    writeMarker(s.folder.get(), marker, where);
    s.markerWritten = true;
    finishSwapIn(s.top.folder.get(), s.folder.get(), marker, s.stem, s.top.host);
    s.swapped = true;
    s.earlierVolumes += here;
    pruneEarlier(s.top.folder.get(), s.stem, s.keep, record.unchanged, s.top.host);
    syncFolder(s.top.folder.get(), s.top.host);
}

std::optional<SetRecord> NewSet::countNightWithout() {
    State& s = *state_;
    if (!s.heldRecord || s.swapped || !s.folder) return s.heldRecord;
    SetRecord counted = *s.heldRecord;
    ++counted.nightsWithout;
    // Written in the job's own folder and then put over the record: never a record cut short.
    try {
        const std::string name = recordName(s.stem);
        writeSmallFile(s.folder.get(), name, recordText(counted), s.top.host / kNewSetFolder);
        if (::renameat(s.folder.get(), name.c_str(), s.top.folder.get(), name.c_str()) == 0) {
            ::fsync(s.top.folder.get());
            s.heldRecord = counted;
        }
    } catch (const DosError&) {
        // A target that cannot take the count (a full one) still has its set.
    }
    return counted;
}

bool NewSet::mediaWhole() const { return state_->mediaWhole; }
const std::string& NewSet::mediaFault() const { return state_->mediaFault; }
bool NewSet::changedMedia() const { return state_->changed; }

void NewSet::onMountTableChange(pid_t archiver, const MediumCheck& check) {
    State& s = *state_;
    if (!s.mountPoint || s.finished || !s.mediaWhole) return;
    struct stat st;
    const bool mounted = isMountPoint(s.top.host, st);
    if (mounted && st.st_dev == s.device) return;
    if (!mounted) {
        // A bare mount point: the archiver's path leads nowhere until another medium is there, so
        // nothing lands on the host's own disk; the medium taken out keeps its set as it was.
        if (const UniqueFd none = nowhere()) ::dup3(none.get(), s.archiverFolder.get(), O_CLOEXEC);
        return;
    }
    // Another medium. The archiver is held while the one before it is checked, read back and given
    // its part of the set in place; then its path leads to a folder made apart on the new medium.
    ::kill(archiver, SIGSTOP);
    s.changed = true;
    const auto fail = [&](std::string why) {
        s.mediaWhole = false;
        s.mediaFault = std::move(why);
        if (const UniqueFd none = nowhere()) ::dup3(none.get(), s.archiverFolder.get(), O_CLOEXEC);
        ::kill(archiver, SIGTERM);
        ::kill(archiver, SIGCONT);
    };
    if (hasFileOn(archiver, s.device))
        return fail("A medium was taken from " + s.top.host.string() + " while the archiver wrote to it.");
    try {
        s.medium->sync();
        if (std::optional<std::string> fault = check(*s.medium, s.earlierVolumes, false)) return fail(*fault);
        if (std::optional<std::string> bad = s.medium->readBack())
            return fail("The medium taken from " + s.top.host.string() + " is not whole: " + *bad + ".");
        SetRecord provisional;
        provisional.made = {::time(nullptr), 0};
        putInPlace(provisional);
    } catch (const DosError& error) {
        return fail(std::string("The volumes on the medium taken from ") + s.top.host.string() +
                    " could not be put in place: " + error.what() + ".");
    }
    try {
        Top next = topAt(s.top.host);
        settleIn(next, s.stem);
        s.hadSet = !volumesAmong(namesIn(next.folder.get(), next.host), s.stem).empty();
        s.heldRecord = s.hadSet ? readRecord(next.folder.get(), recordName(s.stem)) : std::nullopt;
        UniqueFd folder = makeNewSetFolder(next);
        struct stat fst;
        if (::fstat(folder.get(), &fst) != 0) raiseAt(next.host / kNewSetFolder);
        if (::dup3(folder.get(), s.archiverFolder.get(), O_CLOEXEC) < 0) raiseAt(next.host / kNewSetFolder);
        s.medium->setFolder(folder.get(), next.host / kNewSetFolder);
        s.folder = std::move(folder);
        s.folderIdentity = identityOf(fst);
        s.top = std::move(next);
        s.device = st.st_dev;
        s.swapped = false;
        s.markerWritten = false;
    } catch (const DosError& error) {
        return fail(std::string("The next medium on ") + s.top.host.string() + " cannot take the set: " + error.what() +
                    ".");
    }
    ::kill(archiver, SIGCONT);
}

void settleSet(char letter, const std::string& stem) { settleIn(topAt(driveRoot(upperAscii(letter))), stem); }

SetOnTarget setOnTarget(char letter, const std::string& stem) {
    SetOnTarget out;
    try {
        const Top top = topAt(driveRoot(upperAscii(letter)));
        out.there = !volumesAmong(namesIn(top.folder.get(), top.host), stem).empty();
        if (out.there) out.record = readRecord(top.folder.get(), recordName(stem));
    } catch (const DosError&) {
        // A target that cannot be read holds no set the job could tell of.
    }
    return out;
}

}  // namespace dos
