#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/folder_names.h"
#include "platform/user_database.h"
#include "platform/write_fully.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

// Files the system makes: no write access for group or others, whatever the umask.
constexpr mode_t kFileMode = 0644;

// What a made file is known by: the folder it was made in and its name there, upper-cased as DOS
// compares names.
struct MadeKey {
    FileIdentity folder;
    std::string name;
    friend auto operator<=>(const MadeKey& a, const MadeKey& b) {
        if (auto c = a.folder.device <=> b.folder.device; c != 0) return c;
        if (auto c = a.folder.inode <=> b.folder.inode; c != 0) return c;
        return a.name <=> b.name;
    }
    friend bool operator==(const MadeKey&, const MadeKey&) = default;
};

struct Made {
    UniqueFd folder;
    std::string leaf;  // its host name in the folder
    fs::path host;     // for messages and tests
    FileIdentity identity;
    UniqueFd handle;  // read and write, from the moment it was made
    bool writeFailed = false;
};

std::function<void(const fs::path&)>& madeFileHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

void madeFileWritten(const Made& made) {
    if (madeFileHook()) madeFileHook()(made.host);
}

std::map<MadeKey, Made>& madeFiles() {
    static std::map<MadeKey, Made> made;
    return made;
}

struct OpenFile {
    int fd;
    std::optional<MadeKey> made;  // a file that makeFile made
};

std::map<FileNumber, OpenFile>& table() {
    static std::map<FileNumber, OpenFile> files;
    return files;
}

std::optional<FileIdentity> identityOfFd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return identityOf(st);
}

MadeKey keyOf(int folder, const std::string& name) {
    return MadeKey{identityOfFd(folder).value_or(FileIdentity{}), upperAscii(name)};
}

// The made file a DOS name stands for, found by its folder and its name alone: no lookup in the
// folder, which may hold names someone else put there since.
std::optional<MadeKey> madeKeyFor(std::string_view dosPath) {
    try {
        const HostName place = locateFolderOf(dosPath);
        return keyOf(place.folder.get(), place.leaf);
    } catch (const DosError&) {
        return std::nullopt;
    }
}

// Opens the host file behind a DOS name. Nothing is opened through a symbolic link at the leaf:
// the walk has already followed the ones it may follow, and a link that appeared since is refused.
// O_NONBLOCK keeps a FIFO from hanging the open; anything but a regular file is refused.
int openIn(int folder, const std::string& leaf, int flags, const std::string& what) {
    const int fd = ::openat(folder, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kFileMode);
    if (fd < 0) raiseFromErrno(errno, what);
    UniqueFd guard(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) raiseFromErrno(errno, what);
    if (!S_ISREG(st.st_mode)) throw DosError(kPathFileAccessError, what + ": not a file");
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return guard.release();
}

// The place of a DOS name that must be a file: one that names a folder by itself is 75.
HostName locateFile(std::string_view dosPath, LastLink last) {
    HostName place = locate(dosPath, last);
    if (place.leaf == ".") throw DosError(kPathFileAccessError, std::string(dosPath) + ": a folder");
    return place;
}

// Takes away whatever stands at a name so that a file can be made there: a file (with however many
// links), or a link (never its target). A folder stays and refuses the name (75).
void clearName(int folder, const std::string& leaf, const std::string& what) {
    struct stat st;
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        raiseFromErrno(errno, what);
    }
    if (S_ISDIR(st.st_mode)) throw DosError(kPathFileAccessError, what + ": a folder");
    if (::unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT) raiseFromErrno(errno, what);
}

