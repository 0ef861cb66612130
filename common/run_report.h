#pragma once
// The report of a run that answers itself with no screen to paint (a scheduler's): a mail or a
// journal entry that says on its own what was backed up where and when, and how the run ended.
// Its first line names the root path, the target drive, the size and the start time. Right below
// it comes what an administrator reads first: the outcome, its exit status, and the lines of its
// causes (what the job found, what became of the set, ARJ's own messages). Then the plain lines of
// the screens, with ARJ's listing summed up (or whole, where the run asks for it), and last the
// outcome's word and message, the exit status and the time.
#include <string>
#include <string_view>
#include <vector>

namespace tallowcap {

// The word of an end that made no backup: the run stopped before any job (a missing root
// directory, another job at work, a start that could not be made).
inline constexpr std::string_view kNoBackupWord = "NOBACKUP";

// Whether this run prints the report, and whether it holds ARJ's whole listing (--full-report);
// runProgram decides once, before anything is said.
void setReporting(bool on, bool whole = false);
bool reporting();
bool reportingWhole();

// The first line, for the fields of the command line as start-up reads them ("a" is AUTO).
std::string reportOpening(std::string_view rootPath, std::string_view targetDrive, std::string_view volumeSize);
// The first line of a command line that cannot be split into its fields.
std::string reportOpening(std::string_view commandLine);

// What ended the run, told by whatever ended it: a job's result word and completion message, the
// name of a signal, or kNoBackupWord and the sentence that says why. The last one told counts.
void noteRunEnd(std::string_view word, std::string_view message);

// A line of the outcome's causes, for the report's head.
void noteCause(std::string_view line);

// The head: the outcome's word and message with the exit status, then the causes noted.
std::vector<std::string> reportHead(int status, int signal);

// The last line: the noted word and message (a signal's name when the run was ended by one and
// nothing more was told), the exit status and the time.
std::string reportClosing(int status, int signal);

}  // namespace tallowcap
