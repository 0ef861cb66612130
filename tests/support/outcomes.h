#pragma once
// The six outcomes of a job as the user meets them: the message on the completion screen and the
// report in BACKUP.LOG. Spelled out here once, apart from the program's own table, so that every
// test checks the same texts and a changed word in the program shows up as a failure.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tallowcap::testing {

struct OutcomeText {
    std::string word;                  // the result word the job's batch file writes
    int exitCode;                      // the lowest archiver exit code that leads to it
    std::string message;               // the completion screen, row 12, bright white on cyan
    int column;                        // where the message starts: centred in 80 columns
    std::string heading;               // the log line after the rule that follows "ARJ invoked."
    std::vector<std::string> details;  // the log lines between the heading's blank line and the next
    int status;                        // the program's exit status after it

    // The report as the log holds it between that rule and "Log file closed at": the heading, a
    // blank line, the details, a blank line.
    std::vector<std::string> reportLines() const;
    // The same with the job's own findings after the details, a line each.
    std::vector<std::string> reportLines(const std::vector<std::string>& findings) const;
    // The report of an outcome the job found itself (not ARJ's exit code): its findings in place of
    // the details.
    std::vector<std::string> jobReportLines(const std::vector<std::string>& findings) const;
};

// What a failed backup adds to its report about the set on its target drive A:: that the set there
// stays, or that there was none.
inline const std::string kSetKeptOnA = "The set already on A:\\ was left as it was.";
inline const std::string kNoSetOnA = "No set was on A:\\ before, and none was made.";

// The archiver's log with the name under /proc by which it reached the job's new set's folder
// (/proc/<the program>/fd/<its descriptor>/) written as "<new set>/", so that a test can compare it.
std::string withNewSetNamed(const std::string& text);

// ALLOK, WARNING, FATAL, DSKFULL, BADCOMN, NOMEM: in the order of the archiver's exit codes. A
// function, so that test tables built while the program starts can use it.
const std::vector<OutcomeText>& outcomeTexts();

// The outcome of one result word; throws std::out_of_range for any other word.
const OutcomeText& outcomeText(std::string_view word);
// The outcome an archiver exit code leads to by the job batch file's ladder: every code from an
// outcome's own up to the next one's (2 to 4 are FATAL, 5 and 6 DSKFULL, 8 and above NOMEM).
const OutcomeText& outcomeForExitCode(int exitCode);

// Test parameters print as their word.
void PrintTo(const OutcomeText& outcome, std::ostream* out);

}  // namespace tallowcap::testing
