#pragma once
// What a terminal sends, translated to the PC keyboard: curses keys and Unicode characters in, the
// codes pollKey returns out. Pure tables, no terminal I/O, so that every row can be tested.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace console::terminal {

// One read from curses: a function key (a KEY_* code) or a Unicode character.
struct CursesKey {
    bool function = false;
    int code = 0;
};

// The PC key for a curses function key: NUL plus scan code, a plain character (keypad Enter is
// "\r"), or "" when the PC keyboard has no such key.
std::string pcKeyFromFunction(int cursesKey);

// The PC key for a typed character: ASCII as it is (DEL becomes Backspace 8, Ctrl+Space NUL plus
// scan 3), other characters as their code page 437 code, "" when code page 437 lacks them.
std::string pcKeyFromCharacter(char32_t ch);

// Alt with a letter, digit, '-' or '=' (terminals send ESC and then the character): NUL plus the
// scan code; "" for any other character.
std::string pcAltKey(char32_t ch);

// Modified cursor keys that terminfo knows only by extended names (xterm's kLFT5 and friends);
// curses assigns their key codes at run time, so the backend looks them up and registers them.
struct NamedKey {
    const char* capability;
    std::string_view pcKey;
};
const std::vector<NamedKey>& extendedKeys();

// Sequences that common terminals send although their terminfo entry names another one (cursor keys
// in normal rather than application mode, the Linux console's F1-F5); taught to curses at start-up
// where the entry does not define them already.
struct ExtraSequence {
    const char* sequence;
    int cursesKey;
};
const std::vector<ExtraSequence>& extraSequences();

// Turns curses reads into PC keys. Alt+key arrives as ESC followed by the key, so an ESC is held
// until the next read (or its absence, flush) tells whether it was the Esc key itself.
class KeyDecoder {
public:
    // Teaches a key code that curses assigned at run time.
    void addFunctionKey(int cursesKey, std::string pcKey);
    // The PC keys that this read completes, oldest first (none, one, or a held Esc and this key).
    std::vector<std::string> feed(CursesKey key);
    // Nothing followed at once: a held ESC is the Esc key.
    std::vector<std::string> flush();
    bool holdingEscape() const { return escape_; }

private:
    std::string decodeAlone(CursesKey key) const;

    std::map<int, std::string> runtimeKeys_;
    bool escape_ = false;
};

}  // namespace console::terminal
