#pragma once
// What a terminal type can do, from its terminfo entry (libtinfo): every sequence the terminal
// back end sends comes from here, and so does the one colour policy that maps PC attributes onto
// the terminal's colours.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

struct term;  // libtinfo's TERMINAL

namespace console::terminal {

// The character set the terminal is used in, as curses takes it: the locale's (LC_CTYPE). UTF-8
// where the locale's set is UTF-8; otherwise one byte a character, each byte's character read from
// the locale (a multi-byte set other than UTF-8 counts as its ASCII part only).
class Charset {
public:
    static Charset utf8() { return Charset(); }
    static Charset ofLocale();
    // A set of one byte a character, given byte by byte (0: the byte is no character).
    static Charset singleByte(const std::array<char32_t, 256>& characters);

    bool isUtf8() const { return utf8_; }
    char32_t character(unsigned char byte) const { return characters_[byte]; }  // single-byte sets
    // The bytes of a character in this set; "" when the set lacks it.
    std::string encode(char32_t character) const;

private:
    bool utf8_ = true;
    std::array<char32_t, 256> characters_{};
};

// How PC colours show: sixteen foregrounds on eight backgrounds; on eight colours bright
// foregrounds are bold; without colours (a VT100) a coloured background is reverse video and a
// bright foreground bold. Blink is the terminal's blink wherever it has one.
enum class ColourDepth { Sixteen, Eight, None };

// The terminal's own default colour, which is no PC colour.
inline constexpr int kOwnColour = -2;

// The terminal's drawing state a cell needs: colours in terminal (ANSI) numbers, -1 for none.
struct Pen {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

// How one code page 437 character is written on a terminal: its bytes, and whether they are meant
// for the terminal's alternate (line-drawing) character set.
struct Glyph {
    std::string bytes;
    bool alternate = false;
};

class Capabilities {
public:
    Capabilities() = default;
    ~Capabilities();
    Capabilities(const Capabilities&) = delete;
    Capabilities& operator=(const Capabilities&) = delete;

    // Reads the entry of `type` (the TERM value) for the terminal on `fd`. False, with a reason,
    // when the type is unknown or cannot place the cursor.
    bool load(const std::string& type, int fd, std::string& why);

    const std::string& type() const { return type_; }
    ColourDepth depth() const { return depth_; }
    Pen penFor(std::uint8_t attr) const;
    // The sequence that makes the terminal's pen (as the caller keeps it in `pen`, `known` false
    // when it is not known) draw a cell in `to`, and `pen` updated to match. A blank cell cares
    // only for its background and reverse video. SGR sequences that follow one another go out as
    // one (ECMA-48 joins parameters with ';'). `reset` tells whether the pen was reset whole.
    std::string penChange(Pen& pen, bool& known, const Pen& to, bool blank, bool* reset = nullptr) const;

    // Cursor motion, each "" where the terminal lacks it. Rows and columns are 0-based.
    std::string moveTo(int row, int column) const;  // cup
    std::string column(int column) const;           // hpa
    std::string row(int row) const;                 // vpa
    std::string right(int n) const;                 // cuf1 n times or cuf, the shorter
    std::string left(int n) const;                  // cub1 n times or cub
    std::string down(int n) const;                  // cud1 n times or cud
    std::string up(int n) const;                    // cuu1 n times or cuu
    std::string cursorStyle(int style) const;       // Ss (DECSCUSR)
    // `count` copies of a one-byte glyph (rep); "" where the terminal lacks it.
    std::string repeat(char glyph, int count) const;

    // The one glyph policy. In a UTF-8 locale: UTF-8, except that the alternate set draws the
    // characters it has exactly and that take three bytes in UTF-8 (the single lines and the
    // shades), as curses does, where the terminal draws its alternate set in UTF-8 (not where the
    // entry's U8 says otherwise, NCURSES_NO_UTF8_ACS asks otherwise, or the type is a Linux console).
    // In any other locale: the locale's own character, else the alternate set's character or its
    // nearest (double lines as single ones, a solid square as a diamond), else an ASCII stand-in.
    // The alternate set has only the characters its entry draws through printable 7-bit bytes, so
    // no glyph is ever a byte above 127 outside UTF-8 or a Latin-1 character, nor a control code.
    Glyph glyphFor(std::uint8_t code, const Charset& charset) const;

    // Plain sequences, "" where absent.
    std::string carriageReturn, lineFeed;  // cr; ind, which scrolls at the bottom row
    std::string clearScreen, clearToEnd;   // clear (homes the cursor); el
    std::string hideCursor, showCursor, veryVisibleCursor, resetCursorStyle;
    std::string keypadOn, keypadOff;                              // smkx, rmkx
    std::string pasteOn, pasteOff;                                // BE, BD: bracketed paste (xterm, tmux)
    std::string resetPen;                                         // sgr0
    std::string ringBell;                                         // bel
    std::string enterAlternate, leaveAlternate, enableAlternate;  // smacs, rmacs, enacs
    bool resetLeavesAlternate = false;                            // sgr0 holds rmacs

    bool wrapsLate = false;    // xenl: writing the last column does not move to the next row yet
    bool autoMargins = false;  // am
    bool eraseInPen = false;   // bce: clearing fills with the pen's background
    bool hasCursorStyle() const { return !styleCapability_.empty(); }
    // The xterm family: it takes a request to resize its window and can be asked to send Alt as an
    // Esc prefix, saving and restoring that setting (no terminfo capability names either).
    bool xtermFamily() const { return xterm_; }
    // For the xterm family only, "" for others: the window-size request (XTWINOPS 8); and the
    // request to send Alt with a key as an Esc prefix (metaSendsEscape, private mode 1036; xterm's
    // Alt is its Meta unless altIsNotMeta is set), saved first (XTSAVE), and the saved setting back
    // (XTRESTORE).
    std::string resizeRequest(int height, int width) const;
    std::string altKeysAsEscape() const;
    std::string altKeysBack() const;

private:
    // The pen change made of a reset and one sequence per attribute and colour.
    std::string penChangeOneByOne(Pen& pen, bool& known, const Pen& to, bool blank, bool* reset) const;
    enum class Motion : std::uint8_t { To, Column, Row, Right, Left, Down, Up };
    template <class Compute>
    std::string remembered(Motion motion, int a, int b, Compute compute) const;
    std::string expand(const std::string& capability, int a) const;
    std::string steps(const std::string& one, const std::string& counted, int n) const;
    std::string expand(const std::string& capability, int a, int b) const;

    term* terminal_ = nullptr;
    std::string type_;
    ColourDepth depth_ = ColourDepth::None;
    std::string cup_, hpa_, vpa_, cuf_, cub_, cud_, cuu_;
    std::string cuf1_, cub1_, cud1_, cuu1_;  // as sent, padding included
    std::string setForeground_, setBackground_, bold_, blink_, reverse_;
    std::string setAttributes_;  // sgr, all attributes in one sequence (unexpanded)
    std::string styleCapability_, rep_;
    std::array<char, 128> alternate_{};  // acsc: a VT100 line-drawing character's byte, 0 if absent
    bool alternateInUtf8_ = false;
    bool xterm_ = false;
    mutable std::unordered_map<std::uint32_t, std::string> motions_;  // by motion and its numbers
};

// Adjacent SGR sequences (CSI parameters m) joined into one.
std::string joinSgr(const std::string& bytes);

// PC colour numbers have blue in bit 0 and red in bit 2; terminal (ANSI) numbers the other way.
inline int terminalColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8); }

}  // namespace console::terminal
