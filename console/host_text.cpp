#include "console/host_text.h"

#include <array>
#include <cstdio>
#include <cwchar>

#include "console/cp437.h"

namespace console {
namespace {

constexpr std::array<const char*, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

void appendEscape(std::string& out, const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

void appendControl(std::string& out, char32_t c) {
    if (c < 0x20) {
        out += '<';
        out += kControlNames[c];
        out += '>';
    } else if (c == 0x7F) {
        out += "<DEL>";
    } else {
        appendEscape(out, "<U+%04X>", static_cast<unsigned>(c));
    }
}

enum class Form { Cp437, Locale };

// One pass over the name in the locale's set (as mbrtowc reads it: the program has set its locale
// from the environment), each character written in the form asked for.
std::string render(std::string_view bytes, Form form) {
    std::string out;
    out.reserve(bytes.size());
    std::mbstate_t shift{};
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        wchar_t wide = 0;
        const std::size_t length = std::mbrtowc(&wide, bytes.data() + at, bytes.size() - at, &shift);
        if (length == 0 || length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            // A NUL cannot be in a name; an invalid or cut-short sequence is its bytes, one by one.
            if (byte < 0x20 || byte == 0x7F)
                appendControl(out, byte);
            else
                appendEscape(out, "<%02X>", byte);
            shift = std::mbstate_t{};
            ++at;
            continue;
        }
        const auto character = static_cast<char32_t>(wide);
        if (isControl(character)) {
            appendControl(out, character);
        } else if (form == Form::Locale) {
            out.append(bytes.substr(at, length));
        } else if (const std::optional<std::uint8_t> code = unicodeToCp437(character);
                   code && *code >= 0x20 && *code != 0x7F) {
            out += static_cast<char>(*code);
        } else {
            // Not in code page 437, or one of its pictures for the control codes, which the log
            // would hold as a control byte.
            appendEscape(out, character > 0xFFFF ? "<U+%06X>" : "<U+%04X>", static_cast<unsigned>(character));
        }
        at += length;
    }
    return out;
}

}  // namespace

bool plainAscii(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

std::string hostNameText(std::string_view bytes) {
    return plainAscii(bytes) ? std::string(bytes) : render(bytes, Form::Cp437);
}

std::string hostNameForTerminal(std::string_view bytes) {
    return plainAscii(bytes) ? std::string(bytes) : render(bytes, Form::Locale);
}

}  // namespace console
