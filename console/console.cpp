/*
 * Keeps a text screen of 25 rows by 80 columns in memory and applies each print, colour and cursor
 * call to that one shared state. Printing paints nothing by itself: the back end receives the
 * state when a key is read, a pause begins or another program is about to run. Text goes character
 * by character through the control codes, or into a cell in the current colours. The waits check
 * for an ending signal before and after they call the back end. With no back end set, the model
 * still works and the waits return at once.
 */
#include "console/console.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <utility>

#include "console/backend.h"
#include "platform/dos_error.h"
#include "platform/signals.h"

namespace console {
namespace {

State g_state;
Backend* g_backend = nullptr;

// Foregrounds 16-31 are 0-15 with the blink bit: foreground 28 on background 1 gives 1 * 16 + 12 =
// 28, plus 128 = 156.
std::uint8_t currentAttribute() {
    int attr = g_state.background * 16 + (g_state.foreground % 16);
    if (g_state.foreground >= 16) attr += 128;
    return static_cast<std::uint8_t>(attr);
}

void requireRange(int value, int low, int high) {
    if (value < low || value > high) throw dos::DosError(dos::kIllegalFunctionCall, "illegal function call");
}

void blankRow(int row) {
    for (int column = 1; column <= kColumns; ++column)
        g_state.cells[cellIndex(row, column)] = Cell{' ', currentAttribute()};
}

// Rows 1-24 scroll; row 25 is outside the text area and never moves.
void scrollTextArea() {
    // Copies from the top down, so each row is read before it is overwritten.
    for (int row = 1; row < kTextAreaRows; ++row)
        for (int column = 1; column <= kColumns; ++column)
            g_state.cells[cellIndex(row, column)] = g_state.cells[cellIndex(row + 1, column)];
    blankRow(kTextAreaRows);
}

void lineEnd() {
    g_state.pending = false;
    g_state.column = 1;
    // Row 25 takes this branch too: a line ended there scrolls rows 1-24 and leaves the cursor on
    // row 24.
    if (g_state.row >= kTextAreaRows) {
        scrollTextArea();
        g_state.row = kTextAreaRows;
    } else {
        ++g_state.row;
    }
}

// A glyph in column 80 leaves the cursor there and only marks the line end as pending; the next
// glyph carries it out. So printLine with exactly 80 characters from column 1 moves down one row,
// not two, and a full row 24 does not scroll until more is written.
void writeGlyph(std::uint8_t ch) {
    if (g_state.pending) lineEnd();
    g_state.cells[cellIndex(g_state.row, g_state.column)] = Cell{ch, currentAttribute()};
    if (g_state.column == kColumns) {
        g_state.pending = true;
    } else {
        ++g_state.column;
    }
}

void writeCharacter(std::uint8_t ch) {
    switch (ch) {
        case 7:
            if (g_backend) g_backend->beep();
            return;
        case 9:
            // At least one blank is written, then more up to column 9, 17 and so on: from column 9
            // the cursor goes to 17. From column 78 the blanks fill 78 to 80, and the pending line
            // end stops the loop.
            do writeGlyph(' ');
            while (!g_state.pending && (g_state.column - 1) % 8 != 0);
            return;
        // Each of the two codes ends a line by itself, so the pair 13, 10 moves down two rows.
        case 10:
        case 13:
            lineEnd();
            return;
        case 11:
            g_state.row = 1, g_state.column = 1, g_state.pending = false;
            return;
        case 12:
            // Row 25 keeps its text here, unlike in clearScreen.
            for (int row = 1; row <= kTextAreaRows; ++row) blankRow(row);
            g_state.row = 1, g_state.column = 1, g_state.pending = false;
            return;
        case 28:  // cursor right, wrapping but never below the text area
            if (g_state.pending || g_state.column == kColumns) {
                if (g_state.row < kTextAreaRows) ++g_state.row, g_state.column = 1;
            } else {
                ++g_state.column;
            }
            g_state.pending = false;
            return;
        case 29:  // cursor left, wrapping but never above row 1
            // A pending cursor already stands on column 80, so the step left only drops the
            // pending line end.
            if (g_state.pending) {
                g_state.pending = false;
            } else if (g_state.column > 1) {
                --g_state.column;
            } else if (g_state.row > 1) {
                --g_state.row, g_state.column = kColumns;
            }
            return;
        case 30:
            if (g_state.row > 1) --g_state.row;
            return;
        case 31:
            if (g_state.row < kTextAreaRows) ++g_state.row;
            return;
        default:
            writeGlyph(ch);
    }
}

}  // namespace

const State& state() { return g_state; }

void resetState() { g_state = State{}; }

void setBackend(Backend* backend) { g_backend = backend; }
Backend* backend() { return g_backend; }

void clearScreen() {
    for (int row = 1; row <= kRows; ++row) blankRow(row);
    g_state.row = 1, g_state.column = 1, g_state.pending = false;
}

void setColor(int foreground, std::optional<int> background) {
    // Both values are checked before either is stored, so a call that throws leaves the colours as
    // they were.
    requireRange(foreground, 0, 31);
    if (background) requireRange(*background, 0, 7);
    g_state.foreground = foreground;
    if (background) g_state.background = *background;
}

void setColor(Colour foreground) { setColor(static_cast<int>(foreground)); }
void setColor(Colour foreground, Colour background) {
    setColor(static_cast<int>(foreground), static_cast<int>(background));
}

void locate(std::optional<int> row, std::optional<int> column, std::optional<int> visible, std::optional<int> start,
            std::optional<int> stop) {
    // All checks come before the first change, so a bad argument moves nothing.
    if (row) requireRange(*row, 1, kRows);
    if (column) requireRange(*column, 1, kColumns);
    if (visible) requireRange(*visible, 0, 1);
    if (start) requireRange(*start, 0, 31);
    if (stop) requireRange(*stop, 0, 31);
    if (row || column) {
        // Placing the cursor ends a pending line end; a column alone keeps the current row.
        g_state.pending = false;
        if (row) g_state.row = *row;
        if (column) g_state.column = *column;
    }
    if (visible) g_state.cursorVisible = *visible == 1;
    if (start) g_state.shapeStart = *start;
    if (stop) g_state.shapeStop = *stop;
}

void printText(std::string_view text) {
    for (char c : text) writeCharacter(static_cast<std::uint8_t>(c));
}

void printLine(std::string_view text) {
    printText(text);
    lineEnd();
}

// With a line end pending, the next glyph lands in column 1, so that is the column reported.
int cursorColumn() { return g_state.pending ? 1 : g_state.column; }

// Every wait ends the program in order once it has been asked to end by a signal.
std::string pollKey() {
    for (;;) {
        dos::checkEndingSignal();
        std::string key = g_backend ? g_backend->readKey(g_state, 0) : std::string();
        dos::checkEndingSignal();
        // An empty key returns first, which also covers a missing back end; pasted keys are
        // dropped and the next one is tried.
        if (key.empty() || !g_backend->lastKeyPasted()) return key;
    }
}

namespace {
TextKey nextKey(bool pasteCounts) {
    for (;;) {
        dos::checkEndingSignal();
        if (!g_backend) return {};
        std::string key = g_backend->readKey(g_state, kWaitForever);
        dos::checkEndingSignal();
        // The burst number belongs to the key just read, so it is fetched before any other read.
        if (!key.empty() && (pasteCounts || !g_backend->lastKeyPasted()))
            return {std::move(key), g_backend->lastKeyBurst()};
    }
}
}  // namespace

std::string waitKey() { return nextKey(false).key; }
TextKey waitTextKey() { return nextKey(true); }

void pauseForKey(int milliseconds) {
    dos::checkEndingSignal();
    if (g_backend) g_backend->pause(g_state, milliseconds);
    dos::checkEndingSignal();
}

void playTone(double hertz, double ticks) {
    // The PC timer ticks 18.2 times a second: 9.1 ticks last 500 ms.
    if (g_backend) g_backend->tone(hertz, ticks * 1000.0 / 18.2);
}

namespace {
std::tm localNow(bool roundToSecond) {
    using namespace std::chrono;
    auto now = system_clock::now();
    if (roundToSecond) now += milliseconds(500);  // hundredths of 50 and more count as the next second
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}
std::string formatTime(const char* format, const std::tm& tm) {
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}
}  // namespace

std::string timeText() { return formatTime("%H:%M:%S", localNow(true)); }
std::string dateText() { return formatTime("%m-%d-%Y", localNow(false)); }

std::string timeTextOf(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return formatTime("%H:%M:%S", tm);
}

std::string dateTextOf(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return formatTime("%m-%d-%Y", tm);
}

int videoMode() { return g_state.videoMode; }

void storeCell(int byteOffset, std::uint8_t ch, std::uint8_t attr) {
    // Two bytes make a cell, so offset 160 is row 2, column 1, and 3998 is the last offset
    // accepted.
    if (byteOffset < 0 || byteOffset + 1 >= kRows * kColumns * 2) return;  // past the page: not shown
    g_state.cells[byteOffset / 2] = Cell{ch, attr};
}

// The caller keeps row within 1-25 and column within 1-80; the index is not checked.
Cell cellAt(int row, int column) { return g_state.cells[cellIndex(row, column)]; }

void suspendForProgram() {
    if (g_backend) g_backend->suspend(g_state);
}

void resumeAfterProgram() {
    if (g_backend) g_backend->resume();
}

int programOutputRelay() { return g_backend ? g_backend->programOutputRelay() : -1; }

void plainLine(std::string_view text) {
    if (g_backend) g_backend->plainLine(text);
}

void messageLine(std::string_view text) {
    printLine(text);
    plainLine(text);
}

}  // namespace console

namespace console {

void setVideoMode(int mode) { g_state.videoMode = mode; }

}  // namespace console
