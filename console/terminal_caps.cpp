#include "console/terminal_caps.h"

#include <langinfo.h>
#include <stdlib.h>

#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>

#include "console/cp437.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace console::terminal {
namespace {

std::string stringCapability(const char* name) {
    const char* text = tigetstr(name);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return {};
    return text;
}

// tputs writes through a callback, taking out the padding that the entry asks for where the line
// needs it; this collects its bytes.
std::string* g_sink = nullptr;
int collect(int byte) {
    g_sink->push_back(static_cast<char>(byte));
    return byte;
}

std::string put(TERMINAL* terminal, const char* text) {
    std::string out;
    if (text == nullptr || *text == '\0') return out;
    TERMINAL* previous = set_curterm(terminal);
    g_sink = &out;
    tputs(text, 1, collect);
    g_sink = nullptr;
    set_curterm(previous);
    return out;
}

// The VT100 line-drawing set as terminfo's acsc names it: the code page 437 characters it draws
// exactly, and those it stands in for with its nearest character.
struct LineDrawing {
    std::uint8_t code;
    char vt100;
    bool exact;
};
constexpr LineDrawing kLineDrawing[] = {
    {196, 'q', true},
    {179, 'x', true},
    {218, 'l', true},
    {191, 'k', true},
    {192, 'm', true},
    {217, 'j', true},
    {195, 't', true},
    {180, 'u', true},
    {194, 'w', true},
    {193, 'v', true},
    {197, 'n', true},
    {177, 'a', true},
    {248, 'f', true},
    {241, 'g', true},
    {227, '{', true},
    {156, '}', true},
    {250, '~', true},
    // Drawn differently from terminal to terminal (libvterm's are slanted), so only stand-ins.
    {243, 'y', false},
    {242, 'z', false},
    {26, '+', false},
    {27, ',', false},
    {24, '-', false},
    {25, '.', false},
    // Double and mixed lines as single ones.
    {205, 'q', false},
    {186, 'x', false},
    {201, 'l', false},
    {187, 'k', false},
    {200, 'm', false},
    {188, 'j', false},
    {204, 't', false},
    {185, 'u', false},
    {203, 'w', false},
    {202, 'v', false},
    {206, 'n', false},
    {181, 'u', false},
    {182, 'u', false},
    {183, 'k', false},
    {184, 'k', false},
    {189, 'j', false},
    {190, 'j', false},
    {198, 't', false},
    {199, 't', false},
    {207, 'v', false},
    {208, 'v', false},
    {209, 'w', false},
    {210, 'w', false},
    {211, 'm', false},
    {212, 'm', false},
    {213, 'l', false},
    {214, 'l', false},
    {215, 'n', false},
    {216, 'n', false},
    // Shades, blocks and bullets.
    {176, 'h', false},
    {178, 'a', false},
    {219, '0', false},
    {254, '`', false},
    {4, '`', false},
    {249, '~', false},
    {7, '~', false},
};

// One ASCII character for each code page 437 character outside ASCII, where neither the locale nor
// the line-drawing set has it: codes 0-31, then 127, then 128-255.
constexpr std::string_view kAsciiLow = " oo****o#o#*****><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--//!<>"  // 128-175
    ".:#|++++++|+++++++++-++++++++=+++++++++++++#_||-"  // 176-223
    "aBGpSsutFOOd8fen=+><()/~o..vn2* ";                 // 224-255
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

bool printableAscii(char byte) { return byte >= 0x20 && byte < 0x7F; }

char asciiStandIn(std::uint8_t code) {
    if (code < 32) return kAsciiLow[code];
    if (code == 127) return '^';
    if (code > 127) return kAsciiHigh[code - 128];
    return static_cast<char>(code);
}

// Whether the terminal's line-drawing set may be used in a UTF-8 locale, as curses decides it.
bool alternateSetWorksInUtf8(const std::string& type) {
    if (const char* asked = std::getenv("NCURSES_NO_UTF8_ACS")) return std::atoi(asked) == 0;
    if (const int u8 = tigetnum("U8"); u8 >= 0) return u8 == 0;
    return type.find("linux") == std::string::npos;  // the Linux console's is broken in UTF-8
}

}  // namespace

Charset Charset::ofLocale() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return utf8();
    std::array<char32_t, 256> characters{};
    const int lastByte = MB_CUR_MAX > 1 ? 0x7F : 0xFF;
    for (int byte = 1; byte <= lastByte; ++byte) {
        const char text = static_cast<char>(byte);
        std::mbstate_t state{};
        wchar_t wide = 0;
        if (std::mbrtowc(&wide, &text, 1, &state) == 1) characters[byte] = static_cast<char32_t>(wide);
    }
    return singleByte(characters);
}

