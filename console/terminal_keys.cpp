#include "console/terminal_keys.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/pc_keys.h"

namespace console::terminal {
namespace {

std::string scan(int code) { return extendedKey(code); }
std::string unknownKey() { return scan(code(Scan::NoPcKey)); }

constexpr unsigned char kEsc = 0x1b;

// Modifier bits as xterm numbers them in a sequence's second parameter (that parameter minus 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// The keys that escape sequences name. F1-F12 are 1-12; the grey keys follow.
enum Key : int {
    F1 = 1,
    F12 = 12,
    Home = 20,
    Up,
    PgUp,
    Left,
    Centre,
    Right,
    End,
    Down,
    PgDn,
    Ins,
    Del,
};

// The PC's scan codes for a grey key alone (or with Shift, which the PC does not tell apart), with
// Ctrl and with Alt; 0 where the PC keyboard has no such combination.
struct GreyKey {
    Key key;
    int plain, ctrl, alt;
};
constexpr GreyKey kGreyKeys[] = {
    {Home, code(Scan::Home), code(Scan::CtrlHome), code(Scan::AltHome)},
    {Up, code(Scan::Up), code(Scan::CtrlUp), code(Scan::AltUp)},
    {PgUp, code(Scan::PgUp), code(Scan::CtrlPgUp), code(Scan::AltPgUp)},
    {Left, code(Scan::Left), code(Scan::CtrlLeft), code(Scan::AltLeft)},
    {Centre, code(Scan::Keypad5), code(Scan::CtrlKeypad5), 0},
    {Right, code(Scan::Right), code(Scan::CtrlRight), code(Scan::AltRight)},
    {End, code(Scan::End), code(Scan::CtrlEnd), code(Scan::AltEnd)},
    {Down, code(Scan::Down), code(Scan::CtrlDown), code(Scan::AltDown)},
    {PgDn, code(Scan::PgDn), code(Scan::CtrlPgDn), code(Scan::AltPgDn)},
    {Ins, code(Scan::Ins), code(Scan::CtrlIns), code(Scan::AltIns)},
    {Del, code(Scan::Del), code(Scan::CtrlDel), code(Scan::AltDel)},
};

// F1-F10 and F11-F12 lie in separate runs of scan codes, each run per modifier.
struct FunctionRun {
    int modifiers;
    int firstOfTen;     // F1's scan code
    int firstOfTwelve;  // F11's scan code
};
constexpr FunctionRun kFunctionRuns[] = {
    {0, code(Scan::F1), code(Scan::F11)},
    {kShift, code(Scan::ShiftF1), code(Scan::ShiftF11)},
    {kCtrl, code(Scan::CtrlF1), code(Scan::CtrlF11)},
    {kAlt, code(Scan::AltF1), code(Scan::AltF11)},
};

// The PC key for a key named by a sequence, with xterm's modifier bits (Meta counts as Alt).
// Combinations the PC keyboard cannot make have no PC meaning.
std::string pcKey(int key, int modifiers) {
    if (modifiers & kMeta) modifiers = (modifiers & ~kMeta) | kAlt;
    if (key >= F1 && key <= F12) {
        for (const FunctionRun& run : kFunctionRuns)
            if (run.modifiers == modifiers)
                return scan(key <= 10 ? run.firstOfTen + key - 1 : run.firstOfTwelve + key - 11);
        return unknownKey();
    }
    for (const GreyKey& grey : kGreyKeys) {
        if (grey.key != key) continue;
        int code = 0;
        if (modifiers == 0 || modifiers == kShift) code = grey.plain;
        if (modifiers == kCtrl) code = grey.ctrl;
        if (modifiers == kAlt) code = grey.alt;
        return code ? scan(code) : unknownKey();
    }
    return unknownKey();
}

// CSI number ~: the VT220 editing keypad and function keys, as xterm, tmux/screen, the Linux
// console and rxvt send them. The Shift+F-key numbers above 24 differ between the Linux console
// (25~ is Shift+F1) and rxvt (25~ is Shift+F3), so they are left without a PC meaning.
struct TildeKey {
    int number;
    Key key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, Home},                                               // Linux console, screen, tmux
    {2, Ins},     {3, Del},     {4, End},                    // 4: Linux console, screen, tmux
    {5, PgUp},    {6, PgDn},    {7, Home},    {8, End},      // rxvt
    {11, Key(1)}, {12, Key(2)}, {13, Key(3)}, {14, Key(4)},  // rxvt, PuTTY
    {15, Key(5)}, {17, Key(6)}, {18, Key(7)}, {19, Key(8)}, {20, Key(9)}, {21, Key(10)}, {23, Key(11)}, {24, Key(12)},
};

std::optional<Key> tildeKey(int number) {
    for (const TildeKey& t : kTildeKeys)
        if (t.number == number) return t.key;
    return std::nullopt;
}

// CSI or SS3 with a letter: cursor keys, keypad 5 and F1-F4 (xterm sends F1-F4 as SS3 alone and
// as CSI 1;m P-S with a modifier).
std::optional<Key> letterKey(char final) {
    switch (final) {
        case 'A':
            return Up;
        case 'B':
            return Down;
        case 'C':
            return Right;
        case 'D':
            return Left;
        case 'E':
            return Centre;  // xterm: keypad 5 with Num Lock off ("Begin")
        case 'F':
            return End;
        case 'G':
            return Centre;  // Linux console, PuTTY: keypad 5
        case 'H':
            return Home;
        case 'P':
            return Key(1);
        case 'Q':
            return Key(2);
        case 'R':
            return Key(3);
        case 'S':
            return Key(4);
        default:
            return std::nullopt;
    }
}

// rxvt's arrows with Shift (CSI a-d) and with Ctrl (SS3 a-d).
std::optional<Key> rxvtArrow(char final) {
    switch (final) {
        case 'a':
            return Up;
        case 'b':
            return Down;
        case 'c':
            return Right;
        case 'd':
            return Left;
        default:
            return std::nullopt;
    }
}

// The numeric keypad in application mode (which the program switches on, so that keypad Enter is
// told apart): SS3 and a letter per key. It gives what the PC keypad gives with Num Lock on,
// digits and operator characters, because that is what a user typing a path on it means.
struct KeypadKey {
    char final;
    char character;
};
constexpr KeypadKey kKeypad[] = {
    {'p', '0'},  {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'},
    {'y', '9'},  {'n', '.'}, {'j', '*'}, {'k', '+'}, {'m', '-'}, {'o', '/'}, {'l', ','},  // VT100 keypad comma
    {'X', '='},                                                                           // VT220 keypad equals
    {'M', '\r'},                                                                          // keypad Enter
};

// The markers of bracketed paste (terminfo's PS and PE): CSI 200 ~ and CSI 201 ~.
enum class PasteMark { None, Begins, Ends };
constexpr int kPasteBegins = 200, kPasteEnds = 201;

struct Parsed {
    std::size_t used = 0;  // 0: the bytes so far may still go on
    std::string key;
    char32_t character = 0;
    PasteMark paste = PasteMark::None;
};

std::vector<int> numbers(std::string_view parameters) {
    std::vector<int> out;
    int value = -1;
    for (char c : parameters) {
        if (c == ';') {
            out.push_back(value);
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        }
    }
    out.push_back(value);
    return out;
}

Parsed parseCharacter(std::string_view in, bool atEnd, const Charset& charset) {
    const auto lead = static_cast<unsigned char>(in[0]);
    if (lead < 0x80) return {1, pcKeyFromCharacter(lead), lead};
    if (!charset.isUtf8()) {
        const char32_t ch = charset.character(lead);
        return {1, ch ? pcKeyFromCharacter(ch) : unknownKey(), ch};
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > in.size() && !atEnd) return {};
    std::size_t position = 0;
    if (std::optional<char32_t> ch = decodeUtf8(in, position)) return {position, pcKeyFromCharacter(*ch), *ch};
    // Not UTF-8: a terminal sending Latin-1 bytes.
    return {1, pcKeyFromCharacter(lead), lead};
}

Parsed parseCsi(std::string_view in, bool atEnd, int extraModifiers) {
    std::size_t i = 2;
    // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
    if (i < in.size() && in[i] == '[') {
        if (i + 1 >= in.size()) return atEnd ? Parsed{in.size(), unknownKey()} : Parsed{};
        const char f = in[i + 1];
        return {i + 2, f >= 'A' && f <= 'E' ? pcKey(f - 'A' + 1, extraModifiers) : unknownKey()};
    }
    const std::size_t parametersAt = i;
    while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
    const std::string_view parameters = in.substr(parametersAt, i - parametersAt);
    // rxvt ends Shift with an editing key in '$', an intermediate byte by the standard: after a
    // number it is taken as the final byte, as no key sequence uses '$' otherwise.
    bool intermediates = false;
    while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) {
        if (in[i] == '$' && !intermediates && !parameters.empty()) break;
        intermediates = true;
        ++i;
    }
    if (i >= in.size()) {
        if (!atEnd) return {};
        // ESC [ and nothing more: Alt+[ (its ESC prefix only looked like the start of a sequence).
        return {in.size(), in.size() == 2 ? pcAltKey(U'[') : unknownKey()};
    }
    const char final = in[i];
    if (final != '$' && (final < 0x40 || final > 0x7E))
        return {i, unknownKey()};  // broken off: the stray byte begins the next key
    const std::size_t used = i + 1;
    if (intermediates || (!parameters.empty() && parameters[0] >= 0x3C)) return {used, unknownKey()};

    const std::vector<int> p = numbers(parameters);
    const int first = p[0] < 0 ? 1 : p[0];
    const int modifiers = (p.size() > 1 && p[1] > 1 ? p[1] - 1 : 0) | extraModifiers;
    switch (final) {
        case '~':
            if (p.size() == 1 && first == kPasteBegins) return {used, {}, 0, PasteMark::Begins};
            if (p.size() == 1 && first == kPasteEnds) return {used, {}, 0, PasteMark::Ends};
            [[fallthrough]];
        case '$':    // rxvt: Shift
        case '^':    // rxvt: Ctrl
        case '@': {  // rxvt: Ctrl+Shift
            const std::optional<Key> key = tildeKey(first);
            if (!key) return {used, unknownKey()};
            const int extra = final == '$' ? kShift : final == '^' ? kCtrl : final == '@' ? kCtrl | kShift : 0;
            return {used, pcKey(*key, modifiers | extra)};
        }
        case 'Z':  // Shift+Tab
            return {used, modifiers == 0 ? scan(code(Scan::ShiftTab)) : unknownKey()};
        default:
            if (std::optional<Key> key = letterKey(final)) return {used, pcKey(*key, modifiers)};
            if (std::optional<Key> key = rxvtArrow(final)) return {used, pcKey(*key, modifiers | kShift)};
            return {used, unknownKey()};
    }
}

Parsed parseSs3(std::string_view in, bool atEnd, int extraModifiers) {
    std::size_t i = 2;
    // Some terminals (older xterm, konsole) put a modifier digit before the final letter.
    int modifier = 0;
    while (i < in.size() && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) {
        modifier = in[i] == ';' ? 0 : modifier * 10 + (in[i] - '0');
        ++i;
    }
    if (i >= in.size()) {
        if (!atEnd) return {};
        // ESC O and nothing more: Alt+Shift+O, which the PC reports as Alt+O.
        return {in.size(), in.size() == 2 ? pcAltKey(U'O') : unknownKey()};
    }
    const char final = in[i];
    if (final < 0x40 || final > 0x7E) return {i, unknownKey()};
    const std::size_t used = i + 1;
    const int modifiers = (modifier > 1 ? modifier - 1 : 0) | extraModifiers;
    for (const KeypadKey& pad : kKeypad) {
        if (pad.final != final) continue;
        if (extraModifiers & kAlt) return {used, pcAltKey(static_cast<unsigned char>(pad.character))};
        return {used, std::string(1, pad.character)};
    }
    if (std::optional<Key> key = letterKey(final)) return {used, pcKey(*key, modifiers)};
    if (std::optional<Key> key = rxvtArrow(final)) return {used, pcKey(*key, modifiers | kCtrl)};
    return {used, unknownKey()};
}

Parsed parseEscape(std::string_view in, bool atEnd, const Charset& charset) {
    if (in.size() == 1) return atEnd ? Parsed{1, "\x1b"} : Parsed{};
    const char second = in[1];
    if (second == '[') return parseCsi(in, atEnd, 0);
    if (second == 'O') return parseSs3(in, atEnd, 0);
    if (static_cast<unsigned char>(second) == kEsc) {
        // ESC before a whole sequence is Alt with that key (rxvt sends Alt+Up as ESC ESC [ A);
        // ESC ESC alone is Alt+Esc.
        if (in.size() == 2) return atEnd ? Parsed{2, scan(code(Scan::AltEsc))} : Parsed{};
        if (in[2] == '[' || in[2] == 'O') {
            Parsed inner = in[2] == '[' ? parseCsi(in.substr(1), atEnd, kAlt) : parseSs3(in.substr(1), atEnd, kAlt);
            if (inner.used == 0) return {};
            return {inner.used + 1, inner.key};
        }
        return {2, scan(code(Scan::AltEsc))};
    }
    // Alt with a character: ESC and the character.
    const Parsed inner = parseCharacter(in.substr(1), atEnd, charset);
    if (inner.used == 0) return {};
    return {inner.used + 1, pcAltKey(inner.character)};
}

}  // namespace

