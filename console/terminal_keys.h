#pragma once
// What a terminal sends, translated to the PC keyboard: bytes in, the codes pollKey returns out.
// Pure tables and a small parser, no terminal I/O, so that every row can be tested.
//
// Escape sequences are read by the rules of ECMA-48: after ESC [ (CSI) come parameter bytes
// (0x30-0x3F), intermediate bytes (0x20-0x2F) and one final byte (0x40-0x7E); after ESC O (SS3)
// one final byte, which some terminals precede by a modifier digit. A sequence is always consumed
// whole, so a key this table does not know never leaks its letters into a prompt: it becomes the
// extended key without a PC meaning (NUL and console::Scan::NoPcKey). A sequence that has begun
// waits for its final byte for as long as a slow link needs; only a lone ESC is resolved quickly.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/terminal_caps.h"

namespace console::terminal {

// The PC key for a typed character: ASCII as it is (DEL becomes Backspace 8, Ctrl+Space NUL plus
// scan 3), other characters as their code page 437 code; a character the PC keyboard cannot type
// (outside code page 437, or one of its pictures for the control codes) is the extended key
// without a PC meaning, which the path editor refuses like any other key it does not take.
std::string pcKeyFromCharacter(char32_t ch);

// Alt with a character (terminals send ESC and then the character): NUL plus the PC's scan code
// for Alt with a letter, a digit, punctuation, Backspace, Tab, Enter or Esc; the extended key
// without a PC meaning for any other character.
std::string pcAltKey(char32_t ch);

// How long a lone ESC waits for more before it is the Esc key, in milliseconds: the ESCDELAY
// environment variable's value (`value`, null when unset) as curses reads it, a whole non-negative
// number in C's notation (100, 0x64); otherwise 100, as vim waits, so that the bytes of a key that
// come up to 100 ms apart over a slow link are still one key.
int escapeDelayMs(const char* value);

// Turns the bytes read from a terminal into PC keys.
//
// Keys wait without a bound while the program takes them, so that a paste or a burst of typing
// goes in whole; while it cannot take them (tones play, an animation runs) the PC's keyboard buffer
// of 15 keys is all there is, and holdAtMost() drops the rest. A paste that the terminal marks
// (bracketed paste: CSI 200 ~ before it and CSI 201 ~ after it) gives keys marked as pasted.
//
// Keys come in bursts, numbered from 1: the keys of one marked paste, or else the bytes that came
// while nothing of the burst before them was left to take (one read of an unmarked paste, with what
// follows it before the program has taken it all). A key typed while the program waits is a burst
// of its own.
class KeyDecoder {
public:
    // The PC's keyboard buffer holds 15 keys; keys typed while it is full are dropped.
    static constexpr std::size_t kBufferedKeys = 15;
    // Held at most at any time: far more than a paste into any field can use.
    static constexpr std::size_t kMostKeys = 4096;

    explicit KeyDecoder(Charset charset = Charset::utf8()) : charset_(charset) {}

    // Adds bytes as they were read; every key they complete is queued while there is room.
    void feed(std::string_view bytes);
    // The input ends in something that may still go on (a lone ESC, half a sequence, half a UTF-8
    // character, a paste whose end has not come): wait for the rest, then flush().
    bool pending() const { return !buffer_.empty() || inPaste_; }
    // What is held is a lone ESC, which may be the Esc key itself: the short wait. Anything else
    // held has begun a sequence or a character and waits as long as a slow link needs.
    bool holdsLoneEscape() const { return buffer_ == "\x1b"; }
    // Nothing more came: a lone ESC is the Esc key, ESC [ and ESC O Alt with their characters,
    // anything else unfinished a key without a PC meaning, and a paste has ended.
    void flush();
    bool hasKey() const { return !keys_.empty(); }
    bool nextIsPasted() const { return !keys_.empty() && keys_.front().pasted; }
    // The burst the oldest queued key came in; 0 when none is queued.
    std::uint64_t nextBurst() const { return keys_.empty() ? 0 : keys_.front().burst; }
    std::string takeKey();  // the oldest queued key; "" when none
    // Keeps the oldest `count` keys and drops those behind them, as a full keyboard buffer drops
    // the keys typed into it.
    void holdAtMost(std::size_t count);
    // Whether keys were dropped for want of room since the last call.
    bool takeOverflow();
    // Keys queued and bytes held are dropped (a terminal handed to another program comes back clean).
    void clear();

private:
    struct Key {
        std::string key;
        bool pasted;
        std::uint64_t burst;
    };
    // Decodes one key from the front of buffer_; 0 when more bytes are needed, else bytes used.
    std::size_t decodeOne(bool atEnd);

    Charset charset_;
    std::string buffer_;
    std::deque<Key> keys_;
    bool inPaste_ = false;
    bool overflow_ = false;
    std::uint64_t burst_ = 0;  // the burst that keys decoded now belong to
};

}  // namespace console::terminal
