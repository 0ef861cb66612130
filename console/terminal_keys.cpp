#include "console/terminal_keys.h"

#include <unordered_map>

#include "console/cp437.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace console::terminal {
namespace {

std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// Curses function keys and the PC key each stands for. Runs of F-keys are one row each: `count`
// consecutive curses codes starting at `key` map to consecutive scan codes starting at `pcScan`.
struct FunctionRow {
    int key;
    int count;
    int pcScan;  // 0: `text` is the PC key instead
    const char* text;
};

const FunctionRow kFunctionRows[] = {
    {KEY_F(1), 10, 59, nullptr},    // F1-F10, every terminal
    {KEY_F(11), 2, 133, nullptr},   // F11, F12
    {KEY_F(13), 10, 84, nullptr},   // xterm: Shift+F1..F10 as F13-F22
    {KEY_F(23), 2, 135, nullptr},   // xterm: Shift+F11, Shift+F12
    {KEY_F(25), 10, 94, nullptr},   // xterm: Ctrl+F1..F10 as F25-F34
    {KEY_F(35), 2, 137, nullptr},   // xterm: Ctrl+F11, Ctrl+F12
    {KEY_F(49), 10, 104, nullptr},  // xterm: Alt+F1..F10 as F49-F58
    {KEY_F(59), 2, 139, nullptr},   // xterm: Alt+F11, Alt+F12
    {KEY_HOME, 1, 71, nullptr},     // grey Home
    {KEY_UP, 1, 72, nullptr},
    {KEY_PPAGE, 1, 73, nullptr},
    {KEY_LEFT, 1, 75, nullptr},
    {KEY_B2, 1, 76, nullptr},   // keypad 5 with Num Lock off: the centre of the keypad ...
    {KEY_BEG, 1, 76, nullptr},  // ... or Begin, as xterm's terminfo names it (\EOE)
    {KEY_RIGHT, 1, 77, nullptr},
    {KEY_END, 1, 79, nullptr},
    {KEY_DOWN, 1, 80, nullptr},
    {KEY_NPAGE, 1, 81, nullptr},
    {KEY_IC, 1, 82, nullptr},
    {KEY_DC, 1, 83, nullptr},
    {KEY_A1, 1, 71, nullptr},  // keypad corners on VT100-style keypads: 7 8 9 / 1 2 3
    {KEY_A3, 1, 73, nullptr},
    {KEY_C1, 1, 79, nullptr},
    {KEY_C3, 1, 81, nullptr},
    {KEY_FIND, 1, 71, nullptr},    // VT220 editing keypad (PuTTY, rxvt): Find is where Home is
    {KEY_SELECT, 1, 79, nullptr},  // ... and Select where End is
    // Shift with a grey key gives the plain key's scan code on the PC.
    {KEY_SHOME, 1, 71, nullptr},      // xterm: Shift+Home
    {KEY_SR, 1, 72, nullptr},         // xterm: Shift+Up ("scroll reverse")
    {KEY_SPREVIOUS, 1, 73, nullptr},  // xterm: Shift+PgUp
    {KEY_SLEFT, 1, 75, nullptr},
    {KEY_SRIGHT, 1, 77, nullptr},
    {KEY_SEND, 1, 79, nullptr},
    {KEY_SF, 1, 80, nullptr},  // xterm: Shift+Down ("scroll forward")
    {KEY_SNEXT, 1, 81, nullptr},
    {KEY_SIC, 1, 82, nullptr},
    {KEY_SDC, 1, 83, nullptr},
    {KEY_BTAB, 1, 15, nullptr},         // Shift+Tab
    {KEY_BACKSPACE, 1, 0, "\b"},        // terminals whose kbs is ^H or that send a key code for it
    {KEY_ENTER, 1, 0, "\r"},            // keypad Enter in application mode (xterm \EOM)
};

const std::unordered_map<int, std::string>& functionTable() {
    static const std::unordered_map<int, std::string> table = [] {
        std::unordered_map<int, std::string> t;
        for (const FunctionRow& row : kFunctionRows)
            for (int i = 0; i < row.count; ++i)
                t.emplace(row.key + i, row.pcScan ? scan(row.pcScan + i) : std::string(row.text));
        return t;
    }();
    return table;
}

}  // namespace

std::string pcKeyFromFunction(int cursesKey) {
    const auto& table = functionTable();
    auto it = table.find(cursesKey);
    return it == table.end() ? std::string() : it->second;
}

std::string pcKeyFromCharacter(char32_t ch) {
    if (ch == 0) return scan(3);      // Ctrl+Space / Ctrl+2: the PC gives NUL and scan 3
    if (ch == 127) return "\b";       // most terminals send DEL for Backspace
    if (ch < 128) return std::string(1, static_cast<char>(ch));
    // Typed characters of the upper half only: a pasted smiley is not the control code 1.
    if (auto code = unicodeToCp437(ch); code && *code >= 128) return std::string(1, static_cast<char>(*code));
    return {};
}

