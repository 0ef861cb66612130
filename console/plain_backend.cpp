#include "console/plain_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cwchar>

#include "console/cp437.h"
#include "platform/unique_fd.h"
#include "platform/write_fully.h"

namespace console {

std::string inLocaleCharacters(std::string_view cp437) {
    std::string out;
    for (const char byte : cp437) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code >= 32 && code < 127) {
            out += byte;
            continue;
        }
        char encoded[MB_LEN_MAX];
        std::mbstate_t shift{};
        const std::size_t length = std::wcrtomb(encoded, static_cast<wchar_t>(cp437ToUnicode(code)), &shift);
        out.append(length == static_cast<std::size_t>(-1) ? "?" : std::string(encoded, length));
    }
    return out;
}

namespace {

// Whether what another program wrote to standard output ended its last line. Into a file that can
// be read back; into a pipe it cannot be known, and a line of its own is the safe side.
bool lastLineEnded() {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size == 0) return true;
    // A shell opens a file for > and >> for writing alone: it is read through a descriptor of its own.
    const dos::UniqueFd reader(::open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC));
    char last = 0;
    return ::pread(reader ? reader.get() : STDOUT_FILENO, &last, 1, st.st_size - 1) == 1 && last == '\n';
}

}  // namespace

void PlainBackend::plainLine(std::string_view text) {
    std::string line = inLocaleCharacters(text) + "\n";
    // ARJ may end without a line end (its last word can be a bell): the line starts a line of its own.
    if (programWrote_ && !lastLineEnded()) line.insert(line.begin(), '\n');
    programWrote_ = false;
    dos::writeFully(STDOUT_FILENO, line);
}

}  // namespace console
