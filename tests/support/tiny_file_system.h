#pragma once
// A small file system for tests that need a full disk.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/mount_namespace.h"

// A file system with a few KiB of room over `dir`, mounted in a mount namespace of this process
// alone where that is permitted (so that the mount cannot outlive the test), else, for root, over
// the folder itself until the object goes. `mounted` is false only where neither is permitted.
class TinyFileSystem {
public:
    explicit TinyFileSystem(std::filesystem::path dir, int kib = 64) : dir_(std::move(dir)) {
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
        if (testsupport::privateMountNamespace()) {
            mounted = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        }
        if (!mounted && ::geteuid() == 0) {
            mounted = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        }
        if (!mounted) why = std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
    }
    ~TinyFileSystem() {
        if (mounted) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    // Takes every byte that is left with one file: afterwards a new file can be made (an inode) but
    // nothing written into it, while a file that has room in its last block still takes a few bytes.
    static void fill(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::string block(4096, 'x');
        for (std::size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {}
        ::close(fd);
    }

    bool mounted = false;
    std::string why;  // when not mounted

private:
    std::filesystem::path dir_;
};
