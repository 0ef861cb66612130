#pragma once
// A console backend without a terminal: keys come from a script, sounds and hand-overs are recorded.
// When the script has run out and the program waits for a key, ScriptExhausted ends the run so that
// the grid can be inspected where the program stopped.
#include <deque>
#include <string>
#include <vector>

#include "console/backend.h"

namespace console {

struct ScriptExhausted {};

class HeadlessBackend : public Backend {
public:
    // Queue keys: each string is one key as pollKey returns it ("a", "\r", "\0;" for F1 ...).
    void pushKey(std::string key);
    void pushKeys(const std::vector<std::string>& keys);
    // Typed text: one key per byte.
    void type(std::string_view text);
    // Pasted text, as a terminal that marks pastes gives it: one key per byte, in one burst.
    void paste(std::string_view text);
    // Typed text that arrives at once, as a paste does where the terminal marks none: one key per
    // byte, in one burst. Keys queued by the calls above each stand alone.
    void typeAtOnce(std::string_view text);
    // The next `polls` polls find no key waiting (the user has not typed yet).
    void pushIdle(int polls);

    std::string readKey(const State& state, int waitMs) override;
    bool lastKeyPasted() const override { return lastPasted_; }
    std::uint64_t lastKeyBurst() const override { return lastBurst_; }
    void pause(const State& state, int waitMs) override;
    void beep() override { events.push_back("beep"); }
    void tone(double hertz, double milliseconds) override;
    void suspend(const State& state) override;
    void resume() override { events.push_back("resume"); }
    void shutdown(const State&) override { events.push_back("shutdown"); }
    void plainLine(std::string_view text) override { plainLines.emplace_back(text); }

    std::vector<std::string> events;      // "beep", "tone 1000 55", "suspend 18 1", "resume", "shutdown"
    std::vector<std::string> plainLines;  // what a run without a screen would print
    int polls = 0;
    int pauses = 0;

private:
    struct Item {
        std::string key;
        int idlePolls = 0;
        bool pasted = false;
        std::uint64_t burst = 0;
    };
    std::deque<Item> script_;
    bool lastPasted_ = false;
    std::uint64_t lastBurst_ = 0;
    std::uint64_t bursts_ = 0;
};

}  // namespace console
