#pragma once
// Each screen hands the next screen back to one driver loop instead of calling it, so that going
// round the menu and the wizards any number of times keeps the stack flat.
#include <functional>

namespace tallowcap {

struct Step {
    std::function<Step()> run;
    explicit operator bool() const { return static_cast<bool>(run); }
};

template <class F>
Step next(F&& screen) {
    return Step{std::forward<F>(screen)};
}

// Abandons every running screen and starts the system again from start-up.
struct Restart {};

}  // namespace tallowcap
