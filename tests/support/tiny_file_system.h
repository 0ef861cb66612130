#pragma once
// A small file system for tests that need a full disk.
#include <sys/mount.h>

#include <filesystem>
#include <utility>

#include "tests/support/mount_namespace.h"

// A file system with 64 KiB of room, mounted in a mount namespace of this process alone, so that
// the mount cannot outlive the test; `mounted` is false where that is not permitted.
class TinyFileSystem {
public:
    explicit TinyFileSystem(std::filesystem::path dir) : dir_(std::move(dir)) {
        if (!testsupport::privateMountNamespace()) return;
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
