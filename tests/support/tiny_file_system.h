#pragma once
// A small file system for tests that need a full disk.
#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <utility>

// A file system with 64 KiB of room, mounted in a mount namespace of this process alone, so that
// the mount cannot outlive the test; `mounted` is false where that is not permitted.
class TinyFileSystem {
public:
    explicit TinyFileSystem(std::filesystem::path dir) : dir_(std::move(dir)) {
        if (::unshare(CLONE_NEWNS) != 0) return;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        mounted = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") == 0;
    }
    ~TinyFileSystem() {
        if (mounted) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool mounted = false;

private:
    std::filesystem::path dir_;
};
