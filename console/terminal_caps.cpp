#include "console/terminal_caps.h"

#include <langinfo.h>
#include <stdlib.h>

#include <cstring>
#include <cwchar>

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
    cuf1_ = stringCapability("cuf1");
    cuf_ = stringCapability("cuf");
    cub1_ = stringCapability("cub1");
    cub_ = stringCapability("cub");
    cud1_ = stringCapability("cud1");
    cud_ = stringCapability("cud");
    cuu1_ = stringCapability("cuu1");
    cuu_ = stringCapability("cuu");
    setForeground_ = stringCapability("setaf");
    setBackground_ = stringCapability("setab");
    bold_ = plain("bold");
    blink_ = plain("blink");
    reverse_ = plain("rev");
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
    resetPen = plain("sgr0");
    ringBell = plain("bel");
    wrapsLate = tigetflag("xenl") > 0;
    autoMargins = tigetflag("am") > 0;
    eraseInPen = tigetflag("bce") > 0;

    const int colours = tigetnum("colors");
    const bool settable = !setForeground_.empty() && !setBackground_.empty();
    depth_ = !settable ? ColourDepth::None : colours >= 16 ? ColourDepth::Sixteen
                                         : colours >= 8    ? ColourDepth::Eight
                                                           : ColourDepth::None;
    // No terminfo capability says whether a terminal takes xterm's window-size request; the xterm
    // family and the terminals that call themselves xterm do.
    resizeRequest_ = type.rfind("xterm", 0) == 0;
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

std::string Capabilities::moveTo(int row, int column) const { return expand(cup_, row, column); }
std::string Capabilities::column(int column) const { return expand(hpa_, column); }
std::string Capabilities::row(int row) const { return expand(vpa_, row); }

std::string Capabilities::right(int n) const {
    if (n == 1 && !cuf1_.empty()) return put(terminal_, cuf1_.c_str());
    return expand(cuf_, n);
}
std::string Capabilities::left(int n) const {
    if (n == 1 && !cub1_.empty()) return put(terminal_, cub1_.c_str());
    return expand(cub_, n);
}
std::string Capabilities::down(int n) const {
    if (n == 1 && !cud1_.empty()) return put(terminal_, cud1_.c_str());
    return expand(cud_, n);
}
std::string Capabilities::up(int n) const {
    if (n == 1 && !cuu1_.empty()) return put(terminal_, cuu1_.c_str());
    return expand(cuu_, n);
}
std::string Capabilities::cursorStyle(int style) const { return expand(styleCapability_, style); }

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

std::string Capabilities::penChange(Pen& pen, bool& known, const Pen& to, bool blank) const {
    // Bold, blink and reverse are switched off only by resetting the whole pen. A blank shows
    // neither its foreground nor bold nor blink, so it keeps whatever the pen has of those.
    const bool reset = !known || (pen.reverse && !to.reverse) ||
                       (!blank && ((pen.bold && !to.bold) || (pen.blink && !to.blink)));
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
    return out;
}

}  // namespace console::terminal