std::string pcKeyFromCharacter(char32_t ch) {
    if (ch == 0) return scan(code(Scan::CtrlSpace));  // Ctrl+Space / Ctrl+2: the PC gives NUL and scan 3
    if (ch == 127) return "\b";                       // most terminals send DEL for Backspace
    if (ch < 128) return std::string(1, static_cast<char>(ch));
    // Typed characters of the upper half only: a pasted smiley is not the control code 1.
    if (auto code = unicodeToCp437(ch); code && *code >= 128) return std::string(1, static_cast<char>(*code));
    return unknownKey();
}

std::string pcAltKey(char32_t ch) {
    static constexpr std::string_view kTop = "QWERTYUIOP";     // from Alt+Q
    static constexpr std::string_view kHome = "ASDFGHJKL";     // from Alt+A
    static constexpr std::string_view kBottom = "ZXCVBNM";     // from Alt+Z
    static constexpr std::string_view kDigits = "1234567890";  // from Alt+1
    // Alt with the other keys of the main block, as the PC's enhanced keyboard reports them.
    static constexpr std::array<std::pair<char, int>, 16> kOthers = {
        {{'-', code(Scan::AltMinus)},
         {'=', code(Scan::AltEquals)},
         {'[', code(Scan::AltLeftBracket)},
         {']', code(Scan::AltRightBracket)},
         {';', code(Scan::AltSemicolon)},
         {'\'', code(Scan::AltQuote)},
         {'`', code(Scan::AltBackquote)},
         {'\\', code(Scan::AltBackslash)},
         {',', code(Scan::AltComma)},
         {'.', code(Scan::AltPeriod)},
         {'/', code(Scan::AltSlash)},
         {'\x7f', code(Scan::AltBackspace)},
         {'\b', code(Scan::AltBackspace)},  // as DEL or as Ctrl+H
         {'\t', code(Scan::AltTab)},
         {'\r', code(Scan::AltEnter)},
         {'\x1b', code(Scan::AltEsc)}}};
    if (ch == U' ') return " ";  // the PC's Alt+Space is a space
    if (ch >= U'a' && ch <= U'z') ch -= U'a' - U'A';
    if (ch >= 128) return unknownKey();
    const char c = static_cast<char>(ch);
    if (auto at = kTop.find(c); at != std::string_view::npos) return scan(code(Scan::AltQ) + static_cast<int>(at));
    if (auto at = kHome.find(c); at != std::string_view::npos) return scan(code(Scan::AltA) + static_cast<int>(at));
    if (auto at = kBottom.find(c); at != std::string_view::npos) return scan(code(Scan::AltZ) + static_cast<int>(at));
    if (auto at = kDigits.find(c); at != std::string_view::npos) return scan(code(Scan::Alt1) + static_cast<int>(at));
    for (const auto& [character, code] : kOthers)
        if (character == c) return scan(code);
    return unknownKey();
}

