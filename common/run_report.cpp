#include "common/run_report.h"

#include <string.h>

#include <utility>

#include "console/console.h"

namespace tallowcap {
namespace {

bool g_reporting = false;
bool g_whole = false;
std::string g_word;
std::string g_message;
std::vector<std::string> g_causes;

std::string stamp() { return console::timeText() + " on " + console::dateText(); }

// A message is a sentence; one told without its full stop gets one.
std::string sentence(std::string_view text) {
    std::string s(text);
    if (!s.empty() && s.back() != '.' && s.back() != '!') s += '.';
    return s;
}

}  // namespace

void setReporting(bool on, bool whole) {
    g_reporting = on;
    g_whole = on && whole;
}
bool reporting() { return g_reporting; }
bool reportingWhole() { return g_whole; }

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

void noteCause(std::string_view line) { g_causes.emplace_back(line); }

namespace {

// The noted word and message, or a signal's where the run was ended by one.
std::pair<std::string, std::string> outcomeOf(int signal) {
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
    return {word, sentence(message)};
}

}  // namespace

std::vector<std::string> reportHead(int status, int signal) {
    const auto [word, message] = outcomeOf(signal);
    std::vector<std::string> head = {word + ": " + message + " Exit status " + std::to_string(status) + "."};
    head.insert(head.end(), g_causes.begin(), g_causes.end());
    return head;
}

std::string reportClosing(int status, int signal) {
    const auto [word, message] = outcomeOf(signal);
    return "Tallowcap " TALLOWCAP_VERSION " ended at " + stamp() + " with " + word + ": " + message + " Exit status " +
           std::to_string(status) + ".";
}

}  // namespace tallowcap
