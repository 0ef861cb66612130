#pragma once
// One command line taken apart: the redirection split off, the words of an external program's
// arguments, a quoted name. No file is touched here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct Redirection {
    std::string target;  // DOS name of the file
    bool append = false;
    bool malformed = false;  // a '>' with no file name after it
};

struct ParsedLine {
    std::string command;  // the line with the redirection taken out; the blanks before '>' stay
    std::optional<Redirection> redirection;
};

// '>' creates or replaces, '>>' appends; the last one on a line wins. Double quotes protect '>'.
ParsedLine parseRedirection(std::string_view line);

// An external program's words: split on blanks, double quotes grouping; inside quotes a doubled
// quote stands for one quote character. No other character is special.
std::vector<std::string> splitArguments(std::string_view s);

// "\WORK>OLD" in double quotes names a directory whose name holds a '>' or a blank; a doubled quote
// inside the quotes is one quote character. Text without surrounding quotes comes back as it is.
std::string unquoted(std::string_view text);

// The other way: `text` in double quotes with each double quote in it doubled, which both the
// words of an external program and CD read back as `text` itself.
std::string quoted(std::string_view text);

}  // namespace dos