std::size_t KeyDecoder::decodeOne(bool atEnd) {
    const std::string_view in = buffer_;
    const Parsed parsed = static_cast<unsigned char>(in[0]) == kEsc ? parseEscape(in, atEnd, charset_)
                                                                    : parseCharacter(in, atEnd, charset_);
    if (parsed.used == 0) return 0;
    if (parsed.paste != PasteMark::None) {
        // A marked paste is a burst of its own, and so is what is typed after it.
        inPaste_ = parsed.paste == PasteMark::Begins;
        ++burst_;
    }
    if (parsed.key.empty()) return parsed.used;
    if (keys_.size() < kMostKeys) {
        keys_.push_back({parsed.key, inPaste_, burst_});
    } else {
        overflow_ = true;
    }
    return parsed.used;
}

void KeyDecoder::feed(std::string_view bytes) {
    if (keys_.empty() && buffer_.empty() && !inPaste_) ++burst_;
    buffer_.append(bytes);
    while (!buffer_.empty()) {
        const std::size_t used = decodeOne(false);
        if (used == 0) return;
        buffer_.erase(0, used);
    }
}

void KeyDecoder::flush() {
    while (!buffer_.empty()) buffer_.erase(0, decodeOne(true));
    if (inPaste_) ++burst_;
    inPaste_ = false;  // its end was lost: what comes now is typed
}

std::string KeyDecoder::takeKey() {
    if (keys_.empty()) return {};
    std::string key = std::move(keys_.front().key);
    keys_.pop_front();
    return key;
}

void KeyDecoder::holdAtMost(std::size_t count) {
    if (keys_.size() <= count) return;
    keys_.resize(count);
    overflow_ = true;
}

bool KeyDecoder::takeOverflow() { return std::exchange(overflow_, false); }

void KeyDecoder::clear() {
    buffer_.clear();
    keys_.clear();
    inPaste_ = false;
}

int escapeDelayMs(const char* value) {
    constexpr int kDefault = 100;
    if (value == nullptr || *value == '\0') return kDefault;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value, &end, 0);
    if (*end != '\0' || errno != 0 || number < 0 || number > std::numeric_limits<int>::max()) return kDefault;
    return static_cast<int>(number);
}

}  // namespace console::terminal
