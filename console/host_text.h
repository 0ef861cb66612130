#pragma once
// How a host name is written wherever the program writes text: on a screen, in the log, in a
// report and on the terminal while ARJ lists its files. A name is bytes in the locale's character
// set, as the file system holds them, and may hold anything but '/' and NUL: a line feed, an escape
// sequence that sets a terminal's title or clears it, bytes that are no character at all. None of
// that reaches a reader as anything but printable text:
// - a control character (C0, DEL, or C1 whether raw or decoded) is shown by its name in angle
//   brackets: <LF>, <ESC>, <DEL>, and <U+009B> for a C1 one;
// - a byte that is no character in the locale's set is shown in hexadecimal: <9B>;
// - a character that code page 437 lacks, where the text is code page 437, as <U+20AC>.
// Angle brackets are no part of a DOS name, so an escape never reads as one.
#include <string>
#include <string_view>

namespace console {

// The name as code page 437 text, for the screens, the log and the report (which shows code page
// 437 in the locale's set): "café" in a UTF-8 locale is caf and code 130, é.
std::string hostNameText(std::string_view bytes);

// The name in the locale's own character set, for what goes to the terminal as it stands: every
// printable character as its bytes, only what is not printable escaped.
std::string hostNameForTerminal(std::string_view bytes);

// Whether the name shows as it stands: every byte printable ASCII. Where it is not, the functions
// above decide.
bool plainAscii(std::string_view bytes);

}  // namespace console
