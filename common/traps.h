#pragma once
// The two error traps. A numbered error abandons the step that raised it and goes to the trap that
// is armed: path errors show a message and restart (interactive) or end (unattended); a missing file
// ends an interactive run through the closing routine; other numbers retry the failing operation.
#include <string_view>
#include <utility>

#include "common/exit_status.h"
#include "platform/dos_error.h"

namespace tallowcap {

enum class Trap { Interactive, Unattended };

void armInteractiveTrap();
void armUnattendedTrap();
Trap armedTrap();

// A failure that repeats this many times is ended with a message instead of being retried forever.
constexpr int kRetryBound = 3;

// Shows the trap's response to the error; returns only when the operation is to be retried.
void handleTrappedError(const dos::DosError& error, int attempt);
// The same for an error that no trapped operation raised, so there is nothing to retry: the trap's
// messages and ends apply, and any other number ends the program with a message after a key.
[[noreturn]] void handleUntrappedError(const dos::DosError& error);

// Start-up takes no input, so a path error there comes back on every restart: start-up says when it
// runs, and a restart out of start-up after kRetryBound tries ends the program with a message.
void startUpBegins();
void startUpDone();

// Runs one fallible operation under the armed trap.
template <class F>
auto trapped(F&& operation) -> decltype(operation()) {
    for (int attempt = 1;; ++attempt) {
        try {
            return operation();
        } catch (const dos::DosError& error) {
            handleTrappedError(error, attempt);
        }
    }
}

// One clear message in light red, a key, and an orderly end of the program. Without a screen the
// plain sentence is said instead: the same news, naming its place in full, asking for no key.
// The status is the run's exit status (an error ended it, unless the caller says otherwise).
[[noreturn]] void endWithMessage(std::string_view message, std::string_view plain,
                                 int status = exit_status::kEndedByError);

}  // namespace tallowcap
