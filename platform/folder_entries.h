#pragma once
// A folder's entries as a stream, read a few kilobytes at a time: nothing kept grows with the
// folder, so a look through 100,000 entries takes the memory of a look through ten.
#include <dirent.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/unique_fd.h"

namespace dos {

struct FolderEntry {
    std::string_view name;  // valid until the next call of next()
    unsigned char type;     // DT_DIR, DT_REG, DT_LNK, ...; DT_UNKNOWN where the file system does not say
};

class FolderEntries {
public:
    // Takes a descriptor of the folder opened for reading (O_RDONLY | O_DIRECTORY).
    explicit FolderEntries(UniqueFd folder);

    // The next entry, "." and ".." left out; nullopt at the end, or when reading failed (failed()).
    std::optional<FolderEntry> next();
    bool failed() const { return failed_; }
    int fd() const { return folder_.get(); }

private:
    UniqueFd folder_;
    std::unique_ptr<char[]> buffer_;
    long filled_ = 0;
    long at_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace dos
