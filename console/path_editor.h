#pragma once
// The one-line path field: the only place where the user types free text.
#include <string>
#include <string_view>

namespace console {

enum class PathEditEnd { Enter, Escape };

// Shows `initialText` in the field (row, column, width cells, in foreground on background) with the
// cursor on its first cell, sets `text` to it upper-cased and trimmed of spaces, and edits `text` in
// place with the cursor keys, Home, End, Ins, Del and Backspace until Enter or Esc. Typed characters
// are kept as typed. Refused keys sound the error tones before the next key is awaited. Returns as
// soon as Enter or Esc is read, with the cursor still shown: what follows is the caller's. An Enter
// that arrives in the same burst of input (a paste) as a key refused before it is refused too: the
// field keeps what it took, and the edit goes on.
PathEditEnd editPathField(int row, int column, int width, int foreground, int background, std::string_view initialText,
                          std::string& text);

}  // namespace console
