#pragma once
// A running batch file: an object over a reader of its lines, so that GOTO is "rewind and scan"
// and a test can hand it lines of its own.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

class LineReader {
public:
    virtual ~LineReader() = default;
    virtual void rewind() = 0;
    // The next line without its line end (CR LF or LF); nullopt at the end.
    virtual std::optional<std::string> next() = 0;
};

// The lines of a batch file's text, read whole before it runs: the archiver may replace the file
// on disk while it runs (a restore brings back the batch file archived during the backup).
class TextLineReader : public LineReader {
public:
    explicit TextLineReader(std::string text) : text_(std::move(text)) {}
    void rewind() override { at_ = 0; }
    std::optional<std::string> next() override;

private:
    std::string text_;
    std::size_t at_ = 0;
};

class BatchFile {
public:
    BatchFile(std::unique_ptr<LineReader> lines, bool echo) : echo(echo), lines_(std::move(lines)) {}

    std::optional<std::string> nextLine();
    // GOTO: rewind and scan for ":label", compared without regard to case; false (and the batch at
    // its end) when there is no such label.
    bool jumpTo(std::string_view label);
    // A batch file that names another one hands over to it for good, as DOS does without CALL.
    void replace(std::unique_ptr<LineReader> lines);
    void end() { ended_ = true; }

    bool echo;  // ECHO ON or OFF inside this batch; it starts with the prompt's setting

private:
    std::unique_ptr<LineReader> lines_;
    bool ended_ = false;
};

}  // namespace dos
