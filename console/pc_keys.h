#pragma once
// The PC keyboard's codes, as pollKey and waitKey hand keys over: a key with a character is its code
// page 437 byte (the control keys below among them), a key without one is NUL and its scan code.
#include <cstdint>
#include <string>

namespace console {

// Character keys that the prompts and the path editor tell apart.
namespace key {
constexpr char kCtrlC = 3;
constexpr char kBackspace = 8;
constexpr char kTab = 9;
constexpr char kEnter = 13;
constexpr char kEsc = 27;
}  // namespace key

// Scan codes of the keys without a character, as the PC's enhanced keyboard reports them. Runs of
// keys (F1-F10, Alt+Q..P, the grey keys) are consecutive.
enum class Scan : std::uint8_t {
    AltEsc = 1,
    CtrlSpace = 3,
    AltBackspace = 14,
    ShiftTab = 15,
    AltQ = 16,  // ... Alt+P 25: the top letter row QWERTYUIOP
    AltLeftBracket = 26,
    AltRightBracket = 27,
    AltEnter = 28,
    AltA = 30,  // ... Alt+L 38: ASDFGHJKL
    AltSemicolon = 39,
    AltQuote = 40,
    AltBackquote = 41,
    AltBackslash = 43,
    AltZ = 44,  // ... Alt+M 50: ZXCVBNM
    AltComma = 51,
    AltPeriod = 52,
    AltSlash = 53,
    F1 = 59,  // ... F10 68
    F10 = 68,
    Home = 71,
    Up = 72,
    PgUp = 73,
    KeypadMinus = 74,
    Left = 75,
    Keypad5 = 76,
    Right = 77,
    KeypadPlus = 78,
    End = 79,
    Down = 80,
    PgDn = 81,
    Ins = 82,
    Del = 83,
    ShiftF1 = 84,  // ... Shift+F10 93
    CtrlF1 = 94,   // ... Ctrl+F10 103
    AltF1 = 104,   // ... Alt+F10 113
    CtrlLeft = 115,
    CtrlRight = 116,
    CtrlEnd = 117,
    CtrlPgDn = 118,
    CtrlHome = 119,
    Alt1 = 120,  // ... Alt+0 129: 1234567890
    AltMinus = 130,
    AltEquals = 131,
    CtrlPgUp = 132,
    F11 = 133,
    F12 = 134,
    ShiftF11 = 135,
    CtrlF11 = 137,
    AltF11 = 139,
    CtrlUp = 141,
    CtrlKeypad5 = 143,
    CtrlDown = 145,
    CtrlIns = 146,
    CtrlDel = 147,
    AltHome = 151,
    AltUp = 152,
    AltPgUp = 153,
    AltLeft = 155,
    AltRight = 157,
    AltEnd = 159,
    AltDown = 160,
    AltPgDn = 161,
    AltIns = 162,
    AltDel = 163,
    AltTab = 165,
    // A key a terminal sent that the PC keyboard does not have (an escape sequence without a PC
    // meaning); no PC key uses this code.
    NoPcKey = 255,
};

// The key as pollKey returns it for a key without a character: NUL, then the scan code.
inline std::string extendedKey(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
inline std::string extendedKey(Scan scan) { return extendedKey(static_cast<int>(scan)); }

// A scan code as a number, for tables that count through a run of keys (F1 to F10, Alt+Q to Alt+P).
constexpr int code(Scan scan) { return static_cast<int>(scan); }

}  // namespace console
