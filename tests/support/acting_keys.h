#pragma once
// Scripted keys for the headless console that can also change the world, or keep a picture of the
// grid, just before the program reads a given key: a user, or someone else, who does something
// between two keys.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless_backend.h"

namespace tallowcap::testing {

// The grid as it stood at some moment, for screens that a later key clears.
struct Snapshot {
    console::State state;
    bool taken = false;
    std::string text(int row, int column, int length) const {
        std::string out;
        for (int i = 0; i < length && column + i <= console::kColumns; ++i)
            out += static_cast<char>(state.cells[console::cellIndex(row, column + i)].ch);
        return out;
    }
    std::uint8_t attr(int row, int column) const { return state.cells[console::cellIndex(row, column)].attr; }
};

// Scripted keys that can also change the world, or take a snapshot of the grid, just before the
// program reads a given key (counted from 0), as a user who does something between two keys.
class ActingKeys : public console::HeadlessBackend {
public:
    void before(int keyIndex, std::function<void()> action) { actions_[keyIndex] = std::move(action); }
    void snapshotBefore(int keyIndex, Snapshot& into) {
        before(keyIndex, [&into] {
            into.state = console::state();
            into.taken = true;
        });
    }
    std::string readKey(const console::State& state, int waitMs) override {
        if (auto it = actions_.find(handed_); it != actions_.end()) {
            std::function<void()> action = std::move(it->second);
            actions_.erase(it);
            action();
        }
        std::string key = HeadlessBackend::readKey(state, waitMs);
        if (!key.empty()) ++handed_;
        return key;
    }
    // What rows 18 to 25 showed each time the terminal was handed over (below the hand-over screen,
    // where a program's output and the interpreter's messages go), trailing blanks dropped.
    void suspend(const console::State& state) override {
        HeadlessBackend::suspend(state);
        std::string rows;
        for (int row = 18; row <= console::kRows; ++row) {
            std::string text;
            for (int column = 1; column <= console::kColumns; ++column)
                text += static_cast<char>(state.cells[console::cellIndex(row, column)].ch);
            text.erase(text.find_last_not_of(' ') + 1);
            rows += text + "\n";
        }
        belowTheScreen.push_back(rows);
    }
    std::vector<std::string> belowTheScreen;

private:
    std::map<int, std::function<void()>> actions_;
    int handed_ = 0;
};

}  // namespace tallowcap::testing
