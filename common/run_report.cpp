#include "common/run_report.h"

#include <string.h>

#include "console/console.h"

namespace tallowcap {
namespace {

bool g_reporting = false;
std::string g_word;
std::string g_message;

std::string stamp() { return console::timeText() + " on " + console::dateText(); }

// A message is a sentence; one told without its full stop gets one.
std::string sentence(std::string_view text) {
    std::string s(text);
    if (!s.empty() && s.back() != '.' && s.back() != '!') s += '.';
    return s;
}

}  // namespace

void setReporting(bool on) { g_reporting = on; }
bool reporting() { return g_reporting; }

std::string reportOpening(std::string_view rootPath, std::string_view targetDrive, std::string_view volumeSize) {
    const std::string size = volumeSize == "a" ? std::string("AUTO") : std::string(volumeSize);
    return "Tallowcap " TALLOWCAP_VERSION " backup of " + std::string(rootPath) + " onto drive " +
           std::string(targetDrive) + ":, size " + size + ", started at " + stamp() + ".";
}

std::string reportOpening(std::string_view commandLine) {
    return "Tallowcap " TALLOWCAP_VERSION " backup with the command line " + std::string(commandLine) +
           ", started at " + stamp() + ".";
}

void noteRunEnd(std::string_view word, std::string_view message) {
    g_word = word;
    g_message = message;
}

std::string reportClosing(int status, int signal) {
    std::string word = g_word.empty() ? std::string(kNoBackupWord) : g_word;
    std::string message = g_word.empty() ? std::string("The run ended before any job.") : g_message;
    if (signal != 0) {
        // An end by a signal is that signal's, whatever was told before it (a job cut short tells
        // its own sentence under the signal's name).
        const char* name = sigabbrev_np(signal);
        const std::string signalWord = name ? std::string("SIG") + name : "signal " + std::to_string(signal);
        if (word != signalWord) message = "The run was ended by " + signalWord + ".";
        word = signalWord;
    }
    return "Tallowcap " TALLOWCAP_VERSION " ended at " + stamp() + " with " + word + ": " + sentence(message) +
           " Exit status " + std::to_string(status) + ".";
}

}  // namespace tallowcap