Charset Charset::singleByte(const std::array<char32_t, 256>& characters) {
    Charset set;
    set.utf8_ = false;
    set.characters_ = characters;
    return set;
}

std::string Charset::encode(char32_t character) const {
    std::string out;
    if (utf8_) {
        appendUtf8(out, character);
        return out;
    }
    for (int byte = 1; byte < 256; ++byte)
        if (characters_[byte] == character) return std::string(1, static_cast<char>(byte));
    return out;
}

Capabilities::~Capabilities() {
    if (terminal_ == nullptr) return;
    if (cur_term == terminal_) set_curterm(nullptr);
    del_curterm(terminal_);
}

bool Capabilities::load(const std::string& type, int fd, std::string& why) {
    int error = 0;
    TERMINAL* previous = cur_term;
    if (setupterm(type.c_str(), fd, &error) != OK) {
        set_curterm(previous);
        why = "the terminal type '" + type + "' is unknown here.";
        return false;
    }
    TERMINAL* terminal = cur_term;
    type_ = type;
    motions_.clear();
    const auto plain = [&](const char* name) { return put(terminal, stringCapability(name).c_str()); };
    cup_ = stringCapability("cup");
    if (cup_.empty()) {
        why = "the terminal type '" + type + "' cannot place the cursor.";
        del_curterm(terminal);
        set_curterm(previous);
        return false;
    }
    hpa_ = stringCapability("hpa");
    vpa_ = stringCapability("vpa");
    cuf1_ = plain("cuf1");
    cuf_ = stringCapability("cuf");
    cub1_ = plain("cub1");
    cub_ = stringCapability("cub");
    cud1_ = plain("cud1");
    cud_ = stringCapability("cud");
    cuu1_ = plain("cuu1");
    cuu_ = stringCapability("cuu");
    setForeground_ = stringCapability("setaf");
    setBackground_ = stringCapability("setab");
    bold_ = plain("bold");
    blink_ = plain("blink");
    reverse_ = plain("rev");
    setAttributes_ = stringCapability("sgr");
    styleCapability_ = stringCapability("Ss");

    carriageReturn = plain("cr");
    lineFeed = plain("ind");
    if (carriageReturn.empty()) carriageReturn = "\r";
    if (lineFeed.empty()) lineFeed = "\n";
    clearScreen = plain("clear");
    clearToEnd = plain("el");
    hideCursor = plain("civis");
    showCursor = plain("cnorm");
    veryVisibleCursor = plain("cvvis");
    resetCursorStyle = plain("Se");
    keypadOn = plain("smkx");
    keypadOff = plain("rmkx");
    pasteOn = plain("BE");
    pasteOff = plain("BD");
    resetPen = plain("sgr0");
    ringBell = plain("bel");
    enterAlternate = plain("smacs");
    leaveAlternate = plain("rmacs");
    enableAlternate = plain("enacs");
    resetLeavesAlternate = !leaveAlternate.empty() && resetPen.find(leaveAlternate) != std::string::npos;
    alternate_.fill(0);
    const std::string pairs = stringCapability("acsc");
    // Only a pair that draws through a printable 7-bit byte is used: the ansi entry maps its lines
    // and shades onto PC bytes (0xB1 for the shade, 0x04 for the diamond), which no terminal of our
    // locale shows as such (a UTF-8 terminal shows a replacement character, and 0x04 is a control
    // code that draws nothing).
    for (std::size_t i = 0; !enterAlternate.empty() && i + 1 < pairs.size(); i += 2)
        if (static_cast<unsigned char>(pairs[i]) < 128 && printableAscii(pairs[i + 1]))
            alternate_[static_cast<unsigned char>(pairs[i])] = pairs[i + 1];
    alternateInUtf8_ = alternateSetWorksInUtf8(type);
    rep_ = stringCapability("rep");
    wrapsLate = tigetflag("xenl") > 0;
    autoMargins = tigetflag("am") > 0;
    eraseInPen = tigetflag("bce") > 0;

    const int colours = tigetnum("colors");
    const bool settable = !setForeground_.empty() && !setBackground_.empty();
    depth_ = !settable       ? ColourDepth::None
             : colours >= 16 ? ColourDepth::Sixteen
             : colours >= 8  ? ColourDepth::Eight
                             : ColourDepth::None;
    // No terminfo capability says whether a terminal takes xterm's window-size request or its
    // private modes; the xterm family and the terminals that call themselves xterm do.
    xterm_ = type.rfind("xterm", 0) == 0;
    // The entry stays loaded while these capabilities live: tputs pads by it.
    if (terminal_ != nullptr) del_curterm(terminal_);
    terminal_ = terminal;
    set_curterm(previous);
    return true;
}

