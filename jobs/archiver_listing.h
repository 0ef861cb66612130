#pragma once
// ARJ's listing as the job reads it while ARJ runs: what ARJ 3.10 prints with the job's switches,
// and what becomes of it on the terminal and in a scheduled run's report.
//
// ARJ prints a line for each entry it adds, tests or extracts: the word ("Adding    ", "Testing ",
// "Extracting "), the entry's name as its bytes, blanks (at least twelve after a name it adds or
// tests; one or more before " to " and the destination where it extracts), its progress drawn with
// backspaces, and the ratio ("  0.0%") or "OK"; anything else there is the entry's failure. Its
// other lines are its banner, a line for each volume ("Creating archive  : .../backup.000"), its
// questions ("OK to process next volume (1)?"), the count at the end ("     3 file(s)") and its
// messages ("Error (13): Permission denied", "Can't open ...").
//
// A name may hold any byte: a line feed that would start a line of its own, an escape sequence
// that would set the terminal's title or clear it. The listing is made safe before anyone reads it:
// a name the job knows (a backup's walk saw it) is taken whole from a word's line and shown
// escaped (console/host_text.h); a name it does not know, as its bytes up to ARJ's blanks, a line
// feed in it escaped too; and every control byte that is none of ARJ's own (backspace, carriage
// return, line feed, tab, bell) is escaped wherever it comes.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_output.h"

namespace tallowcap {

// ARJ's bytes, made safe as above, handed on as they come: the same bytes where they were safe.
class SafeListing {
public:
    // `names`: the names the job knows that hold more than printable ASCII, as ARJ prints them
    // (the path below the root directory, folders joined by '/').
    SafeListing(std::vector<std::string> names, std::function<void(std::string_view)> out);
    void feed(std::string_view bytes);
    // Hands on what waits for more bytes (the start of a line, a name, a character's bytes).
    void flush();
    bool holding() const { return !held_.empty() || !run_.empty(); }

private:
    enum class Mode { LineStart, Name, Record, Other };
    void take(char c);
    void endRun();
    void lineStarts();
    void handOn();  // what is made safe so far goes out
    bool tryKnownName();

    std::vector<std::string> names_;
    std::size_t longestName_ = 0;
    std::function<void(std::string_view)> out_;
    std::string done_;  // safe bytes not yet handed on
    std::string held_;  // bytes waiting for a decision (a line's start, a name)
    std::string run_;   // bytes of 0x80 and above: characters of the locale's set, decoded together
    Mode mode_ = Mode::LineStart;
    bool layoutSeen_ = false;  // in a word's line: ARJ's blanks, progress or ratio came after the name
    int blanks_ = 0;
    std::size_t candidate_ = 0;
    bool extracting_ = false;  // an extracting line, whose name comes again after " to " and the destination
    std::string recent_;       // its last few bytes  // the longest known name the bytes held begin with, and a blank
};

// A scheduled run's account of ARJ's listing. Each line, in its last state, is counted or kept:
// the entries added, tested and extracted; up to ten that failed, as ARJ said it, and how many more;
// the volumes made and the questions asked; ARJ's messages (up to eight, and how many more). The
// whole listing goes to the report instead where the run asks for it (--full-report).
class ListingAccount {
public:
    void line(std::string_view text);  // one line of the listing without its '\n', made safe
    // The account's lines for the report (code page 437), after ARJ's banner.
    std::vector<std::string> summary() const;
    // ARJ's messages, each as "ARJ: " and the message (code page 437), for the report's causes.
    std::vector<std::string> messages() const;

private:
    std::string banner_;
    std::size_t added_ = 0, tested_ = 0, extracted_ = 0, failed_ = 0;
    std::vector<std::string> failures_;
    std::size_t volumes_ = 0, questions_ = 0;
    std::string firstVolume_, lastVolume_;
    std::vector<std::string> messages_;
    std::size_t moreMessages_ = 0;
};

// What reads ARJ's output for one job: for the terminal (the listing made safe and written there
// as it comes), for a report (counted), or for a report that holds it whole.
enum class ListingFor { Terminal, Report, WholeReport };
std::unique_ptr<dos::ProgramOutput> listingReader(ListingFor use, std::vector<std::string> names,
                                                  ListingAccount* account);

}  // namespace tallowcap
