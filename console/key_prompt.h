#pragma once
// The single-key prompt behind every choice outside the path editor: one answer cell between the
// brackets a stored screen already shows.
#include <string_view>

namespace console {

// Waits until a key from `accepted` (upper-case characters) is typed at the answer cell and returns
// it upper-cased. Lower-case letters count. Navigation and function keys, Enter, Tab, Esc and Ctrl+C
// are swallowed; Backspace and Del blank the cell under the cursor; a printable key outside the set
// is echoed and wiped out again. Other control keys and keys without a character are echoed as they
// come and left on the screen. On return the key is shown in light green on black, the cursor is
// hidden just right of it and the current colours are 10 on 0.
char promptKey(int row, int column, std::string_view accepted);

}  // namespace console
