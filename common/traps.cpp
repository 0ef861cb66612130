#include "common/traps.h"

#include <string>

#include "common/run_report.h"
#include "common/run_settings.h"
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

// What the platform says of a failure (the DOS name and why), where it says more than its number.
std::string detailOf(const dos::DosError& error) {
    const std::string what = error.what();
    return what == "error " + std::to_string(error.number()) ? std::string() : what;
}

// The screens keep their fixed messages; whoever reads the run without a screen gets a sentence
// that names the place and the failure, and no request for a key. The unattended trap guards the
// root directory, so its errors are about that.
struct PlainNews {
    int number;
    const char* ofTheRoot;  // said of the root directory
    const char* otherwise;
};
constexpr PlainNews kPlainNews[] = {
    {dos::kPathNotFound, "was not found", "A directory was not found"},
    {dos::kPathFileAccessError, "cannot take a file", "A file cannot be made or opened"},
    {dos::kFileNotFound, "lacks a file the run needs", "A file the run needs was not found"},
};

std::string plainSentence(const dos::DosError& error) {
    std::string text = "Error " + std::to_string(error.number());
    for (const PlainNews& news : kPlainNews)
        if (news.number == error.number())
            text = g_armed == Trap::Unattended ? "The root directory " + g_runSettings.rootPath + " " + news.ofTheRoot
                                               : news.otherwise;
    const std::string detail = detailOf(error);
    return text + (detail.empty() ? "." : " (" + detail + ").");
}

// "<what> failed N times (error E" for the screen, which goes on with a request for a key, and the
// whole sentence, with the platform's detail, for the plain line.
struct FailedTimes {
    std::string screen;
    std::string plain;
};
FailedTimes failedTimes(std::string_view what, int times, const dos::DosError& error) {
    const std::string head = std::string(what) + " failed" + (times > 1 ? " " + std::to_string(times) + " times" : "") +
                             " (error " + std::to_string(error.number());
    const std::string detail = detailOf(error);
    return {head + "), hit a key to end.", head + (detail.empty() ? ")." : ": " + detail + ").")};
}

[[noreturn]] void restartOrEnd(const dos::DosError& error, const std::string& plain) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    if (g_armed == Trap::Unattended) {
        noteRunEnd(kNoBackupWord, plain);
        dos::endProgram(exit_status::kEndedByError);
    }
    if (g_inStartUp && ++g_failedStartUps >= kRetryBound) {
        const FailedTimes failed = failedTimes("Start-up", g_failedStartUps, error);
        endWithMessage(failed.screen, failed.plain);
    }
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

void handleTrappedError(const dos::DosError& error, int attempt) {
    const int number = error.number();
    if (number == dos::kPathNotFound) {
        const std::string plain = plainSentence(error);
        console::setColor(console::Colour::White, console::Colour::Black);
        console::clearScreen();
        console::locate(13, 11);
        console::setColor(console::Colour::LightRed, console::Colour::Black);
        console::printLine(kPathNotFoundMessage);
        console::plainLine(plain);
        console::printLine("");
        console::printLine("");
        console::waitKey();
        restartOrEnd(error, plain);
    }
    if (number == dos::kPathFileAccessError) {
        const std::string plain = plainSentence(error);
        console::locate(13, 21);
        console::setColor(console::Colour::LightRed, console::Colour::Black);
        console::printLine(kAccessErrorMessage);
        console::plainLine(plain);
        console::waitKey();
        restartOrEnd(error, plain);
    }
    if (number == dos::kFileNotFound && g_armed == Trap::Interactive) {
        const std::string plain = plainSentence(error);
        console::plainLine(plain);
        noteRunEnd(kNoBackupWord, plain);
        console::setColor(console::Colour::White, console::Colour::Black);
        console::clearScreen();
        throw Abandon{Abandon::Then::ClosingRoutine, exit_status::kEndedByError};
    }
    if (attempt >= kRetryBound) {
        const FailedTimes failed = failedTimes("The operation", attempt, error);
        endWithMessage(failed.screen, failed.plain);
    }
    // Anything else: the operation is simply attempted again.
}

void handleUntrappedError(const dos::DosError& error) {
    handleTrappedError(error, 1);  // returns only for the numbers that would be retried
    const FailedTimes failed = failedTimes("The operation", 1, error);
    endWithMessage(failed.screen, failed.plain);
}

void endWithMessage(std::string_view message, std::string_view plain, int status) {
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    const int column = message.size() < 80 ? static_cast<int>(80 - message.size()) / 2 : 1;
    console::locate(13, column < 1 ? 1 : column);
    console::setColor(console::Colour::LightRed, console::Colour::Black);
    console::printLine(message.substr(0, 79));
    console::plainLine(plain);
    noteRunEnd(kNoBackupWord, plain);
    console::waitKey();
    console::setColor(console::Colour::White, console::Colour::Black);
    console::clearScreen();
    dos::endProgram(status);
}

}  // namespace tallowcap
