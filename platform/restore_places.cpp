/*
 * Pins both ends of a restore to open descriptors. openSet takes the volumes in number order,
 * tests each through its descriptor, builds a private folder of links to those descriptors and
 * registers the first link as a HandedPlace; the set's destructor takes this down again.
 * foreignFolderIn searches the destination tree for folders another user could change, and
 * HeldDestination registers the destination itself. The tests of owners and modes apply only under
 * root. The registered paths hold descriptor numbers, so the archiver must be started as a child
 * while both objects live.
 */
#include "platform/restore_places.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/backup_set.h"
#include "platform/child_process.h"
#include "platform/dos_error.h"
#include "platform/dos_text.h"
#include "platform/folder_entries.h"
#include "platform/folder_names.h"
#include "platform/user_database.h"

namespace dos {
namespace {

// The process that opens the path resolves "self", so descriptor 7 gives /proc/self/fd/7, which
// works in a child only if it inherited 7.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the user could open the file for reading themselves: the kernel's own check (modes, ACLs)
// of a fresh open of the descriptor, made with this thread's file-system ids and groups set to the
// user's for the length of that open. Its real and effective ids stay root's, so that the user
// cannot signal it meanwhile; the raw calls change this thread alone.
bool readableBy(const ProgramUser& user, int fd) {
    // The old group list must be complete before anything changes, since it is what gets put back;
    // a failure up to and including setgroups answers false with the ids untouched.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> saved(static_cast<std::size_t>(std::max(count, 0)));
    if (count < 0 || ::getgroups(count, saved.data()) != count) return false;
    if (::syscall(SYS_setgroups, user.groups.size(), user.groups.data()) != 0) return false;
    ::setfsgid(user.gid);
    ::setfsuid(user.uid);
    // setfsuid reports no error, only the previous id. Calling it with -1 changes nothing and so
    // reads back the id in force; if the switch did not take, the open is never tried.
    const bool readable = ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(user.uid) && [&] {
        const UniqueFd again(::open(descriptorPath(fd).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        return static_cast<bool>(again);
    }();
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
    ::syscall(SYS_setgroups, saved.size(), saved.data());
    return readable;
}

std::string modeText(mode_t mode) {
    // Room enough: the mask limits the text to four octal digits, such as 0664, and the
    // terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string userName(uid_t uid) {
    const std::optional<UserEntry> user = userEntry(uid);
    return user && !user->name.empty() ? user->name : "uid " + std::to_string(uid);
}

}  // namespace

// A drive whose folder is not found gives an empty set and leaves `refusal` alone; nullptr comes
// only with `refusal` filled. An early return destroys the partial set, whose destructor clears
// away what was already made.
std::unique_ptr<OpenedSet> openSet(char drive, const std::string& base, SetRefusal& refusal) {
    const std::string top = DriveLetter(drive).top();
    std::unique_ptr<OpenedSet> set(new OpenedSet);
    const std::optional<HostName> folder = locateFolder(top);
    if (!folder) return set;
    const bool asRoot = ::geteuid() == 0;
    struct stat dir;
    if (::fstat(folder->folder.get(), &dir) != 0) return set;
    if (asRoot && (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal = {top, "can be written by other users (mode " + modeText(dir.st_mode) + ")"};
        return nullptr;
    }
    // Whoever owns the folder can put any file of their own there, and rename the volumes.
    std::optional<ProgramUser> writer;
    if (asRoot && dir.st_uid != 0) writer = programUserFor(dir.st_uid, dir.st_gid);
    // Stops at the first gap: with .000, .001 and .003 present, two volumes are taken. An index in
    // volumes_ therefore equals the volume's number, which the link names and the destructor rely
    // on.
    for (std::size_t number = 0; number < 1000; ++number) {
        const std::optional<std::string> spelling =
            spellingIn(folder->folder.get(), upperAscii(volumeName(base, number)));
        if (!spelling) break;
        const std::string name = top + *spelling;
        // Open, not closed on exec: the archiver reads the volume through this very file.
        UniqueFd file(::openat(folder->folder.get(), spelling->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        // O_NOFOLLOW makes a link fail with ELOOP. O_NONBLOCK keeps the open from hanging on a
        // FIFO, so that the regular-file test can refuse it; the flag is cleared once the volume
        // has passed.
        if (!file) {
            refusal = {name, errno == ELOOP ? "is a symbolic link" : because("cannot be opened", errno)};
            return nullptr;
        }
        struct stat st;
        if (::fstat(file.get(), &st) != 0) {
            refusal = {name, because("cannot be opened", errno)};
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            refusal = {name, "is no regular file"};
            return nullptr;
        }
        if (st.st_nlink > 1) {
            refusal = {name, "has a second hard link"};
            return nullptr;
        }
        if (asRoot && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            refusal = {name, "can be written by other users (mode " + modeText(st.st_mode) + ")"};
            return nullptr;
        }
        // A volume the folder's owner also owns skips this test; one of anybody else's, root
        // included, must pass it.
        if (writer && st.st_uid != writer->uid && !readableBy(*writer, file.get())) {
            refusal = {name, "cannot be read by " + userName(writer->uid) + ", who owns " + top};
            return nullptr;
        }
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
        set->volumes_.push_back({name, std::move(file)});
    }
    // The private folder: made fresh (no one can have made it first), the job's alone to change,
    // searchable by the archiver's user.
    std::string path = "/tmp/tallowcap-set.XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
        refusal = {top, because("cannot be handed to ARJ", errno)};
        return nullptr;
    }
    // Recorded at once, so that the destructor removes the folder if a later step fails.
    set->privatePath_ = path;
    set->privateFolder_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    struct stat own;
    // Mode 0711 lets other users reach an entry by name but not list or change the folder.
    if (!set->privateFolder_ || ::fstat(set->privateFolder_.get(), &own) != 0 || own.st_uid != ::geteuid() ||
        ::fchmod(set->privateFolder_.get(), 0711) != 0) {
        refusal = {top, "cannot be handed to ARJ (its private folder " + path + " is not its own)"};
        return nullptr;
    }
    const std::string lowerBase = lowerAscii(base);
    set->base_ = lowerBase;
    for (std::size_t i = 0; i < set->volumes_.size(); ++i) {
        // Links are named by index and in lower case, whatever the medium's spelling: the third
        // volume of BACKUP becomes backup.002.
        if (::symlinkat(descriptorPath(set->volumes_[i].file.get()).c_str(), set->privateFolder_.get(),
                        volumeName(lowerBase, i).c_str()) != 0) {
            refusal = {top, because("cannot be handed to ARJ", errno)};
            return nullptr;
        }
    }
    // Registered last, when every link exists.
    set->firstVolume_ = std::make_unique<HandedPlace>(
        top + volumeName(base, 0), descriptorPath(set->privateFolder_.get()) + "/" + volumeName(lowerBase, 0));
    return set;
}

OpenedSet::~OpenedSet() {
    // The mapping goes first, so no argument can turn into a path being removed; rmdir comes last
    // because it needs an empty folder.
    firstVolume_.reset();
    if (privateFolder_) {
        for (std::size_t i = 0; i < volumes_.size(); ++i)
            ::unlinkat(privateFolder_.get(), dos::volumeName(base_, i).c_str(), 0);
    }
    if (!privatePath_.empty()) ::rmdir(privatePath_.c_str());
}

// `volume` must be below volumeCount(). A short file gives a shorter string, and a failed read an
// empty one.
std::string OpenedSet::head(std::size_t volume, std::size_t bytes) const {
    std::string out(bytes, '\0');
    const ssize_t n = ::pread(volumes_[volume].file.get(), out.data(), bytes, 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::optional<ForeignFolder> foreignFolderIn(const HostName& top, const std::string& topName) {
    if (::geteuid() != 0 || !top.folder) return std::nullopt;
    struct stat st;
    if (::fstatat(top.folder.get(), top.leaf.c_str(), &st, 0) != 0) return std::nullopt;
    // Copied because `st` is overwritten for every folder visited below.
    const uid_t owner = st.st_uid;
    // Mode 0777 counts, 1777 does not, and group write alone (0775) does not either.
    const auto openToAll = [](const struct stat& s) {
        return (s.st_mode & S_IWOTH) != 0 && (s.st_mode & S_ISVTX) == 0;
    };
    if (openToAll(st)) return ForeignFolder{topName, "can be written by every user"};
    struct Level {
        FolderEntries entries;
        std::string name;  // its DOS name
    };
    // A depth-first walk with its own stack; each level keeps its folder open, so descriptors in
    // use grow with the depth of the tree.
    std::vector<Level> levels;
    levels.push_back(
        {FolderEntries(UniqueFd(::openat(top.folder.get(), top.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))),
         topName});
    while (!levels.empty()) {
        const std::optional<FolderEntry> entry = levels.back().entries.next();
        if (!entry) {
            levels.pop_back();
            continue;
        }
        // Some file systems report no entry type, so DT_UNKNOWN goes on to the open, where
        // O_DIRECTORY decides.
        if (entry->type != DT_DIR && entry->type != DT_UNKNOWN) continue;
        const std::string name(entry->name);
        UniqueFd sub(
            ::openat(levels.back().entries.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub || ::fstat(sub.get(), &st) != 0) continue;  // no folder (a link, a file)
        const std::string place = levels.back().name + "\\" + name;
        if (st.st_uid != owner)
            return ForeignFolder{place,
                                 "belongs to " + userName(st.st_uid) + ", and " + topName + " to " + userName(owner)};
        if (openToAll(st)) return ForeignFolder{place, "can be written by every user"};
        levels.push_back({FolderEntries(std::move(sub)), place});
    }
    return std::nullopt;
}

HeldDestination::HeldDestination(const HostName& top, const std::string& dosPath) {
    // Not closed on exec: the archiver writes below this very folder.
    if (top.leaf == ".") {
        // The folder is already open, so it is duplicated to give this object a descriptor of its
        // own; F_DUPFD leaves close-on-exec off, and 3 keeps clear of the standard streams.
        folder_ = UniqueFd(::fcntl(top.folder.get(), F_DUPFD, 3));
    } else {
        folder_ = UniqueFd(::openat(top.folder.get(), top.leaf.c_str(), O_PATH | O_DIRECTORY));
    }
    // If the folder could not be opened, nothing is registered. place_ is declared after folder_
    // and so is destroyed first, ending the mapping before the descriptor closes.
    if (folder_) place_ = std::make_unique<HandedPlace>(dosPath, descriptorPath(folder_.get()) + "/");
}

}  // namespace dos
