#pragma once
// How control moves between screens. Each screen is a function that returns the next screen as a
// Step to one driver loop (runChain in flow/program.cpp) instead of calling it, so that going round
// the menu and the wizards any number of times keeps the stack flat. Every screen hands over in one
// form, `return next(screen, arguments...)`; the screens that end the program (the closing routine,
// the jobs, the completion screen) never return, and end it with dos::ProgramEnd. docs/design.md
// tells the whole story.
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tallowcap {

struct Step {
    std::function<Step()> run;
    explicit operator bool() const { return static_cast<bool>(run); }
};

// The next screen, with the arguments it is to be called with. The step keeps copies of them, so a
// screen that took a non-const reference would change a copy and never the caller's value: such a
// screen does not compile here. What a screen changes for the rest of the run, it changes in the
// run settings themselves.
template <class Screen, class... Arguments>
Step next(Screen screen, Arguments... arguments) {
    static_assert(std::is_invocable_r_v<Step, const Screen&, const Arguments&...>,
                  "next(): a screen takes its arguments by value or by const reference");
    return Step{
        [screen, arguments = std::make_tuple(std::move(arguments)...)] { return std::apply(screen, arguments); }};
}

// Thrown by an error trap to abandon every running screen; the driver loop goes on with start-up
// again (a restart) or with the closing routine, which ends the program with this status.
struct Abandon {
    enum class Then { StartUp, ClosingRoutine };
    Then then = Then::StartUp;
    int status = 0;
};

}  // namespace tallowcap
