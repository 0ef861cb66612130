#include "console/plain_backend.h"

#include <unistd.h>

#include <climits>
#include <cwchar>

#include "console/cp437.h"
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

void PlainBackend::plainLine(std::string_view text) { dos::writeFully(STDOUT_FILENO, inLocaleCharacters(text) + "\n"); }

int PlainBackend::programOutputRelay() const { return STDOUT_FILENO; }

}  // namespace console