std::string Capabilities::expand(const std::string& capability, int a) const {
    if (capability.empty()) return {};
    return put(terminal_, tiparm(capability.c_str(), a));
}

std::string Capabilities::expand(const std::string& capability, int a, int b) const {
    if (capability.empty()) return {};
    return put(terminal_, tiparm(capability.c_str(), a, b));
}

// The frame writer asks for the same few motions again and again, and tiparm parses its format at
// every call: each motion is worked out once.
template <class Compute>
std::string Capabilities::remembered(Motion motion, int a, int b, Compute compute) const {
    if (a < 0 || b < 0 || a >= 4096 || b >= 4096) return compute();
    const std::uint32_t key = (static_cast<std::uint32_t>(motion) << 24) | (static_cast<std::uint32_t>(a) << 12) |
                              static_cast<std::uint32_t>(b);
    if (auto known = motions_.find(key); known != motions_.end()) return known->second;
    return motions_.emplace(key, compute()).first->second;
}

std::string Capabilities::moveTo(int row, int column) const {
    return remembered(Motion::To, row, column, [&] { return expand(cup_, row, column); });
}
std::string Capabilities::column(int column) const {
    return remembered(Motion::Column, column, 0, [&] { return expand(hpa_, column); });
}
std::string Capabilities::row(int row) const {
    return remembered(Motion::Row, row, 0, [&] { return expand(vpa_, row); });
}

// The shorter of the one-step motion repeated and the motion with a count.
std::string Capabilities::steps(const std::string& one, const std::string& counted, int n) const {
    std::string repeated;
    for (int i = 0; !one.empty() && i < n; ++i) repeated += one;
    const std::string withCount = expand(counted, n);
    if (repeated.empty()) return withCount;
    return withCount.empty() || repeated.size() <= withCount.size() ? repeated : withCount;
}

std::string Capabilities::right(int n) const {
    return remembered(Motion::Right, n, 0, [&] { return steps(cuf1_, cuf_, n); });
}
std::string Capabilities::left(int n) const {
    return remembered(Motion::Left, n, 0, [&] { return steps(cub1_, cub_, n); });
}
std::string Capabilities::down(int n) const {
    return remembered(Motion::Down, n, 0, [&] { return steps(cud1_, cud_, n); });
}
std::string Capabilities::up(int n) const {
    return remembered(Motion::Up, n, 0, [&] { return steps(cuu1_, cuu_, n); });
}
std::string Capabilities::cursorStyle(int style) const { return expand(styleCapability_, style); }

std::string Capabilities::resizeRequest(int height, int width) const {
    if (!xterm_) return {};
    return "\x1b[8;" + std::to_string(height) + ";" + std::to_string(width) + "t";
}

std::string Capabilities::altKeysAsEscape() const { return xterm_ ? "\x1b[?1036s\x1b[?1036h" : ""; }
std::string Capabilities::altKeysBack() const { return xterm_ ? "\x1b[?1036r" : ""; }

std::string Capabilities::repeat(char glyph, int count) const {
    if (rep_.empty()) return {};
    return put(terminal_, tiparm(rep_.c_str(), static_cast<unsigned char>(glyph), count));
}

Glyph Capabilities::glyphFor(std::uint8_t code, const Charset& charset) const {
    if (code == 0 || code == ' ') return {" "};
    if (code > 32 && code < 127) return {std::string(1, static_cast<char>(code))};
    const char32_t character = cp437ToUnicode(code);
    const auto lineDrawing = [&](bool exactOnly) -> std::optional<Glyph> {
        for (const LineDrawing& line : kLineDrawing)
            if (line.code == code && (line.exact || !exactOnly) && alternate_[static_cast<unsigned char>(line.vt100)])
                return Glyph{std::string(1, alternate_[static_cast<unsigned char>(line.vt100)]), true};
        return std::nullopt;
    };
    if (charset.isUtf8()) {
        std::string utf8 = charset.encode(character);
        if (alternateInUtf8_ && utf8.size() == 3)
            if (auto line = lineDrawing(true)) return *line;
        return {utf8};
    }
    if (std::string own = charset.encode(character); !own.empty()) return {own};
    if (auto line = lineDrawing(false)) return *line;
    return {std::string(1, asciiStandIn(code))};
}

