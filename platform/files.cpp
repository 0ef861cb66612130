#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/dos_error.h"
#include "platform/drives.h"

namespace fs = std::filesystem;

namespace dos {
namespace {

std::map<FileNumber, int>& table() {
    static std::map<FileNumber, int> files;
    return files;
}

// The files this run made from nothing, by host path and identity, so that every end of the program
// can take away the ones still there. Only the very file made is removed: a file someone else put at
// that name since (another inode) is not ours.
struct Made {
    dev_t device;
    ino_t inode;
};
std::map<std::string, Made>& madeFiles() {
    static std::map<std::string, Made> made;
    return made;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

enum class Links { follow, refuse };

// Opens the host file behind a DOS name. Writing never goes through a symbolic link at that name:
// the tree is not ours, and a link there must not make us truncate or append to its target.
// O_NONBLOCK keeps a FIFO from hanging the open; anything but a regular file is refused.
int openHost(std::string_view dosPath, int flags, Links links) {
    fs::path host = resolve(dosPath);
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) raiseFromErrno(errno, std::string(dosPath));
    Descriptor guard(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) raiseFromErrno(errno, std::string(dosPath));
    if (!S_ISREG(st.st_mode)) throw DosError(kPathFileAccessError, std::string(dosPath) + ": not a file");
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return guard.release();
}

// Opens a file to be written from its start, made empty. A regular file with a second hard link is
// never truncated or written through: the name is removed and the file made anew, exclusively, so
// a link planted there cannot carry our writes to a file elsewhere. A symbolic link is refused
// (75), its target untouched, as for every file the system writes.
int openFresh(std::string_view dosPath) {
    const std::string what(dosPath);
    Descriptor fd(openHost(dosPath, O_WRONLY | O_CREAT, Links::refuse));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) raiseFromErrno(errno, what);
    const fs::path host = resolve(dosPath);
    if (st.st_nlink > 1) {
        ::close(fd.release());
        if (::unlink(host.c_str()) != 0) raiseFromErrno(errno, what);
        Descriptor fresh(openHost(dosPath, O_WRONLY | O_CREAT | O_EXCL, Links::refuse));
        if (::fstat(fresh.get(), &st) != 0) raiseFromErrno(errno, what);
        // Made anew, the name follows the rule for files the system creates (lower case).
        madeFiles()[resolve(dosPath).string()] = Made{st.st_dev, st.st_ino};
        return fresh.release();
    }
    if (::ftruncate(fd.get(), 0) != 0) raiseFromErrno(errno, what);
    madeFiles()[host.string()] = Made{st.st_dev, st.st_ino};
    return fd.release();
}

void writeAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseFromErrno(errno, what);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void closeChecked(int fd, const std::string& what) {
    // A delayed write error (a full disk on some file systems) shows up only here.
    if (::close(fd) != 0 && errno != EINTR) raiseFromErrno(errno, what);
}

int descriptorOf(FileNumber file) {
    auto it = table().find(file);
    if (it == table().end()) throw DosError(kBadFileNumber, "file #" + std::to_string(file) + " is not open");
    return it->second;
}

}  // namespace

FileNumber openForAppend(std::string_view dosPath) {
    int fd = openHost(dosPath, O_WRONLY | O_APPEND | O_CREAT, Links::refuse);
    auto& files = table();
    FileNumber number = 1;
    while (files.count(number) != 0) ++number;
    files.emplace(number, fd);
    return number;
}

void writeText(FileNumber file, std::string_view bytes) {
    writeAll(descriptorOf(file), bytes, "file #" + std::to_string(file));
}

void closeFile(FileNumber file) {
    auto it = table().find(file);
    if (it == table().end()) return;  // closing a file that is not open is no error
    int fd = it->second;
    table().erase(it);
    closeChecked(fd, "file #" + std::to_string(file));
}

void closeAllFiles() {
    for (const auto& [number, fd] : table()) ::close(fd);
    table().clear();
}

int openFileCount() { return static_cast<int>(table().size()); }

void createEmptyFile(std::string_view dosPath) {
    int fd = openFresh(dosPath);
    closeChecked(fd, std::string(dosPath));
}

void writeWholeFile(std::string_view dosPath, std::string_view bytes) {
    Descriptor fd(openFresh(dosPath));
    try {
        writeAll(fd.get(), bytes, std::string(dosPath));
        closeChecked(fd.release(), std::string(dosPath));
    } catch (const DosError&) {
        // A half-written file (a full disk) is worse than none: nothing would run it right.
        ::unlink(resolve(dosPath).c_str());
        throw;
    }
}

std::string readFirstLine(std::string_view dosPath) {
    Descriptor fd(openHost(dosPath, O_RDONLY, Links::follow));
    std::string line;
    char buffer[512];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            raiseFromErrno(errno, std::string(dosPath));
        }
        if (n == 0) break;
        std::string_view chunk(buffer, static_cast<size_t>(n));
        size_t lf = chunk.find('\n');
        line.append(chunk.substr(0, lf));
        if (lf != std::string_view::npos) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void deleteFile(std::string_view dosPath) {
    fs::path host = resolve(dosPath);
    // unlink removes a symbolic link itself, never its target.
    if (::unlink(host.c_str()) != 0) raiseFromErrno(errno, std::string(dosPath));
    madeFiles().erase(host.string());
}

void removeEveryCaseVariant(std::string_view dosPath) {
    for (const fs::path& host : caseVariants(dosPath)) {
        struct stat st;
        if (::lstat(host.c_str(), &st) != 0) continue;
        // A folder at a scratch name cannot be cleared away; the job must not go on beside it.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            throw DosError(kPathFileAccessError, host.string() + ": not a file");
        if (::unlink(host.c_str()) != 0 && errno != ENOENT) raiseFromErrno(errno, std::string(dosPath));
        madeFiles().erase(host.string());
    }
}

bool DirectoryLock::take(std::string_view dosPath, int waitMs) {
    std::optional<fs::path> host = tryResolve(dosPath);
    if (!host) return true;
    const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    for (int waited = 0;; waited += 10) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const bool busy = errno == EWOULDBLOCK || errno == EINTR;
        if (!busy || waited >= waitMs) {
            ::close(fd);
            return !busy;
        }
        ::usleep(10 * 1000);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

void removeMadeFiles() {
    for (const auto& [host, made] : madeFiles()) {
        struct stat st;
        if (::lstat(host.c_str(), &st) == 0 && st.st_dev == made.device && st.st_ino == made.inode)
            ::unlink(host.c_str());
    }
    madeFiles().clear();
}

void forgetMadeFiles() { madeFiles().clear(); }

bool fileExists(std::string_view dosPath) {
    std::optional<fs::path> host = tryResolve(dosPath);
    if (!host) return false;
    struct stat st;
    return ::stat(host->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace dos
