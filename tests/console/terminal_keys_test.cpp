#include "console/terminal_keys.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace console::terminal {
namespace {

using namespace std::string_literals;

std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

CursesKey fn(int code) { return {true, code}; }
CursesKey ch(char32_t code) { return {false, static_cast<int>(code)}; }

// A readable, unique test name from a case's description.
std::string testName(const char* name, std::size_t index) {
    std::string out;
    for (const char* c = name; *c; ++c) out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out + "_" + std::to_string(index);
}

std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    return out.empty() ? "(none)" : out;
}

struct KeyCase {
    const char* name;
    CursesKey key;
    std::string expected;
};

class SingleKey : public testing::TestWithParam<KeyCase> {};

TEST_P(SingleKey, DecodesToThePcCode) {
    KeyDecoder decoder;
    std::vector<std::string> keys = decoder.feed(GetParam().key);
    for (std::string& key : decoder.flush()) keys.push_back(key);
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(keys.empty()) << GetParam().name << " gave " << hex(keys.empty() ? "" : keys[0]);
    } else {
        ASSERT_EQ(keys.size(), 1u) << GetParam().name;
        EXPECT_EQ(hex(keys[0]), hex(GetParam().expected)) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SingleKey,
    testing::Values(
        KeyCase{"Enter", ch(13), "\r"}, KeyCase{"Tab", ch(9), "\t"}, KeyCase{"Ctrl+C", ch(3), "\x03"},
        KeyCase{"DEL as Backspace", ch(127), "\b"}, KeyCase{"Ctrl+H", ch(8), "\b"},
        KeyCase{"KEY_BACKSPACE", fn(KEY_BACKSPACE), "\b"}, KeyCase{"keypad Enter", fn(KEY_ENTER), "\r"},
        KeyCase{"lower-case letter", ch(U'y'), "y"}, KeyCase{"digit", ch(U'7'), "7"},
        KeyCase{"e acute", ch(U'\u00E9'), "\x82"}, KeyCase{"pound sign", ch(U'\u00A3'), "\x9C"},
        KeyCase{"sharp s", ch(U'\u00DF'), "\xE1"}, KeyCase{"light shade", ch(U'\u2591'), "\xB0"},
        KeyCase{"euro sign, not in code page 437", ch(U'\u20AC'), ""},
        KeyCase{"typed smiley is not a control code", ch(U'\u263A'), ""},
        KeyCase{"Ctrl+Space", ch(0), scan(3)},
        KeyCase{"F1", fn(KEY_F(1)), scan(59)}, KeyCase{"F10", fn(KEY_F(10)), scan(68)},
        KeyCase{"F11", fn(KEY_F(11)), scan(133)}, KeyCase{"F12", fn(KEY_F(12)), scan(134)},
        KeyCase{"Shift+F1", fn(KEY_F(13)), scan(84)}, KeyCase{"Shift+F12", fn(KEY_F(24)), scan(136)},
        KeyCase{"Ctrl+F1", fn(KEY_F(25)), scan(94)}, KeyCase{"Ctrl+F10", fn(KEY_F(34)), scan(103)},
        KeyCase{"Ctrl+F11", fn(KEY_F(35)), scan(137)}, KeyCase{"Alt+F1", fn(KEY_F(49)), scan(104)},
        KeyCase{"Alt+F12", fn(KEY_F(60)), scan(140)}, KeyCase{"Ctrl+Shift+F1 has no PC code", fn(KEY_F(37)), ""},
        KeyCase{"Home", fn(KEY_HOME), scan(71)}, KeyCase{"Up", fn(KEY_UP), scan(72)},
        KeyCase{"PgUp", fn(KEY_PPAGE), scan(73)}, KeyCase{"Left", fn(KEY_LEFT), scan(75)},
        KeyCase{"keypad 5", fn(KEY_B2), scan(76)},
        KeyCase{"keypad 5 as xterm's Begin", fn(KEY_BEG), scan(76)}, KeyCase{"Right", fn(KEY_RIGHT), scan(77)},
        KeyCase{"End", fn(KEY_END), scan(79)}, KeyCase{"Down", fn(KEY_DOWN), scan(80)},
        KeyCase{"PgDn", fn(KEY_NPAGE), scan(81)}, KeyCase{"Ins", fn(KEY_IC), scan(82)},
        KeyCase{"Del", fn(KEY_DC), scan(83)}, KeyCase{"Shift+Up", fn(KEY_SR), scan(72)},
        KeyCase{"Shift+Tab", fn(KEY_BTAB), scan(15)}, KeyCase{"mouse event", fn(KEY_MOUSE), ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return testName(info.param.name, info.index); });

struct SequenceCase {
    const char* name;
    std::vector<CursesKey> reads;
    std::vector<std::string> expected;
};

class EscapeSequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(EscapeSequences, ResolveTheHeldEscape) {
    KeyDecoder decoder;
    std::vector<std::string> keys;
    for (const CursesKey& read : GetParam().reads)
        for (std::string& key : decoder.feed(read)) keys.push_back(key);
    for (std::string& key : decoder.flush()) keys.push_back(key);
    std::vector<std::string> shown, expected;
    for (const auto& key : keys) shown.push_back(hex(key));
    for (const auto& key : GetParam().expected) expected.push_back(hex(key));
    EXPECT_EQ(shown, expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Alt, EscapeSequences,
    testing::Values(
        SequenceCase{"Esc alone", {ch(27)}, {"\x1b"}},
        SequenceCase{"Alt+Q", {ch(27), ch(U'q')}, {scan(16)}},
        SequenceCase{"Alt+P upper-case", {ch(27), ch(U'P')}, {scan(25)}},
        SequenceCase{"Alt+A", {ch(27), ch(U'a')}, {scan(30)}},
        SequenceCase{"Alt+L", {ch(27), ch(U'l')}, {scan(38)}},
        SequenceCase{"Alt+Z", {ch(27), ch(U'z')}, {scan(44)}},
        SequenceCase{"Alt+M", {ch(27), ch(U'm')}, {scan(50)}},
        SequenceCase{"Alt+1", {ch(27), ch(U'1')}, {scan(120)}},
        SequenceCase{"Alt+0", {ch(27), ch(U'0')}, {scan(129)}},
        SequenceCase{"Esc then a key without Alt meaning", {ch(27), ch(U'.')}, {"\x1b", "."}},
        SequenceCase{"Esc then F1", {ch(27), fn(KEY_F(1))}, {"\x1b", scan(59)}},
        SequenceCase{"Esc twice", {ch(27), ch(27)}, {"\x1b", "\x1b"}},
        SequenceCase{"Esc, Esc, letter", {ch(27), ch(27), ch(U'x')}, {"\x1b", scan(45)}},
        SequenceCase{"letter after a resolved Alt is plain", {ch(27), ch(U'q'), ch(U'q')}, {scan(16), "q"}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return testName(info.param.name, info.index); });

TEST(KeyDecoder, KeysAssignedAtRunTimeDecodeAsTaught) {
    KeyDecoder decoder;
    const int ctrlLeft = KEY_MAX + 7;  // curses numbers extended keys above its fixed ones
    EXPECT_TRUE(decoder.feed(fn(ctrlLeft)).empty());
    decoder.addFunctionKey(ctrlLeft, scan(115));
    EXPECT_EQ(decoder.feed(fn(ctrlLeft)), std::vector<std::string>{scan(115)});
}

}  // namespace
}  // namespace console::terminal
