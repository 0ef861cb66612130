/*
 * Queuing calls append items to one deque, and readKey consumes it from the front, so keys and
 * idle stretches play back in the order queued. Each read also sets the paste mark and burst
 * number that describe the key just returned, so they must be asked for before the next read.
 */
#include "console/headless_backend.h"

#include <cmath>

namespace console {

void HeadlessBackend::pushKey(std::string key) { script_.push_back(Item{std::move(key), 0}); }

void HeadlessBackend::pushKeys(const std::vector<std::string>& keys) {
    for (const auto& key : keys) pushKey(key);
}

void HeadlessBackend::type(std::string_view text) {
    for (char c : text) pushKey(std::string(1, c));
}

void HeadlessBackend::paste(std::string_view text) {
    // Counting up first makes the first burst 1, leaving 0 for keys that stand alone.
    ++bursts_;
    for (char c : text) script_.push_back(Item{std::string(1, c), 0, true, bursts_});
}

void HeadlessBackend::typeAtOnce(std::string_view text) {
    ++bursts_;
    for (char c : text) script_.push_back(Item{std::string(1, c), 0, false, bursts_});
}

void HeadlessBackend::pushIdle(int count) { script_.push_back(Item{{}, count}); }

std::string HeadlessBackend::readKey(const State&, int waitMs) {
    ++polls;
    // Cleared up front so that an empty poll doesn't report the previous key's origin.
    lastPasted_ = false;
    lastBurst_ = 0;
    // A wait lasts until the user types: the idle polls before the next key pass inside it.
    while (waitMs == kWaitForever && !script_.empty() && (script_.front().idlePolls > 0 || script_.front().key.empty()))
        script_.pop_front();
    if (script_.empty()) throw ScriptExhausted{};
    Item& item = script_.front();
    if (item.idlePolls > 0) {
        // The item goes with its last idle poll: after pushIdle(2), two polls return empty and the
        // third reaches the next item.
        if (--item.idlePolls == 0) script_.pop_front();
        return {};
    }
    // Everything needed is taken out first, since pop_front destroys what item refers to.
    std::string key = std::move(item.key);
    lastPasted_ = item.pasted;
    lastBurst_ = item.burst;
    script_.pop_front();
    return key;
}

void HeadlessBackend::pause(const State&, int) { ++pauses; }

void HeadlessBackend::tone(double hertz, double milliseconds) {
    events.push_back("tone " + std::to_string(static_cast<int>(std::lround(hertz))) + " " +
                     std::to_string(static_cast<int>(std::lround(milliseconds))));
}

void HeadlessBackend::suspend(const State& state) {
    events.push_back("suspend " + std::to_string(state.row) + " " + std::to_string(state.column));
}

}  // namespace console
