#pragma once
// Takes write access away from a file or folder while it lives, for root as well: root ignores
// permission bits, so the immutable attribute (what chattr +i sets) and then a read-only bind mount
// are tried in turn until the place really refuses a write.
#include <filesystem>
#include <string>

class ReadOnly {
public:
    explicit ReadOnly(std::filesystem::path path);
    ~ReadOnly();
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

    bool ok = false;  // the place refuses writes now
    std::string why;  // when not ok: what was tried, for the skip message

private:
    bool writable() const;
    bool setImmutable(bool on) const;
    bool mountReadOnly() const;

    std::filesystem::path path_;
    bool immutable_ = false;
    bool mounted_ = false;
};
