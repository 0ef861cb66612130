/*
 * Keeps the expected outcome texts in one table and builds from it the log lines a test compares
 * with. Lookups by word or by exit code hand out references into that table, which stays in place
 * until the program ends. The report builders return fresh vectors, and the path replacement works
 * on the given text alone.
 */
#include "tests/support/outcomes.h"

#include <regex>
#include <stdexcept>

namespace tallowcap::testing {

const std::vector<OutcomeText>& outcomeTexts() {
    // Entries must stay in ascending order of exitCode, because outcomeForExitCode keeps the last
    // one that fits.
    static const std::vector<OutcomeText> outcomes = {
        {"ALLOK",
         0,
         "Operation successfully completed with no errors.",
         16,
         "Backup operation successfully completed!",
         {"No errors were encountered."},
         0},
        {"WARNING",
         1,
         "Operation canceled, or needed file(s) was not found.",
         14,
         "Backup operation completed with possible errors.",
         {"The operation was either canceled, or ARJ could not", "find its needed file(s)."},
         1},
        {"FATAL",
         2,
         "FATAL error encountered!",
         28,
         "Backup operation completed with errors.",
         {"ARJ reported a FATAL error!"},
         3},
        {"DSKFULL",
         5,
         "Disk full and/or disk write error.",
         23,
         "Backup operation completed with errors.",
         {"ARJ reported a disk full and/or disk write error."},
         4},
        {"BADCOMN",
         7,
         "Invalid command line parameters.",
         24,
         "Backup operation completed with errors.",
         {"You have supplied an  invalid command line  parameter.",
          "Please look this over, correct any errors then restart", "this program to make a valid backup."},
         5},
        {"NOMEM",
         8,
         "Not enough memory for operation.",
         24,
         "Backup operation completed with possible errors.",
         {"Not enough memory for operation."},
         6},
    };
    return outcomes;
}

std::vector<std::string> OutcomeText::reportLines() const { return reportLines({}); }

std::vector<std::string> OutcomeText::reportLines(const std::vector<std::string>& findings) const {
    std::vector<std::string> lines = {heading, ""};
    lines.insert(lines.end(), details.begin(), details.end());
    // Empty findings add no line, so ALLOK then gives four: its heading, a blank, one detail and a
    // blank.
    lines.insert(lines.end(), findings.begin(), findings.end());
    lines.push_back("");
    return lines;
}

std::vector<std::string> OutcomeText::jobReportLines(const std::vector<std::string>& findings) const {
    std::vector<std::string> lines = {heading, ""};
    lines.insert(lines.end(), findings.begin(), findings.end());
    lines.push_back("");
    return lines;
}

std::string withNewSetNamed(const std::string& text) {
    // Both numbers can differ between runs: /proc/812/fd/9/backup.arj becomes <new
    // set>/backup.arj, while a path through /proc/self has no digits there and stays.
    return std::regex_replace(text, std::regex("/proc/[0-9]+/fd/[0-9]+/"), "<new set>/");
}

const OutcomeText& outcomeText(std::string_view word) {
    for (const OutcomeText& outcome : outcomeTexts())
        if (outcome.word == word) return outcome;
    throw std::out_of_range("no outcome " + std::string(word));
}

const OutcomeText& outcomeForExitCode(int exitCode) {
    // A code below every entry, such as a negative one, keeps this first entry, ALLOK.
    const OutcomeText* found = &outcomeTexts().front();
    // The scan goes on after a match: 6 passes 0, 1, 2 and 5 but not 7 or 8, so DSKFULL is what
    // remains.
    for (const OutcomeText& outcome : outcomeTexts())
        if (exitCode >= outcome.exitCode) found = &outcome;
    return *found;
}

void PrintTo(const OutcomeText& outcome, std::ostream* out) { *out << outcome.word; }

}  // namespace tallowcap::testing
