#include "platform/tree_walk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/unique_fd.h"

namespace dos {
namespace {

using Type = TreeItem::Type;
using Trouble = TreeItem::Trouble;

Trouble troubleOf(int error) {
    if (error == ENOENT || error == ENOTDIR) return Trouble::Gone;
    if (error == EACCES || error == EPERM) return Trouble::NoAccess;
    return Trouble::Other;
}

Type typeOf(mode_t mode) {
    if (S_ISREG(mode)) return Type::File;
    if (S_ISDIR(mode)) return Type::Folder;
    if (S_ISLNK(mode)) return Type::Link;
    if (S_ISFIFO(mode)) return Type::Fifo;
    if (S_ISSOCK(mode)) return Type::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return Type::Device;
    return Type::Unknown;
}

TreeItem itemOf(const struct stat& st) {
    TreeItem item;
    item.type = typeOf(st.st_mode);
    item.size = static_cast<std::uint64_t>(st.st_size);
    item.identity = identityOf(st);
    item.changed = st.st_ctim;
    return item;
}

TreeItem troubled(int error) {
    TreeItem item;
    item.trouble = troubleOf(error);
    return item;
}

}  // namespace

TreeWalk::TreeWalk(int rootFolder) {
    openLevel(UniqueFd(::openat(rootFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), 0);
}

// The folder just opened (or not): its start, or the failure, is the next event.
void TreeWalk::openLevel(UniqueFd folder, std::size_t pathLength) {
    struct stat st;
    if (!folder || ::fstat(folder.get(), &st) != 0) {
        item_ = troubled(errno);
        pending_ = Event::CannotOpen;
        return;
    }
    item_ = itemOf(st);
    levels_.push_back({FolderEntries(std::move(folder)), pathLength});
    pending_ = Event::FolderStart;
}

std::string_view TreeWalk::name() const {
    const std::size_t folder = levels_.empty() ? 0 : levels_.back().pathLength;
    return std::string_view(path_).substr(folder == 0 ? 0 : folder + 1);
}

// The entry's name ends the path, so the path's own end closes it for the calls that take a C string.
const char* TreeWalk::nameText() const { return path_.c_str() + (path_.size() - name().size()); }

std::optional<TreeWalk::Event> TreeWalk::next() {
    if (pending_) return std::exchange(pending_, std::nullopt);
    if (leaving_) {
        leaving_ = false;
        levels_.pop_back();
    }
    if (levels_.empty()) return std::nullopt;
    Level& level = levels_.back();
    path_.resize(level.pathLength);
    depth_ = levels_.size() - 1;
    if (const std::optional<FolderEntry> entry = level.entries.next()) {
        if (level.pathLength > 0) path_ += '/';
        path_ += entry->name;
        depth_ = levels_.size();
        struct stat st;
        item_ = ::fstatat(level.entries.fd(), nameText(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? itemOf(st) : troubled(errno);
        return Event::Entry;
    }
    item_ = TreeItem{};
    item_.type = Type::Folder;
    if (level.entries.failed()) item_.trouble = Trouble::Other;
    leaving_ = true;
    return Event::FolderEnd;
}

void TreeWalk::enter() {
    openLevel(
        UniqueFd(::openat(levels_.back().entries.fd(), nameText(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
        path_.size());
}

bool TreeWalk::readable() const { return ::faccessat(levels_.back().entries.fd(), nameText(), R_OK, AT_EACCESS) == 0; }

std::string TreeWalk::linkTarget() const {
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(levels_.back().entries.fd(), nameText(), target.data(), target.size());
    target.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return target;
}

bool readsEverything() { return ::geteuid() == 0; }

bool atOrAfter(const timespec& t, const timespec& since) {
    return t.tv_sec != since.tv_sec ? t.tv_sec > since.tv_sec : t.tv_nsec >= since.tv_nsec;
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
