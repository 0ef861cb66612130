#pragma once
// Byte-string rules of the system, in one place: upper- and lower-casing touch the letters a-z only
// (code page 437 has no other case pairs DOS would fold), trimming removes spaces only, and command
// lines separate their words by blanks (spaces and tabs).
#include <string>
#include <string_view>

namespace dos {

inline bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

inline std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

inline bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

inline std::string trimSpaces(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// The first line of a text, without its line end (LF, or CR LF).
inline std::string firstLineOf(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

inline std::string_view trimBlanks(std::string_view s) {
    s = skipBlanks(s);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first blank-delimited word; `rest` keeps its leading blanks.
inline std::string_view firstWord(std::string_view s, std::string_view* rest = nullptr) {
    s = skipBlanks(s);
    std::size_t end = 0;
    while (end < s.size() && !isBlank(s[end])) ++end;
    if (rest != nullptr) *rest = s.substr(end);
    return s.substr(0, end);
}

}  // namespace dos
