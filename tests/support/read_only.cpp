/*
 * Tries up to three ways of refusing writes, and after each one probes the path with a real open
 * for writing, so that a later way is used only while the earlier ones have not worked. The
 * destructor undoes them in reverse, steered by the two flags that record what took hold.
 */
#include "tests/support/read_only.h"

#include "tests/support/mount_namespace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kWriteBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

}  // namespace

ReadOnly::ReadOnly(fs::path path) : path_(std::move(path)) {
    std::error_code ignored;
    fs::permissions(path_, kWriteBits, fs::perm_options::remove, ignored);
    if (writable()) immutable_ = setImmutable(true);
    if (writable()) mounted_ = mountReadOnly();
    ok = !writable();
    if (!ok) {
        why = "cannot make " + path_.string() +
              " read-only here: neither permission bits, the immutable attribute nor a read-only bind mount "
              "take write access away";
    }
}

// The mount goes first, because nothing beneath a read-only mount can be changed through it; the
// attribute goes next, because an immutable file refuses chmod.
ReadOnly::~ReadOnly() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (immutable_) setImmutable(false);
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ignored);
}

bool ReadOnly::writable() const {
    if (fs::is_directory(path_)) {
        const fs::path probe = path_ / ".write-probe";
        // A folder is probed by making a file in it, which root can do whatever the mode bits say.
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool ReadOnly::setImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags read above are written back with one bit changed, so the others survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The place bound onto itself, then that bind made read-only: writes fail with EROFS.
bool ReadOnly::mountReadOnly() const {
    if (!testsupport::privateMountNamespace()) return false;
    if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    // Linux ignores MS_RDONLY on the first bind, hence the second call.
    if (::mount(nullptr, path_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
    ::umount2(path_.c_str(), MNT_DETACH);
    return false;
}
