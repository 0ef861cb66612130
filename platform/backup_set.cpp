#include "platform/backup_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/drives.h"
#include "platform/unique_fd.h"
#include "platform/write_fully.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

constexpr const char* kMarker = "swap-in";
constexpr const char* kMarkerHeading = "tallowcap new set";

[[noreturn]] void raiseHere(const fs::path& where) { raiseFromErrno(errno, where.string()); }

UniqueFd openFolderIn(int at, const char* name) {
    return UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Every name in a folder, "." and ".." left out, read from a descriptor of its own so that the
// folder's own stays where it is.
void forEachName(int folder, const std::function<void(const std::string&)>& each) {
    DIR* d = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d == nullptr) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") each(name);
    }
    ::closedir(d);
}

// backup.000 to backup.999, the stem in any case.
bool isVolumeName(const std::string& name, const std::string& stem) {
    if (name.size() != stem.size() + 4 || name[stem.size()] != '.') return false;
    if (upperAscii(name.substr(0, stem.size())) != upperAscii(stem)) return false;
    return std::all_of(name.end() - 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> volumesIn(int folder, const std::string& stem) {
    std::vector<std::string> names;
    forEachName(folder, [&](const std::string& name) {
        if (isVolumeName(name, stem)) names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

void syncFolder(int folder, const fs::path& where) {
    if (::fsync(folder) != 0) raiseHere(where);
}

void syncFile(int folder, const std::string& name, const fs::path& where) {
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) raiseHere(where / name);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) raiseHere(where / name);
    if (!S_ISREG(st.st_mode)) throw DosError(kPathFileAccessError, (where / name).string() + ": not a file");
    if (::fsync(fd.get()) != 0) raiseHere(where / name);
    if (::close(fd.release()) != 0 && errno != EINTR) raiseHere(where / name);
}

bool atOrAfter(const timespec& t, const timespec& since) {
    return t.tv_sec > since.tv_sec || (t.tv_sec == since.tv_sec && t.tv_nsec >= since.tv_nsec);
}

struct Marker {
    timespec since{};
    std::vector<std::string> volumes;
};

std::optional<Marker> readMarker(int folder) {
    UniqueFd fd(::openat(folder, kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 * 1024) return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd.get(), text.data(), text.size(), 0) != st.st_size) return std::nullopt;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return std::nullopt;  // cut short: never finished writing
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    Marker marker;
    if (lines.size() < 3 || lines[0] != kMarkerHeading ||
        std::sscanf(lines[1].c_str(), "%ld %ld", &marker.since.tv_sec, &marker.since.tv_nsec) != 2)
        return std::nullopt;
    marker.volumes.assign(lines.begin() + 2, lines.end());
    return marker;
}

void writeMarker(int folder, const Marker& marker, const fs::path& where) {
    std::string text = std::string(kMarkerHeading) + "\n" + std::to_string(marker.since.tv_sec) + " " +
                       std::to_string(marker.since.tv_nsec) + "\n";
    for (const std::string& name : marker.volumes) text += name + "\n";
    UniqueFd fd(::openat(folder, kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) raiseHere(where / kMarker);
    if (!writeFully(fd.get(), text) || ::fsync(fd.get()) != 0) raiseHere(where / kMarker);
    if (::close(fd.release()) != 0 && errno != EINTR) raiseHere(where / kMarker);
    syncFolder(folder, where);
}

// Takes away the folder of a new set and what it holds (only files of ours are in it).
void removeNewSetFolder(int top, int folder, const fs::path& where) {
    forEachName(folder, [&](const std::string& name) { ::unlinkat(folder, name.c_str(), 0); });
    if (::unlinkat(top, kNewSetFolder, AT_REMOVEDIR) != 0 && errno != ENOENT) raiseHere(where);
}

// The second half of a swap-in, from its marker on; run again after an end half-way, it does what
// is left. Each new volume takes the place of the old one of its name; then the old set's other
// volumes go: those of any spelling that the marker does not name and that are older than the job
// (a volume of this job is never taken for an old one).
void finishSwapIn(int top, int folder, const Marker& marker, const std::string& stem, const fs::path& host) {
    const fs::path where = host / kNewSetFolder;
    for (const std::string& name : marker.volumes) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // moved already
        if (::renameat(folder, name.c_str(), top, name.c_str()) != 0) raiseHere(host / name);
    }
    std::vector<std::string> old;
    forEachName(top, [&](const std::string& name) {
        if (!isVolumeName(name, stem) ||
            std::find(marker.volumes.begin(), marker.volumes.end(), name) != marker.volumes.end())
            return;
        struct stat st;
        if (::fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return;
        if (S_ISREG(st.st_mode) && (atOrAfter(st.st_ctim, marker.since) || atOrAfter(st.st_mtim, marker.since))) return;
        old.push_back(name);
    });
    for (const std::string& name : old)
        if (::unlinkat(top, name.c_str(), 0) != 0 && errno != ENOENT) raiseHere(host / name);
    syncFolder(top, host);
    removeNewSetFolder(top, folder, where);
    syncFolder(top, host);
}

struct Top {
    UniqueFd folder;  // read access: listed and synced
    fs::path host;
};

// The drive's top folder as its path leads now, as the archiver finds it by that path: a medium
// mounted there since the program started is the one the set goes onto.
Top topOf(char letter) {
    Top out;
    out.host = driveRoot(letter);
    out.folder = UniqueFd(::open(out.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.folder) raiseHere(out.host);
    return out;
}

// What an earlier job left at the folder's name: finished (a swap-in that began), removed (a set
// that never got that far), or refused (another user's folder, which this job may not take).
void settleIn(const Top& top, const std::string& stem) {
    const fs::path where = top.host / kNewSetFolder;
    UniqueFd folder = openFolderIn(top.folder.get(), kNewSetFolder);
    if (!folder) {
        if (errno == ENOENT) return;
        if (errno != ENOTDIR && errno != ELOOP) raiseHere(where);
        // A file or a link at the name is nothing of a set's: it goes, never what it leads to.
        if (::unlinkat(top.folder.get(), kNewSetFolder, 0) != 0 && errno != ENOENT) raiseHere(where);
        return;
    }
    struct stat st;
    if (::fstat(folder.get(), &st) != 0) raiseHere(where);
    if (st.st_uid != ::geteuid()) throw DosError(kPathFileAccessError, where.string() + ": another user's folder");
    if (const std::optional<Marker> marker = readMarker(folder.get())) {
        finishSwapIn(top.folder.get(), folder.get(), *marker, stem, top.host);
    } else {
        removeNewSetFolder(top.folder.get(), folder.get(), where);
    }
}

timespec now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// A folder on another device than its parent's: a medium is mounted there.
bool isMountPoint(const fs::path& folder, struct stat& st) {
    struct stat parent;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::stat((folder / "..").c_str(), &parent) == 0 &&
           parent.st_dev != st.st_dev;
}

// Whether the process has a file of that device open (is writing a volume there).
bool hasFileOn(int pid, dev_t device) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
        struct stat st;
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device) return true;
    }
    return false;
}

// The new set's volumes on one medium, synced and put in place; false when the medium cannot take it.
bool putInPlace(const Top& top, int folder, Marker& marker, const std::string& stem) {
    try {
        const fs::path where = top.host / kNewSetFolder;
        marker.volumes = volumesIn(folder, stem);
        for (const std::string& name : marker.volumes) syncFile(folder, name, where);
        syncFolder(folder, where);
        writeMarker(folder, marker, where);
        finishSwapIn(top.folder.get(), folder, marker, stem, top.host);
        return true;
    } catch (const DosError&) {
        return false;
    }
}

}  // namespace

