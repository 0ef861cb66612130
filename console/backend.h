#pragma once
// What the console model needs from whatever shows it: a terminal, or a headless test script.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

inline constexpr int kWaitForever = -1;

class Backend {
public:
    virtual ~Backend() = default;
    // Show the model's current frame (only what changed), then return the next key as pollKey
    // promises it ("" when none). Waits up to waitMs for a key to arrive (kWaitForever: until one
    // does), never longer.
    virtual std::string readKey(const State& state, int waitMs) = 0;
    // Whether the key readKey returned last came in a paste, which answers no key prompt.
    virtual bool lastKeyPasted() const { return false; }
    // The burst of input that key came in: keys that arrived together (one paste, or what came
    // before the program had taken the keys ahead of it) share a number. 0: not known, as for a key
    // typed on its own.
    virtual std::uint64_t lastKeyBurst() const { return 0; }
    // Show the frame, then wait until a key is waiting or waitMs has passed; consumes nothing.
    virtual void pause(const State& state, int waitMs) = 0;
    virtual void beep() = 0;
    // Sounds for the full duration, so tone sequences keep their rhythm.
    virtual void tone(double hertz, double milliseconds) = 0;
    // Hand the terminal to another program with the cursor where the model has it, and take it back.
    virtual void suspend(const State& state) = 0;
    virtual void resume() = 0;
    // Restore the terminal for good; the last frame stays visible.
    virtual void shutdown(const State& state) = 0;
    // A line of what a person would read on the screen (code page 437), for a back end that paints
    // no screen; one that does ignores it.
    virtual void plainLine(std::string_view text) { (void)text; }
    // Where another program's output goes through the front end, line by line (a back end that paints
    // no screen: standard output); -1 where the program has the terminal to itself.
    virtual int programOutputRelay() const { return -1; }
};

void setBackend(Backend* backend);  // not owned
Backend* backend();

}  // namespace console