std::string pcAltKey(char32_t ch) {
    static constexpr std::string_view kTop = "QWERTYUIOP";  // scan codes 16-25
    static constexpr std::string_view kHome = "ASDFGHJKL";  // 30-38
    static constexpr std::string_view kBottom = "ZXCVBNM";  // 44-50
    static constexpr std::string_view kDigits = "1234567890";  // Alt+1..Alt+0: 120-129
    if (ch >= U'a' && ch <= U'z') ch -= U'a' - U'A';
    if (ch >= 128) return {};
    const char c = static_cast<char>(ch);
    if (auto at = kTop.find(c); at != std::string_view::npos) return scan(16 + static_cast<int>(at));
    if (auto at = kHome.find(c); at != std::string_view::npos) return scan(30 + static_cast<int>(at));
    if (auto at = kBottom.find(c); at != std::string_view::npos) return scan(44 + static_cast<int>(at));
    if (auto at = kDigits.find(c); at != std::string_view::npos) return scan(120 + static_cast<int>(at));
    if (c == '-') return scan(130);
    if (c == '=') return scan(131);
    return {};
}

const std::vector<NamedKey>& extendedKeys() {
    using namespace std::string_view_literals;
    static const std::vector<NamedKey> keys = {
        // xterm and its descendants: Ctrl with the grey keys (modifier 5)
        {"kLFT5", "\0\x73"sv}, {"kRIT5", "\0\x74"sv}, {"kEND5", "\0\x75"sv}, {"kNXT5", "\0\x76"sv},
        {"kHOM5", "\0\x77"sv}, {"kPRV5", "\0\x84"sv}, {"kUP5", "\0\x8D"sv},  {"kDN5", "\0\x91"sv},
        {"kIC5", "\0\x92"sv},  {"kDC5", "\0\x93"sv},
        // ... and Alt with them (modifier 3)
        {"kHOM3", "\0\x97"sv}, {"kUP3", "\0\x98"sv},  {"kPRV3", "\0\x99"sv}, {"kLFT3", "\0\x9B"sv},
        {"kRIT3", "\0\x9D"sv}, {"kEND3", "\0\x9F"sv}, {"kDN3", "\0\xA0"sv},  {"kNXT3", "\0\xA1"sv},
        {"kIC3", "\0\xA2"sv},  {"kDC3", "\0\xA3"sv},
    };
    return keys;
}

const std::vector<ExtraSequence>& extraSequences() {
    static const std::vector<ExtraSequence> sequences = {
        {"\x1b[A", KEY_UP},  // xterm and most others in normal cursor-key mode
        {"\x1b[B", KEY_DOWN},
        {"\x1b[C", KEY_RIGHT},
        {"\x1b[D", KEY_LEFT},
        {"\x1b[H", KEY_HOME},
        {"\x1b[F", KEY_END},
        {"\x1bOA", KEY_UP},  // the same keys in application mode, for entries that list the others
        {"\x1bOB", KEY_DOWN},
        {"\x1bOC", KEY_RIGHT},
        {"\x1bOD", KEY_LEFT},
        {"\x1bOH", KEY_HOME},
        {"\x1bOF", KEY_END},
        {"\x1b[E", KEY_B2},  // xterm: keypad 5, normal mode
        {"\x1bOE", KEY_B2},  // xterm: keypad 5, application mode
        {"\x1b[G", KEY_B2},  // Linux console, PuTTY: keypad 5
        {"\x1b[1~", KEY_HOME},  // Linux console, screen, PuTTY
        {"\x1b[4~", KEY_END},
        {"\x1b[7~", KEY_HOME},  // rxvt
        {"\x1b[8~", KEY_END},
        {"\x1b[2~", KEY_IC},  // VT220 editing keypad
        {"\x1b[3~", KEY_DC},
        {"\x1b[5~", KEY_PPAGE},
        {"\x1b[6~", KEY_NPAGE},
        {"\x1b[[A", KEY_F(1)},  // Linux console F1-F5
        {"\x1b[[B", KEY_F(2)},
        {"\x1b[[C", KEY_F(3)},
        {"\x1b[[D", KEY_F(4)},
        {"\x1b[[E", KEY_F(5)},
        {"\x1b[11~", KEY_F(1)},  // rxvt, PuTTY F1-F4
        {"\x1b[12~", KEY_F(2)},
        {"\x1b[13~", KEY_F(3)},
        {"\x1b[14~", KEY_F(4)},
        {"\x1bOP", KEY_F(1)},  // VT100 PF1-PF4
        {"\x1bOQ", KEY_F(2)},
        {"\x1bOR", KEY_F(3)},
        {"\x1bOS", KEY_F(4)},
        {"\x1bOM", KEY_ENTER},  // keypad Enter, application mode
    };
    return sequences;
}

void KeyDecoder::addFunctionKey(int cursesKey, std::string pcKey) {
    runtimeKeys_[cursesKey] = std::move(pcKey);
}

std::string KeyDecoder::decodeAlone(CursesKey key) const {
    if (!key.function) return pcKeyFromCharacter(static_cast<char32_t>(key.code));
    if (auto it = runtimeKeys_.find(key.code); it != runtimeKeys_.end()) return it->second;
    return pcKeyFromFunction(key.code);
}

std::vector<std::string> KeyDecoder::feed(CursesKey key) {
    const bool isEscape = !key.function && key.code == 27;
    std::vector<std::string> keys;
    if (escape_) {
        escape_ = false;
        if (!key.function) {
            if (std::string alt = pcAltKey(static_cast<char32_t>(key.code)); !alt.empty()) return {alt};
        }
        keys.push_back("\x1b");  // the held ESC was the Esc key itself
    }
    if (isEscape) {
        escape_ = true;
        return keys;
    }
    if (std::string pc = decodeAlone(key); !pc.empty()) keys.push_back(std::move(pc));
    return keys;
}

std::vector<std::string> KeyDecoder::flush() {
    if (!escape_) return {};
    escape_ = false;
    return {"\x1b"};
}

}  // namespace console::terminal
