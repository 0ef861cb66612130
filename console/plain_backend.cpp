/*
 * Converts code page 437 lines to the locale's characters and gathers them in one buffer for
 * standard output. add() fills the buffer and send() empties it; with hold_ set, lines after the
 * first wait unconverted in held_ until finish().
 */
#include "console/plain_backend.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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
        // A fresh state for each character, so a failed conversion cannot affect the next.
        std::mbstate_t shift{};
        const std::size_t length = std::wcrtomb(encoded, static_cast<wchar_t>(cp437ToUnicode(code)), &shift);
        out.append(length == static_cast<std::size_t>(-1) ? "?" : std::string(encoded, length));
    }
    return out;
}

namespace {
constexpr std::size_t kWriteBytes = 64 * 1024;
}  // namespace

void PlainBackend::add(std::string_view text) {
    out_ += inLocaleCharacters(text);
    out_ += '\n';
    // Tested after a whole line is in, so a write may exceed 64 KiB but is never cut off mid-line
    // here.
    if (out_.size() >= kWriteBytes) send();
}

void PlainBackend::send() {
    if (out_.empty()) return;
    // A report that cannot be written is said once the run is over; the backup goes on meanwhile.
    if (error_.empty() && !dos::writeFully(STDOUT_FILENO, out_)) error_ = std::strerror(errno);
    // Cleared even on failure: error_ keeps the first reason, and later text is dropped instead of
    // piling up.
    out_.clear();
}

void PlainBackend::plainLine(std::string_view text) {
    if (hold_ && !first_) {
        held_.emplace_back(text);
        return;
    }
    add(text);
    if (first_) send();  // the first line before anything can go wrong
    first_ = false;
}

void PlainBackend::finish(const std::vector<std::string>& head, std::string_view closing) {
    for (const std::string& line : head) add(line);
    for (const std::string& line : held_) add(line);
    held_.clear();
    add(closing);
    send();
}

int PlainBackend::programOutputRelay() const { return STDOUT_FILENO; }

}  // namespace console
