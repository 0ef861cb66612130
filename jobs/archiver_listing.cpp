/*
 * Makes ARJ's output fit to show byte by byte, then writes it to standard output or counts it line
 * by line for a report. Each byte moves a small state machine between a line's start, a known
 * name, the rest of a word's line and any other line; what is decided gathers in one buffer that
 * goes out at the end of each feed. Undecided bytes stay held from one feed to the next, so a last
 * flush is needed to get them out. For a report, the escaped bytes pass through a line collapser
 * before the account sees them.
 */
#include "jobs/archiver_listing.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "console/console.h"
#include "console/host_text.h"
#include "platform/write_fully.h"

namespace tallowcap {
namespace {

// The words that begin ARJ's line for an entry.
constexpr std::array<std::string_view, 3> kWords = {"Adding    ", "Testing ", "Extracting "};
// Caps on the lines kept, so a run with thousands of failures still gives a short report; what is
// beyond them is only counted.
constexpr std::size_t kFailuresNamed = 10;
constexpr std::size_t kMessagesKept = 8;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

std::string escaped(char c) { return console::hostNameForTerminal(std::string_view(&c, 1)); }

// The control bytes of ARJ's own layout besides the line end: a carriage return, its progress's
// backspaces, a tab and the bell.
bool layoutControl(char c) { return c == '\r' || c == '\b' || c == '\t' || c == '\a'; }

}  // namespace

SafeListing::SafeListing(std::vector<std::string> names, std::function<void(std::string_view)> out)
    : names_(std::move(names)), out_(std::move(out)) {
    // tryKnownName searches by binary search, which needs this order.
    std::sort(names_.begin(), names_.end());
    for (const std::string& name : names_) longestName_ = std::max(longestName_, name.size());
}

void SafeListing::feed(std::string_view bytes) {
    for (const char c : bytes) take(c);
    handOn();
}

void SafeListing::handOn() {
    if (done_.empty()) return;
    // The view is into done_, which is cleared right after: the receiver must use or copy the
    // bytes during the call.
    out_(done_);
    done_.clear();
}

void SafeListing::flush() {
    if (mode_ == Mode::LineStart || mode_ == Mode::Name) {
        std::string bytes = std::move(held_);
        held_.clear();
        // The mode changes before the bytes are taken again, or take would hold them once more. A
        // held name goes on as a name not known.
        mode_ = mode_ == Mode::Name ? Mode::Record : Mode::Other;
        for (const char c : bytes) take(c);
    }
    endRun();
    handOn();
}

void SafeListing::lineStarts() {
    mode_ = Mode::LineStart;
    layoutSeen_ = false;
    blanks_ = 0;
    candidate_ = 0;
}

void SafeListing::endRun() {
    if (run_.empty()) return;
    // Bytes of 0x80 and above are decoded as one run, since a character of several bytes, perhaps
    // split between two feeds, means nothing byte by byte.
    done_ += console::hostNameForTerminal(run_);
    run_.clear();
}

// A word's line whose name may be one the job knows: the name is taken whole once the bytes held
// can be no longer known name. A name ARJ prints is always followed by a blank.
bool SafeListing::tryKnownName() {
    // One known name can begin another. With "ab" and "ab cd" known, "ab " marks "ab" as candidate
    // but waits; "ab x" then fits neither, so "ab" is taken and " x" goes on as the rest of the
    // line.
    if (held_.size() > 1 && held_.back() == ' ' &&
        std::binary_search(names_.begin(), names_.end(), std::string_view(held_).substr(0, held_.size() - 1)))
        candidate_ = held_.size() - 1;
    // In sorted order the names that begin with the held bytes start at the lower bound, so
    // looking at that one name is enough.
    const auto next = std::lower_bound(names_.begin(), names_.end(), held_);
    const bool possible = held_.size() <= longestName_ && next != names_.end() && next->starts_with(held_);
    if (possible) return false;
    std::string rest;
    if (candidate_ > 0) {
        done_ += console::hostNameForTerminal(std::string_view(held_).substr(0, candidate_));
        rest = held_.substr(candidate_);
        layoutSeen_ = true;  // a known name is whole: what follows is ARJ's
    } else {
        rest = std::move(held_);
    }
    held_.clear();
    candidate_ = 0;
    // Set before the rest is taken again, so these bytes do not come back here as a name.
    mode_ = Mode::Record;
    for (const char c : rest) take(c);
    return true;
}

void SafeListing::take(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (mode_ == Mode::Name) {
        held_ += c;
        tryKnownName();
        return;
    }
    if (mode_ == Mode::LineStart) {
        held_ += c;
        for (const std::string_view word : kWords) {
            if (held_ == word) {
                // Only an extracting line repeats its name, so only there are the last bytes
                // tracked, starting afresh after the word.
                extracting_ = word == kWords[2];
                recent_.clear();
                done_ += held_;
                held_.clear();
                mode_ = names_.empty() ? Mode::Record : Mode::Name;
                return;
            }
        }
        // Still the beginning of a word, such as "Test": wait for more bytes.
        if (std::any_of(kWords.begin(), kWords.end(), [&](std::string_view word) { return word.starts_with(held_); }))
            return;
        std::string bytes = std::move(held_);
        held_.clear();
        // No word can come any more, as with "Ar": the held bytes are replayed as an ordinary
        // line, and a line feed among them starts the next line.
        mode_ = Mode::Other;
        for (const char b : bytes) take(b);
        return;
    }
    if (byte >= 0x80) {
        run_ += c;
        blanks_ = 0;
        return;
    }
    endRun();
    if (mode_ == Mode::Record) {
        // Until ARJ's own layout comes (two blanks, its progress), every byte is the name's.
        if (c == ' ') {
            // A single blank may belong to a name ("my file"); two in a row are taken for ARJ's
            // padding.
            if (++blanks_ >= 2) layoutSeen_ = true;
            done_ += c;
            if (extracting_) {
                recent_ = (recent_ + c).substr(recent_.size() >= 4 ? 1 : 0);
                // The layout must have been seen first, so a name such as "a to b" does not count
                // as the separator. Clearing the flag puts the bytes after " to " under the rules
                // for a name again, and clearing extracting_ makes this happen once a line.
                if (layoutSeen_ && recent_ == " to ") {  // the destination and the name once more
                    layoutSeen_ = false;
                    extracting_ = false;
                    blanks_ = 0;
                }
            }
            return;
        }
        blanks_ = 0;
        // Set before the test below, so the first backspace itself passes as ARJ's.
        if (c == '\b') layoutSeen_ = true;
        // A line feed before any layout is escaped and the line goes on; after it, the line feed
        // ends the line.
        const bool arjs = layoutSeen_ && (c == '\n' || layoutControl(c));
        if (byte >= 0x20 && byte != 0x7F) {
            done_ += c;
            if (extracting_) recent_ = (recent_ + c).substr(recent_.size() >= 4 ? 1 : 0);
        } else if (arjs) {
            done_ += c;
            if (c == '\n') lineStarts();
        } else {
            done_ += escaped(c);
        }
        return;
    }
    // ARJ's other lines: its own control bytes pass, any other is escaped.
    if (c == '\n') {
        done_ += c;
        lineStarts();
    } else if ((byte >= 0x20 && byte != 0x7F) || layoutControl(c)) {
        done_ += c;
    } else {
        done_ += escaped(c);
    }
}

void ListingAccount::line(std::string_view text) {
    const std::string_view body = trimmed(text);
    // Every failure is counted, but only the first ten are kept in words.
    const auto failure = [&](bool succeeded) {
        if (succeeded) return;
        if (failures_.size() < kFailuresNamed) failures_.push_back("ARJ: " + console::hostNameText(body));
        ++failed_;
    };
    // The words are looked for in the untrimmed text because they end in blanks; the endings are
    // looked for in the trimmed body.
    if (text.starts_with(kWords[0])) {
        ++added_;
        // An added entry ends well with a ratio, "0.0%", or with a closing parenthesis when a '%'
        // stands earlier in the line.
        failure(body.ends_with('%') || (body.ends_with(')') && body.find('%') != std::string_view::npos));
    } else if (text.starts_with(kWords[1])) {
        ++tested_;
        failure(body.ends_with("OK"));
    } else if (text.starts_with(kWords[2])) {
        ++extracted_;
        failure(body.ends_with("OK"));
    } else if (text.starts_with("Creating archive")) {
        // Only the name after the last separator is kept: ".../backup.000" gives "backup.000".
        const std::size_t slash = body.find_last_of("/\\:");
        const std::string volume =
            console::hostNameText(slash == std::string_view::npos ? body : body.substr(slash + 1));
        if (volumes_++ == 0) firstVolume_ = trimmed(volume);
        lastVolume_ = trimmed(volume);
    } else if (body.starts_with("OK to process next volume")) {
        ++questions_;
    } else if (text.starts_with("ARJ32 v")) {
        if (banner_.empty()) banner_ = console::hostNameText(body);
    } else if (body.empty() || body.ends_with("file(s)") || body.starts_with("Using environment variable") ||
               body.starts_with("Processing archive") || body.starts_with("Archive created") ||
               body.starts_with("Copying temp ") ||
               (body.starts_with("Warning! Only ") && body.ends_with("Continue?"))) {
        // the routine of every run
    } else if (messages_.size() < kMessagesKept) {
        messages_.push_back("ARJ: " + console::hostNameText(body));
    } else {
        ++moreMessages_;
    }
}

std::vector<std::string> ListingAccount::summary() const {
    std::vector<std::string> lines;
    if (!banner_.empty()) lines.push_back(banner_);
    if (volumes_ > 0) {
        std::string made = "ARJ wrote " + std::to_string(volumes_) + (volumes_ == 1 ? " volume, " : " volumes, ") +
                           firstVolume_ + (volumes_ > 1 ? " to " + lastVolume_ : "");
        if (questions_ > 0)
            made += ", and asked " + std::to_string(questions_) + (questions_ == 1 ? " time" : " times") +
                    " to go on to the next";
        lines.push_back(made + ".");
    }
    if (added_ > 0 || tested_ > 0)
        lines.push_back("ARJ added " + std::to_string(added_) + " files and folders and tested " +
                        std::to_string(tested_) + ".");
    if (extracted_ > 0) lines.push_back("ARJ extracted " + std::to_string(extracted_) + " files and folders.");
    if (failed_ > 0) {
        lines.push_back(std::to_string(failed_) + " of them did not end" + " in ARJ's ratio or OK:");
        lines.insert(lines.end(), failures_.begin(), failures_.end());
        // With 13 failures, ten are named and this line says "and 3 more".
        if (failed_ > failures_.size())
            lines.push_back("ARJ: and " + std::to_string(failed_ - failures_.size()) + " more.");
    }
    return lines;
}

std::vector<std::string> ListingAccount::messages() const {
    std::vector<std::string> lines = messages_;
    if (moreMessages_ > 0) lines.push_back("ARJ: and " + std::to_string(moreMessages_) + " more lines of its own.");
    return lines;
}

namespace {

// The listing made safe on its way to the terminal.
class ToTerminal : public dos::ProgramOutput {
public:
    explicit ToTerminal(std::vector<std::string> names)
        : safe_(std::move(names), [](std::string_view bytes) { dos::writeFully(STDOUT_FILENO, bytes); }) {}
    void feed(std::string_view bytes) override { safe_.feed(bytes); }
    void flush() override { safe_.flush(); }
    bool pending() const override { return safe_.holding(); }

private:
    SafeListing safe_;
};

// The listing made safe, each line in its last state, counted; and where the whole of it is asked
// for, each line into the report as it comes.
class ToReport : public dos::ProgramOutput {
public:
    // The callbacks hold this object's address, so it must stay where it was built; the account
    // must outlive it.
    ToReport(std::vector<std::string> names, ListingAccount& account, bool whole)
        : lines_([this](std::string_view line) { take(line); }),
          safe_(std::move(names), [this](std::string_view bytes) { lines_.feed(bytes); }),
          account_(account),
          whole_(whole) {}
    void feed(std::string_view bytes) override { safe_.feed(bytes); }
    void flush() override {
        // The order matters: flushing the listing can still feed bytes to the line collapser,
        // which must be flushed after it.
        safe_.flush();
        lines_.flush();
    }
    bool pending() const override { return safe_.holding() || lines_.pending(); }

private:
    void take(std::string_view line) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        account_.line(line);
        if (whole_) console::plainLine(console::hostNameText(line));
    }

    dos::LineCollapser lines_;
    SafeListing safe_;
    ListingAccount& account_;
    bool whole_;
};

}  // namespace

std::unique_ptr<dos::ProgramOutput> listingReader(ListingFor use, std::vector<std::string> names,
                                                  ListingAccount* account) {
    // A report without an account has nowhere to count, so the output goes to the terminal
    // instead.
    if (use == ListingFor::Terminal || account == nullptr) return std::make_unique<ToTerminal>(std::move(names));
    return std::make_unique<ToReport>(std::move(names), *account, use == ListingFor::WholeReport);
}

}  // namespace tallowcap
