#pragma once
// Console services: the 80x25 text console every screen writes through. The model knows rows,
// columns, colours and keys only; a Backend mirrors it somewhere.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "console/cell.h"
#include "console/colours.h"

namespace console {

struct State {
    Grid cells{};
    int row = 1;
    int column = 1;
    bool pending = false;  // a glyph was written in column 80; the line end comes with the next glyph
    bool cursorVisible = true;
    int shapeStart = 6;
    int shapeStop = 7;
    int foreground = 7;  // 0-31; 16-31 blink
    int background = 0;  // 0-7
    int videoMode = 3;
};

const State& state();
void resetState();  // a fresh console: blank grid in 7 on 0, cursor at 1,1

void clearScreen();
void setColor(int foreground, std::optional<int> background = std::nullopt);
// The same by the colours' names (console/colours.h).
void setColor(Colour foreground);
void setColor(Colour foreground, Colour background);
void locate(std::optional<int> row, std::optional<int> column = std::nullopt, std::optional<int> visible = std::nullopt,
            std::optional<int> start = std::nullopt, std::optional<int> stop = std::nullopt);
void printText(std::string_view text);
void printLine(std::string_view text);
int cursorColumn();
// Never waits: "" or the next key. A choice is typed: keys that came in a paste (where the
// terminal marks one) are dropped here and by waitKey.
std::string pollKey();
// Waits for the next key and returns it: what a loop of pollKey calls amounts to, without the
// spinning. A key typed ahead counts at once.
std::string waitKey();
// The same for a text being entered, where a paste is typing: its keys count as typed ones. Each
// comes with the burst of input it arrived in (Backend::lastKeyBurst), 0 where that is not known.
struct TextKey {
    std::string key;
    std::uint64_t burst = 0;
};
TextKey waitTextKey();
// Waits until a key is waiting or the time has passed, discarding nothing: paces an animation.
void pauseForKey(int milliseconds);

void playTone(double hertz, double ticks);
std::string timeText();
std::string dateText();
// The same texts for another moment (a set's, in a message).
std::string timeTextOf(std::time_t when);
std::string dateTextOf(std::time_t when);

// Text page access for the screen painter.
int videoMode();
// The model always reports mode 3; tests set another to see the painter refuse or use mode 7.
void setVideoMode(int mode);
void storeCell(int byteOffset, std::uint8_t ch, std::uint8_t attr);
Cell cellAt(int row, int column);

// Terminal hand-over around an external program.
void suspendForProgram();
void resumeAfterProgram();
// Where another program's output is relayed to, line by line (see Backend); -1: nowhere, it has the
// terminal.
int programOutputRelay();

// A line of what the screen says (a field, a message, an outcome) for whoever reads the run without
// a screen, as when a scheduler starts it; where the screen is painted it shows there already.
void plainLine(std::string_view text);
// A message line: printLine at the cursor, and the same line as a plain line.
void messageLine(std::string_view text);

}  // namespace console