struct NewSet::State {
    std::string stem;
    Top top;
    UniqueFd folder;  // the new set's, read access; none once the set goes on in place
    std::unique_ptr<DriveStandIn> standIn;
    Marker marker;
    bool markerWritten = false;
    bool swapped = false;
    // Media: whether the target's folder is a mount point (only there can media change), the
    // medium's device, and what became of the media before this one.
    bool mountPoint = false;
    dev_t device = 0;
    bool inPlace = false;  // on a later medium: the folder's name leads to the top itself
    int earlierVolumes = 0;
    bool mediaWhole = true;
};

NewSet::NewSet(char letter, std::string stem) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.stem = std::move(stem);
    s.top = topOf(upperAscii(letter));
    settleIn(s.top, s.stem);
    // Volumes older than this moment are the old set's; the clock is read before anything is made.
    s.marker.since = now();
    const fs::path where = s.top.host / kNewSetFolder;
    if (::mkdirat(s.top.folder.get(), kNewSetFolder, 0700) != 0) raiseHere(where);
    s.folder = openFolderIn(s.top.folder.get(), kNewSetFolder);
    struct stat st, topSt;
    if (!s.folder || ::fstat(s.folder.get(), &st) != 0 || ::fstat(s.top.folder.get(), &topSt) != 0) raiseHere(where);
    if (st.st_uid != ::geteuid() || st.st_dev != topSt.st_dev)
        throw DosError(kPathFileAccessError, where.string() + ": not the folder this job made");
    struct stat mount;
    s.mountPoint = isMountPoint(s.top.host, mount) && mount.st_dev == topSt.st_dev;
    s.device = topSt.st_dev;
    s.standIn = std::make_unique<DriveStandIn>(
        letter, where, UniqueFd(::openat(s.folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
}

NewSet::~NewSet() {
    State& s = *state_;
    s.standIn.reset();
    if (s.inPlace) {
        ::unlinkat(s.top.folder.get(), kNewSetFolder, 0);
        return;
    }
    if (s.swapped || s.markerWritten || !s.folder) return;
    try {
        removeNewSetFolder(s.top.folder.get(), s.folder.get(), s.top.host / kNewSetFolder);
    } catch (const DosError&) {
        // Left for the next job on the drive, which removes it first.
    }
}

void NewSet::swapIn() {
    State& s = *state_;
    const fs::path where = s.top.host / kNewSetFolder;
    if (!s.mediaWhole) throw DosError(kDeviceIoError, where.string() + ": a medium of the set was lost");
    if (s.inPlace) {
        // The archiver wrote this medium's volumes in place; only the name that led there goes.
        if (::unlinkat(s.top.folder.get(), kNewSetFolder, 0) != 0) raiseHere(where);
        s.inPlace = false;
        forEachName(s.top.folder.get(), [&](const std::string& name) {
            if (isVolumeName(name, s.stem)) syncFile(s.top.folder.get(), name, s.top.host);
        });
        syncFolder(s.top.folder.get(), s.top.host);
        s.swapped = true;
        return;
    }
    s.marker.volumes = volumesIn(s.folder.get(), s.stem);
    if (s.marker.volumes.empty()) throw DosError(kFileNotFound, where.string() + ": no volume was made");
    for (const std::string& name : s.marker.volumes) syncFile(s.folder.get(), name, where);
    syncFolder(s.folder.get(), where);
    writeMarker(s.folder.get(), s.marker, where);
    s.markerWritten = true;
    finishSwapIn(s.top.folder.get(), s.folder.get(), s.marker, s.stem, s.top.host);
    s.swapped = true;
}

int NewSet::volumeCount() const { return state_->earlierVolumes + static_cast<int>(state_->marker.volumes.size()); }

bool NewSet::mediaWhole() const { return state_->mediaWhole; }

bool NewSet::mediaChangedOnce() const { return state_->inPlace || state_->earlierVolumes > 0; }

void NewSet::mediaChanged(int archiver) {
    State& s = *state_;
    struct stat st;
    if (!s.mountPoint || !isMountPoint(s.top.host, st) || st.st_dev == s.device) return;
    // Another medium at the target. The one before it gets its volumes in place now, while the
    // archiver waits between two volumes; one it is still writing to cannot be whole.
    if (s.inPlace) {
        ::unlinkat(s.top.folder.get(), kNewSetFolder, 0);
    } else if (s.folder) {
        if (hasFileOn(archiver, s.device) || !putInPlace(s.top, s.folder.get(), s.marker, s.stem)) s.mediaWhole = false;
        s.earlierVolumes += static_cast<int>(s.marker.volumes.size());
        s.folder.reset();
    }
    Top next;
    next.host = s.top.host;
    next.folder = UniqueFd(::open(next.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.folder) {
        s.mediaWhole = false;
        return;
    }
    try {
        settleIn(next, s.stem);
    } catch (const DosError&) {
        s.mediaWhole = false;
        return;
    }
    // The folder's name now leads to the medium's top: the archiver's next volume lands in place.
    if (::symlinkat(".", next.folder.get(), kNewSetFolder) != 0) s.mediaWhole = false;
    s.top = std::move(next);
    s.device = st.st_dev;
    s.inPlace = true;
}

void settleSet(char letter, const std::string& stem) { settleIn(topOf(upperAscii(letter)), stem); }

}  // namespace dos
