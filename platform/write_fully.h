#pragma once
// Writing every byte to a descriptor, as one loop for the whole system: a write may take fewer
// bytes than asked or be cut short by a signal. Safe in a signal handler (no allocation, no lock).
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace dos {

// True when every byte went; false with errno set when a write failed.
inline bool writeFully(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace dos
