#include "console/path_editor.h"

#include <cstdint>
#include <span>

#include "console/console.h"
#include "console/key_bindings.h"
#include "console/pc_keys.h"
#include "platform/dos_text.h"

namespace console {
namespace {

enum class EditAction {
    Right,
    Left,
    Home,
    End,
    ToggleInsert,
    DeleteAtCursor,      // Del
    DeleteBeforeCursor,  // Backspace
    Commit,              // Enter
    Leave,               // Esc
    Character,           // space to "}"
    Refuse,
};

// What each key does in the field; every other one (F1-F12, Up, Down, PgUp, PgDn, combinations,
// Tab and the other control codes, "~" and everything from 127 up) is refused.
constexpr KeyBinding<EditAction> kEditorKeys[] = {
    {Keys::scan(Scan::Right), EditAction::Right},
    {Keys::scan(Scan::Left), EditAction::Left},
    {Keys::scan(Scan::Home), EditAction::Home},
    {Keys::scan(Scan::End), EditAction::End},
    {Keys::scan(Scan::Ins), EditAction::ToggleInsert},
    {Keys::scan(Scan::Del), EditAction::DeleteAtCursor},
    {Keys::character(key::kBackspace), EditAction::DeleteBeforeCursor},
    {Keys::character(key::kEnter), EditAction::Commit},
    {Keys::character(key::kEsc), EditAction::Leave},
    {Keys::characters(32, 125), EditAction::Character},
};

void playErrorTones() {
    playTone(1000, 1);
    playTone(1500, 2);
    playTone(500, 1);
}

// Rewrites part of the field with the cursor hidden, then shows it again at `showAt`.
void rewrite(int row, int hideAt, std::string_view cells, int showAt) {
    locate(row, hideAt, 0);
    printText(cells);
    locate(row, showAt, 1);
}

}  // namespace

PathEditEnd editPathField(int row, int column, int width, int foreground, int background, std::string_view initialText,
                          std::string& text) {
    // The field shows the initial text as given; only the working copy is upper-cased and trimmed.
    // The cursor starts on the first character, not after the text, and keeps whatever shape it has.
    setColor(foreground, background);
    locate(row, column, 0);
    printText(initialText);
    if (static_cast<int>(initialText.size()) < width) printText(std::string(width - initialText.size(), ' '));
    locate(row, column, 1);
    text = dos::upperAscii(dos::trimSpaces(initialText));
    bool insertMode = false;
    bool errorPending = false;
    std::uint64_t refusedBurst = 0;  // the burst of input the last refused key came in

    for (;;) {
        // A refused key is answered at the start of the next pass, before the next key is awaited.
        if (errorPending) {
            playErrorTones();
            errorPending = false;
        }
        const TextKey typed = waitTextKey();  // a pasted path is typing
        const std::string& key = typed.key;

        // The cursor column is the edit position: the cell under it holds character p (1-based).
        const int c = cursorColumn();
        const int n = static_cast<int>(text.size());
        const int p = c - (column - 1);

        switch (actionFor<EditAction>(key, kEditorKeys, EditAction::Refuse)) {
            case EditAction::Right:
                if (c < n + column) {
                    locate(row, c + 1);
                } else {
                    errorPending = true;
                }
                break;
            case EditAction::Left:
                if (c > column) {
                    locate(row, c - 1);
                } else {
                    errorPending = true;
                }
                break;
            case EditAction::Home:
                locate(row, column);
                break;
            case EditAction::End:
                locate(row, n + column);
                break;
            case EditAction::ToggleInsert:
                insertMode = !insertMode;
                // A block cursor while inserting, a thin line while overwriting.
                locate(std::nullopt, std::nullopt, std::nullopt, insertMode ? 0 : 7, 7);
                break;
            case EditAction::DeleteAtCursor:
                if (p <= n) {
                    text.erase(p - 1, 1);
                    rewrite(row, c, text.substr(p - 1) + ' ', c);
                } else {
                    errorPending = true;
                }
                break;
            case EditAction::DeleteBeforeCursor:
                if (p == 1) {
                    errorPending = true;
                } else if (p > n) {
                    text.pop_back();
                    rewrite(row, c - 1, " ", c - 1);
                } else {
                    text.erase(p - 2, 1);
                    rewrite(row, c - 1, text.substr(p - 2) + ' ', c - 1);
                }
                break;
            case EditAction::Commit:
                // An Enter that came in one paste with keys the field refused would take a path
                // nobody gave: one cut at the field's end is its parent folder.
                if (typed.burst != 0 && typed.burst == refusedBurst) {
                    errorPending = true;
                    break;
                }
                return PathEditEnd::Enter;
            case EditAction::Leave:
                return PathEditEnd::Escape;
            case EditAction::Character:
                if (c > column + width - 1) {
                    errorPending = true;  // the cell after a full field
                } else if (p > n) {
                    text += key[0];
                    printText(key);
                } else if (!insertMode) {
                    text[p - 1] = key[0];
                    printText(key);
                } else if (n < width) {
                    text.insert(text.begin() + (p - 1), key[0]);
                    rewrite(row, c, text.substr(p - 1), c + 1);
                } else {
                    errorPending = true;  // inserting would push the last character out of the field
                }
                break;
            case EditAction::Refuse:
                errorPending = true;
                break;
        }
        if (errorPending) refusedBurst = typed.burst;
    }
}

}  // namespace console
