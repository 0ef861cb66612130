#pragma once
// One way of binding keys to actions for every place that takes keys, as dialog binds them for all
// its widgets: the key prompt and the path editor each list their keys as data, a table of
// bindings, and one lookup finds the action of a key as pollKey hands it over.
#include <cstdint>
#include <span>
#include <string_view>

#include "console/pc_keys.h"

namespace console {

// A run of consecutive keys of one kind: characters (code page 437 codes) or keys without a
// character (NUL and a scan code).
struct Keys {
    bool extended;
    std::uint8_t first, last;

    static constexpr Keys character(std::uint8_t c) { return {false, c, c}; }
    static constexpr Keys characters(std::uint8_t first, std::uint8_t last) { return {false, first, last}; }
    static constexpr Keys scan(Scan s) { return {true, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s)}; }
    static constexpr Keys scans(Scan first, Scan last) {
        return {true, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last)};
    }
};

template <class Action>
struct KeyBinding {
    Keys keys;
    Action action;
};

// The action of the first binding that holds the key, else `otherwise` (also for no key at all).
template <class Action>
Action actionFor(std::string_view key, std::span<const KeyBinding<Action>> bindings, Action otherwise) {
    if (key.empty()) return otherwise;
    const bool extended = key.size() == 2 && key[0] == '\0';
    const auto code = static_cast<std::uint8_t>(extended ? key[1] : key[0]);
    for (const KeyBinding<Action>& binding : bindings)
        if (binding.keys.extended == extended && code >= binding.keys.first && code <= binding.keys.last)
            return binding.action;
    return otherwise;
}

}  // namespace console