// Makes a file anew at a DOS name, exclusively: whatever was there goes first, and should someone
// put something there again before the file is made, that goes too (a few times, then 75).
MadeKey makeFresh(std::string_view dosPath) {
    const std::string what(dosPath);
    HostName place = locateToMake(dosPath);
    if (place.leaf == ".") throw DosError(kPathFileAccessError, what + ": a folder");
    UniqueFd fd;
    for (int attempt = 0; attempt < 4 && !fd; ++attempt) {
        clearName(place.folder.get(), place.leaf, what);
        fd = UniqueFd(::openat(place.folder.get(), place.leaf.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (!fd && errno != EEXIST) raiseFromErrno(errno, what);
    }
    if (!fd) throw DosError(kPathFileAccessError, what + ": another file keeps appearing there");
    const MadeKey key = keyOf(place.folder.get(), place.leaf);
    Made made;
    made.identity = identityOfFd(fd.get()).value_or(FileIdentity{});
    made.leaf = place.leaf;
    made.host = place.host;
    made.folder = std::move(place.folder);
    made.handle = std::move(fd);
    madeFiles()[key] = std::move(made);
    return key;
}

void writeOrRaise(int fd, std::string_view bytes, const std::string& what) {
    if (!writeFully(fd, bytes)) raiseFromErrno(errno, what);
}

void closeChecked(int fd, const std::string& what) {
    // A delayed write error (a full disk on some file systems) shows up only here.
    if (::close(fd) != 0 && errno != EINTR) raiseFromErrno(errno, what);
}

// Removes a made file from its folder when the name still is that very file; a file someone else
// put at that name since (another inode) is not ours.
void removeMade(Made& made) {
    struct stat st;
    if (::fstatat(made.folder.get(), made.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        identityOf(st) == made.identity) {
        ::unlinkat(made.folder.get(), made.leaf.c_str(), 0);
    }
}

void forgetMade(int folder, const std::string& leaf) { madeFiles().erase(keyOf(folder, leaf)); }

FileNumber addToTable(int fd, std::optional<MadeKey> made = std::nullopt) {
    auto& files = table();
    FileNumber number = 1;
    while (files.count(number) != 0) ++number;
    files.emplace(number, OpenFile{fd, std::move(made)});
    return number;
}

const OpenFile& openFile(FileNumber file) {
    auto it = table().find(file);
    if (it == table().end()) throw DosError(kBadFileNumber, "file #" + std::to_string(file) + " is not open");
    return it->second;
}

// What root makes in a folder another user owns is that user's, as if they had made it: their own
// jobs go on using it (appending to the log, ARJ rewriting its index). Only a regular file with one
// link that root owns is given, through its descriptor.
void giveToOwnerOf(int folder, int fd) {
    struct stat dir, file;
    if (::geteuid() != 0 || ::fstat(folder, &dir) != 0 || dir.st_uid == 0 || ::fstat(fd, &file) != 0) return;
    if (!S_ISREG(file.st_mode) || file.st_nlink != 1 || file.st_uid != 0) return;
    [[maybe_unused]] const int given = ::fchown(fd, dir.st_uid, dir.st_gid);
}

// Opens for appending; a file it makes is the folder owner's.
int appendIn(int folder, const std::string& leaf, const std::string& what) {
    const int made =
        ::openat(folder, leaf.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (made >= 0) {
        giveToOwnerOf(folder, made);
        return made;
    }
    return openIn(folder, leaf, O_WRONLY | O_APPEND | O_CREAT, what);
}

}  // namespace

FileNumber openForAppend(std::string_view dosPath) {
    const HostName place = locateFile(dosPath, LastLink::Keep);
    return addToTable(appendIn(place.folder.get(), place.leaf, std::string(dosPath)));
}

FileNumber openForAppendIn(const HostName& folder, std::string_view name) {
    const std::optional<std::string> found = spellingIn(folder.folder.get(), std::string(name));
    const std::string leaf = found.value_or(lowerAscii(name));
    return addToTable(appendIn(folder.folder.get(), leaf, (folder.host / leaf).string()));
}

void giveToFolderOwner(std::string_view dosPath) {
    const std::optional<HostName> place = tryLocate(dosPath, LastLink::Keep);
    if (!place || !place->folder || place->leaf == ".") return;
    const UniqueFd fd(
        ::openat(place->folder.get(), place->leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd) giveToOwnerOf(place->folder.get(), fd.get());
}

void writeText(FileNumber file, std::string_view bytes) {
    writeOrRaise(openFile(file).fd, bytes, "file #" + std::to_string(file));
}

void closeFile(FileNumber file) {
    auto it = table().find(file);
    if (it == table().end()) return;  // closing a file that is not open is no error
    const int fd = it->second.fd;
    const std::optional<MadeKey> made = it->second.made;
    table().erase(it);
    closeChecked(fd, "file #" + std::to_string(file));
    if (!made) return;
    if (auto m = madeFiles().find(*made); m != madeFiles().end() && !m->second.writeFailed) madeFileWritten(m->second);
}

void syncFile(FileNumber file) {
    if (::fsync(openFile(file).fd) != 0 && errno != EINVAL) raiseFromErrno(errno, "file #" + std::to_string(file));
}

void syncFileSystemOf(const HostName& folder) {
    const UniqueFd fd(::openat(folder.folder.get(), folder.leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd || ::syncfs(fd.get()) != 0) raiseFromErrno(errno, folder.host.string());
}

void closeAllFiles() {
    for (const auto& [number, file] : table()) ::close(file.fd);
    table().clear();
}

int openFileCount() { return static_cast<int>(table().size()); }

int descriptorOf(FileNumber file) { return openFile(file).fd; }

void createEmptyFile(std::string_view dosPath) { makeFresh(dosPath); }

void writeWholeFile(std::string_view dosPath, std::string_view bytes) {
    const MadeKey key = makeFresh(dosPath);
    Made& made = madeFiles().at(key);
    try {
        writeOrRaise(made.handle.get(), bytes, std::string(dosPath));
        madeFileWritten(made);
    } catch (const DosError&) {
        // A half-written file (a full disk) is worse than none: nothing would run it right.
        removeMade(made);
        madeFiles().erase(key);
        throw;
    }
}

FileNumber makeFile(std::string_view dosPath) {
    const MadeKey key = makeFresh(dosPath);
    const int fd = ::fcntl(madeFiles().at(key).handle.get(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) raiseFromErrno(errno, std::string(dosPath));
    return addToTable(fd, key);
}

void discardMadeFile(FileNumber file) {
    auto it = table().find(file);
    if (it == table().end() || !it->second.made) return;
    auto made = madeFiles().find(*it->second.made);
    if (made == madeFiles().end()) return;
    removeMade(made->second);
    made->second.writeFailed = true;
}

MadeFile madeFile(std::string_view dosPath) {
    MadeFile out;
    const std::optional<MadeKey> key = madeKeyFor(dosPath);
    if (!key) return out;
    auto it = madeFiles().find(*key);
    if (it == madeFiles().end()) return out;
    out.identity = it->second.identity;
    if (it->second.writeFailed) {
        out.state = MadeFile::State::WriteFailed;
        return out;
    }
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(it->second.handle.get(), buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.state = MadeFile::State::WriteFailed;  // what it holds cannot be read back
            return out;
        }
        if (n == 0) break;
        out.bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    out.state = MadeFile::State::Written;
    return out;
}

bool removeMadeFile(std::string_view dosPath) {
    const std::optional<MadeKey> key = madeKeyFor(dosPath);
    if (!key) return false;
    auto it = madeFiles().find(*key);
    if (it == madeFiles().end()) return false;
    removeMade(it->second);
    madeFiles().erase(it);
    return true;
}

namespace {

// Reads a file from its start, up to the first line end when asked to.
std::string readFrom(std::string_view dosPath, bool firstLineOnly) {
    const HostName place = locateFile(dosPath, LastLink::Follow);
    UniqueFd fd(openIn(place.folder.get(), place.leaf, O_RDONLY, std::string(dosPath)));
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseFromErrno(errno, std::string(dosPath));
        }
        if (n == 0) break;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        const size_t lf = firstLineOnly ? chunk.find('\n') : std::string_view::npos;
        text.append(chunk.substr(0, lf));
        if (lf != std::string_view::npos) break;
    }
    return text;
}

}  // namespace

std::string readFirstLine(std::string_view dosPath) {
    std::string line = readFrom(dosPath, true);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string readWholeFile(std::string_view dosPath) { return readFrom(dosPath, false); }

void deleteFile(std::string_view dosPath) {
    const HostName place = locateFile(dosPath, LastLink::Keep);
    const std::string what(dosPath);
    // unlink removes a symbolic link itself, never its target.
    if (::unlinkat(place.folder.get(), place.leaf.c_str(), 0) != 0) {
        if (errno == EISDIR) throw DosError(kPathFileAccessError, what + ": a folder");
        raiseFromErrno(errno, what);
    }
    forgetMade(place.folder.get(), place.leaf);
}

void clearScratchName(std::string_view dosPath) {
    const CaseVariants variants = caseVariants(dosPath, Search::ToMake);
    for (const std::string& name : variants.names) {
        const std::string what = std::string(dosPath) + " (" + name + ")";
        struct stat st;
        if (::fstatat(variants.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A folder at a scratch name cannot be cleared away; the job must not go on beside it.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) throw DosError(kPathFileAccessError, what + ": not a file");
        if (::unlinkat(variants.folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) raiseFromErrno(errno, what);
        forgetMade(variants.folder.get(), name);
    }
}

bool fileExists(std::string_view dosPath) {
    const std::optional<HostName> place = tryLocate(dosPath, LastLink::Follow);
    if (!place || !place->folder || place->leaf == ".") return false;
    struct stat st;
    return ::fstatat(place->folder.get(), place->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Locks

namespace {

// The user's own lock folder, one per user whatever the session's environment, in a place no other
// user can take first: root's under /run, another user's in their home folder as the user database
// names it (under /tmp anyone could make it first and block that user's jobs for good). A user
// without a home of their own (a system account such as nobody, home /nonexistent) has it in their
// runtime folder /run/user/UID where there is one, and else in /run/lock, whose sticky bit keeps
// others from taking it away. It is made by the user with mode 0700 and checked at each use through
// a descriptor: a link, another owner or access for anyone else, and it is refused, never used.
struct LockFolder {
    UniqueFd folder;
    fs::path path;
    std::string why;  // why it cannot be used, as the end of a sentence that names it; empty when it can
};

// A folder of this user's own: there, no link, theirs.
bool ownFolder(const fs::path& path, uid_t uid) {
    struct stat st;
    return !path.empty() && path.is_absolute() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == uid;
}

// Where the user's lock folder is: its parent folder and its name there.
std::pair<fs::path, std::string> lockFolderPlace(uid_t uid) {
    if (uid == 0) return {"/run", "tallowcap"};
    if (const std::optional<UserEntry> user = userEntry(uid); user && ownFolder(user->home, uid))
        return {user->home, ".tallowcap"};
    const fs::path runtime = "/run/user/" + std::to_string(uid);
    if (ownFolder(runtime, uid)) return {runtime, "tallowcap"};
    return {"/run/lock", "tallowcap-" + std::to_string(uid)};
}

// A folder of the user's own in `parent` (made when missing, mode 0700), checked through its
// descriptor: a link, another owner or access for anyone else, and it is refused.
LockFolder ownFolderIn(const fs::path& parent, const std::string& name, uid_t uid) {
    LockFolder out;
    out.path = parent / name;
    const UniqueFd top(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top) {
        out.why = because("cannot be made", errno);
        return out;
    }
    if (::mkdirat(top.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        out.why = because("cannot be made", errno);
        return out;
    }
    out.folder = UniqueFd(::openat(top.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!out.folder) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) {
            out.why = "is not a folder of its own";
        } else if (::fstatat(top.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != uid) {
            out.why = "is another user's folder";  // which this user may not even open
        } else {
            out.why = because("cannot be opened", error);
        }
    } else if (::fstat(out.folder.get(), &st) != 0) {
        out.why = because("cannot be opened", errno);
    } else if (st.st_uid != uid) {
        out.why = "is another user's folder";
    } else if ((st.st_mode & 077) != 0) {
        out.why = "is open to other users";
    }
    if (!out.why.empty()) out.folder.reset();
    return out;
}

LockFolder userLockFolder() {
    const uid_t uid = ::geteuid();
    const auto [parent, name] = lockFolderPlace(uid);
    return ownFolderIn(parent, name, uid);
}

// flock, tried every 10 ms for up to waitMs.
DirectoryLock::Result lockWithin(int fd, int waitMs, std::string& why) {
    for (int waited = 0;; waited += 10) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return DirectoryLock::Result::Taken;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = because("is on a file system that takes no locks", errno);
            return DirectoryLock::Result::Unusable;
        }
        if (waited >= waitMs) return DirectoryLock::Result::Busy;
        ::usleep(10 * 1000);
    }
}

}  // namespace

UniqueFd userStateFolder() {
    const uid_t uid = ::geteuid();
    if (uid == 0) return std::move(ownFolderIn("/var/lib", "tallowcap", uid).folder);
    // Another user's is the lock folder in their home; one without a home keeps nothing from one run
    // to the next (its runtime folder goes at every boot).
    const auto [parent, name] = lockFolderPlace(uid);
    if (name != ".tallowcap") return {};
    return std::move(ownFolderIn(parent, name, uid).folder);
}

DirectoryLock::Result DirectoryLock::take(std::string_view dosPath, int waitMs) {
    release();
    const std::optional<FileIdentity> folder = folderIdentity(dosPath);
    if (!folder) return Result::NoFolder;
    return take(*folder, waitMs);
}

DirectoryLock::Result DirectoryLock::take(const FileIdentity& folder, int waitMs) {
    release();
    LockFolder dir = userLockFolder();
    lockFolderPath_ = dir.path;
    why_ = dir.why;
    if (!dir.folder) return Result::Unusable;
    const std::string name = std::to_string(folder.device) + "-" + std::to_string(folder.inode) + ".lock";
    // Not closed on exec: the archiver holds the lock for as long as it runs, should the program be
    // killed meanwhile. A lock file that its holder removed on release is taken anew.
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::openat(dir.folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!fd) {
            why_ = because("cannot take a lock file", errno);
            return Result::Unusable;
        }
        const Result result = lockWithin(fd.get(), waitMs, why_);
        if (result != Result::Taken) return result;
        struct stat held, named;
        if (::fstat(fd.get(), &held) == 0 &&
            ::fstatat(dir.folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            fd_ = fd.release();
            lockFolderFd_ = std::move(dir.folder);
            name_ = name;
            return Result::Taken;
        }
    }
    why_ = "keeps having its lock files replaced";
    return Result::Unusable;
}

void DirectoryLock::release() {
    if (fd_ < 0) return;
    ::unlinkat(lockFolderFd_.get(), name_.c_str(), 0);
    ::close(fd_);
    fd_ = -1;
    lockFolderFd_.reset();
    name_.clear();
}

void removeMadeFiles() {
    for (auto& [key, made] : madeFiles()) removeMade(made);
    madeFiles().clear();
}

void forgetMadeFiles() { madeFiles().clear(); }

void setMadeFileHook(std::function<void(const fs::path&)> hook) { madeFileHook() = std::move(hook); }

}  // namespace dos
