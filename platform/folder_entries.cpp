#include "platform/folder_entries.h"

#include <cerrno>
#include <utility>

namespace dos {
namespace {

// Enough for a dozen long names or a hundred short ones per read; a larger buffer saves little,
// as the kernel's cost is per entry.
constexpr long kBufferBytes = 4096;

}  // namespace

FolderEntries::FolderEntries(UniqueFd folder)
    : folder_(std::move(folder)), buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

std::optional<FolderEntry> FolderEntries::next() {
    for (;;) {
        if (at_ >= filled_) {
            if (ended_) return std::nullopt;
            ssize_t got;
            do got = ::getdents64(folder_.get(), buffer_.get(), kBufferBytes);
            while (got < 0 && errno == EINTR);
            if (got <= 0) {
                failed_ = got < 0;
                ended_ = true;
                return std::nullopt;
            }
            filled_ = got;
            at_ = 0;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
        at_ += entry->d_reclen;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        return FolderEntry{name, entry->d_type};
    }
}

}  // namespace dos
