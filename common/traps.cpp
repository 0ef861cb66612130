#include "common/traps.h"

#include <string>

#include "common/step.h"
#include "console/colours.h"
#include "console/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tallowcap {
namespace {

Trap g_armed = Trap::Interactive;
bool g_inStartUp = false;
int g_failedStartUps = 0;

constexpr std::string_view kPathNotFoundMessage = "You've entered an INVALID directory, hit a key to continue.";
constexpr std::string_view kAccessErrorMessage = "INVALID file/directory, hit a key to continue.";

[[noreturn]] void restartOrEnd(int number) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    if (g_armed == Trap::Unattended) dos::endProgram(exit_status::kEndedByError);
    if (g_inStartUp && ++g_failedStartUps >= kRetryBound)
        endWithMessage("Start-up failed " + std::to_string(g_failedStartUps) + " times (error " +
                       std::to_string(number) + "), hit a key to end.");
    throw Abandon{Abandon::Then::StartUp};
}

}  // namespace

void startUpBegins() { g_inStartUp = true; }
void startUpDone() {
    g_inStartUp = false;
    g_failedStartUps = 0;
}

void armInteractiveTrap() { g_armed = Trap::Interactive; }
void armUnattendedTrap() { g_armed = Trap::Unattended; }
Trap armedTrap() { return g_armed; }

void handleTrappedError(int number, int attempt) {
    if (number == dos::kPathNotFound) {
        console::setColor(console::Colour::White, console::Colour::Black);
        console::clearScreen();
        console::locate(13, 11);
        console::setColor(console::Colour::LightRed, console::Colour::Black);
        console::messageLine(kPathNotFoundMessage);
        console::printLine("");
        console::printLine("");
        console::waitKey();
        restartOrEnd(number);
    }
    if (number == dos::kPathFileAccessError) {
        console::locate(13, 21);
        console::setColor(console::Colour::LightRed, console::Colour::Black);
        console::messageLine(kAccessErrorMessage);
        console::waitKey();
        restartOrEnd(number);
    }
    if (number == dos::kFileNotFound && g_armed == Trap::Interactive) {
        console::setColor(console::Colour::White, console::Colour::Black);
        console::clearScreen();
        throw Abandon{Abandon::Then::ClosingRoutine, exit_status::kEndedByError};
    }
    if (attempt >= kRetryBound)
        endWithMessage("The operation failed " + std::to_string(attempt) + " times (error " + std::to_string(number) +
                       "), hit a key to end.");
    // Anything else: the operation is simply attempted again.
}

void handleUntrappedError(int number) {
    handleTrappedError(number, 1);  // returns only for the numbers that would be retried
    endWithMessage("The operation failed (error " + std::to_string(number) + "), hit a key to end.");
}

void endWithMessage(std::string_view message, int status) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    const int column = message.size() < 80 ? static_cast<int>(80 - message.size()) / 2 : 1;
    console::locate(13, column < 1 ? 1 : column);
    console::setColor(console::Colour::LightRed, console::Colour::Black);
    console::printLine(message.substr(0, 79));
    console::plainLine(message);
    console::waitKey();
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    dos::endProgram(status);
}

}  // namespace tallowcap