Pen Capabilities::penFor(std::uint8_t attr) const {
    const int foreground = attr & 15, background = (attr >> 4) & 7;
    Pen pen;
    pen.blink = (attr & 128) != 0 && !blink_.empty();
    switch (depth_) {
        case ColourDepth::Sixteen:
            pen.foreground = terminalColour(foreground);
            pen.background = terminalColour(background);
            break;
        case ColourDepth::Eight:
            pen.foreground = terminalColour(foreground & 7);
            pen.background = terminalColour(background);
            pen.bold = (foreground & 8) != 0;
            break;
        case ColourDepth::None:
            pen.reverse = background != 0 && !reverse_.empty();
            pen.bold = (foreground & 8) != 0 && !bold_.empty();
            break;
    }
    return pen;
}

std::string joinSgr(const std::string& bytes) {
    // An SGR sequence: ESC [, parameters of digits and ';' only, m.
    const auto sgrEnd = [&](std::size_t at) -> std::size_t {
        if (bytes.compare(at, 2, "\x1b[") != 0) return std::string::npos;
        std::size_t i = at + 2;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
        return i < bytes.size() && bytes[i] == 'm' ? i : std::string::npos;
    };
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = sgrEnd(at);
        if (end == std::string::npos) {
            out += bytes[at++];
            continue;
        }
        std::string joined = bytes.substr(at, end - at);  // without its m
        for (std::size_t next = sgrEnd(end + 1); next != std::string::npos; next = sgrEnd(end + 1)) {
            joined += ';' + bytes.substr(end + 3, next - end - 3);
            end = next;
        }
        out += joined + 'm';
        at = end + 1;
    }
    return out;
}

std::string Capabilities::penChange(Pen& pen, bool& known, const Pen& to, bool blank, bool* wasReset) const {
    Pen classicPen = pen;
    bool classicKnown = known, classicReset = false;
    std::string classic = penChangeOneByOne(classicPen, classicKnown, to, blank, &classicReset);
    // Without colours, the one sequence that sets every attribute (sgr) can take the place of a reset
    // and the attributes after it, each of which a VT100 pads: where that is shorter it goes. It
    // leaves the line-drawing set as the reset does (p9 off), so only where the reset does so too.
    if (depth_ == ColourDepth::None && !setAttributes_.empty() && resetLeavesAlternate &&
        (classicReset || classicPen.bold != pen.bold || classicPen.blink != pen.blink ||
         classicPen.reverse != pen.reverse)) {
        Pen single = classicPen;
        const std::string one = put(terminal_, tiparm(setAttributes_.c_str(), 0, 0, single.reverse ? 1 : 0,
                                                      single.blink ? 1 : 0, 0, single.bold ? 1 : 0, 0, 0, 0));
        if (one.size() < classic.size()) {
            pen = single;
            known = true;
            if (wasReset) *wasReset = true;
            return one;
        }
    }
    pen = classicPen;
    known = classicKnown;
    if (wasReset) *wasReset = classicReset;
    return classic;
}

std::string Capabilities::penChangeOneByOne(Pen& pen, bool& known, const Pen& to, bool blank, bool* wasReset) const {
    // Bold, blink and reverse are switched off only by resetting the whole pen. A blank shows
    // neither its foreground nor bold nor blink, so it keeps whatever the pen has of those.
    const bool reset =
        !known || (pen.reverse && !to.reverse) || (!blank && ((pen.bold && !to.bold) || (pen.blink && !to.blink)));
    std::string out;
    if (reset) {
        out += resetPen;
        pen = Pen{};
        pen.foreground = pen.background = kOwnColour;
        known = true;
    }
    if (!blank && to.bold && !pen.bold) out += bold_, pen.bold = true;
    if (!blank && to.blink && !pen.blink) out += blink_, pen.blink = true;
    if (to.reverse && !pen.reverse) out += reverse_, pen.reverse = true;
    if (to.foreground >= 0 && pen.foreground != to.foreground && (!blank || pen.foreground == kOwnColour)) {
        out += expand(setForeground_, to.foreground);
        pen.foreground = to.foreground;
    }
    if (to.background >= 0 && pen.background != to.background) {
        out += expand(setBackground_, to.background);
        pen.background = to.background;
    }
    if (wasReset) *wasReset = reset;
    return joinSgr(out);
}

}  // namespace console::terminal
