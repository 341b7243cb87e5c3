// Counting, cutting and encoding UTF-8 by character: a cut never splits a
// sequence, whatever the bytes are.

#include "model/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvanex {
namespace {

// "é" (2 bytes), "€" (3 bytes), "𝄞" (4 bytes).
const std::string E = "\xC3\xA9", Euro = "\xE2\x82\xAC", Clef = "\xF0\x9D\x84\x9E";
// Invalid: the first two bytes of "€", a continuation byte alone, two bytes
// that never occur in UTF-8.
const std::string Half = "\xE2\x82", Cont = "\x80", Bad = "\xFF\xC0";

TEST(Utf8, CountsAndCutsByCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t n;
        std::string first; // FirstUtf8Chars(text, n)
        std::size_t count; // Utf8CharCount(text)
    };
    const std::string mixed = "a" + E + Euro + Clef + "b"; // 5 characters, 11 bytes
    for (const Case& c : {
             Case{"empty", "", 3, "", 0},
             Case{"n = 0", mixed, 0, "", 5},
             Case{"ascii", "abcdef", 4, "abcd", 6},
             Case{"after 2-byte", mixed, 2, "a" + E, 5},
             Case{"after 3-byte", mixed, 3, "a" + E + Euro, 5},
             Case{"after 4-byte", mixed, 4, "a" + E + Euro + Clef, 5},
             Case{"exact length", mixed, 5, mixed, 5},
             Case{"n beyond the length", mixed, 99, mixed, 5},
             Case{"cut before 3-byte", E + E + Euro, 2, E + E, 3},
             // Invalid bytes: a lone lead byte or 0xFF starts a character;
             // continuation bytes stay with the character before them.
             Case{"truncated sequence", "a" + Half + "b", 2, "a" + Half, 3},
             Case{"stray continuations", "a" + Cont + Cont + "b", 1, "a" + Cont + Cont, 2},
             Case{"leading continuation", Cont + "ab", 1, Cont + "a", 2},
             Case{"leading continuation, n = 0", Cont + "ab", 0, "", 2},
             Case{"0xFF and 0xC0", Bad + "a", 2, Bad, 3},
         }) {
        EXPECT_EQ(FirstUtf8Chars(c.text, c.n), c.first) << c.name;
        EXPECT_EQ(Utf8CharCount(c.text), c.count) << c.name;
        EXPECT_EQ(Utf8CharCount(FirstUtf8Chars(c.text, c.n)), std::min(c.n, c.count)) << c.name;
    }
}

TEST(Utf8, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
    struct Case {
        char32_t c;
        std::string utf8;
    };
    for (const Case& c : {
             Case{U'A', "A"},
             Case{0x7F, "\x7F"},
             Case{0x80, "\xC2\x80"},
             Case{0xE9, E},
             Case{0x7FF, "\xDF\xBF"},
             Case{0x800, "\xE0\xA0\x80"},
             Case{0x20AC, Euro},
             Case{0xFFFF, "\xEF\xBF\xBF"},
             Case{0x1D11E, Clef},
             Case{0x10FFFF, "\xF4\x8F\xBF\xBF"},
             Case{0xD800, "\xEF\xBF\xBD"}, // surrogates are no characters
             Case{0xDFFF, "\xEF\xBF\xBD"},
             Case{0x110000, "\xEF\xBF\xBD"},
             Case{0xFFFFFFFF, "\xEF\xBF\xBD"},
         }) {
        std::string out = "x";
        AppendUtf8(c.c, out);
        EXPECT_EQ(out, "x" + c.utf8) << std::hex << unsigned(c.c);
    }
}

// A text for a strict reader (JSON): each byte that starts no valid
// sequence becomes one U+FFFD, valid characters stay as they are.
TEST(Utf8, ValidUtf8ReplacesEveryFaultyByte) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string text, valid;
        std::size_t replaced;
    };
    for (const Case& c : {
             Case{"bad\xff.orx", "bad" + R + ".orx", 1},
             Case{"\xED\xA0\x80", R + R + R, 3}, // an encoded surrogate
             Case{"\xC0\xAF", R + R, 2},         // an overlong "/"
             Case{"cut \xE2\x82", "cut " + R + R, 2},
             Case{"\x80" + E, R + E, 1},
             Case{Euro + Clef + "\x1f", Euro + Clef + "\x1f", 0},
             Case{"", "", 0},
         }) {
        std::size_t replaced = 99;
        EXPECT_EQ(ValidUtf8(c.text, &replaced), c.valid) << TextForMessage(c.text);
        EXPECT_EQ(replaced, c.replaced) << TextForMessage(c.text);
    }
}

// Outside text in a message: nothing in it reaches the terminal as a control,
// and a huge text is cut to its start and end.
TEST(SilentValues, OutsideTextInMessagesIsQuotedAndCut) {
    const std::string Ellipsis = "\xE2\x80\xA6";
    struct Case {
        const char* name;
        std::string text, shown;
    };
    for (const Case& c : {
             Case{"plain", "m.orx", "m.orx"},
             Case{"accents and a backslash", "caf" + E + "\\" + Euro + Clef,
                  "caf" + E + "\\" + Euro + Clef},
             Case{"line breaks and tab", "a\nb\r\tc", "a\\nb\\r\\tc"},
             Case{"escape sequences", "\x1b[2J\x1b]0;t\x07\x7f", "\\x1b[2J\\x1b]0;t\\x07\\x7f"},
             Case{"NUL", std::string("a\0b", 3), "a\\x00b"},
             Case{"C1 control (CSI)",
                  "\xC2\x9B"
                  "2J",
                  "\\u009b2J"},
             Case{"right-to-left override", "x\xE2\x80\xAEgpj.exe", "x\\u202egpj.exe"},
             Case{"bytes that are no UTF-8", Half + "x" + Cont + Bad, "\\xe2\\x82x\\x80\\xff\\xc0"},
             Case{"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
         })
        EXPECT_EQ(TextForMessage(c.text), c.shown) << c.name;

    // 10 MB become 200 characters: the start, an ellipsis, the end.
    const std::string huge = "start" + std::string(10'000'000, 'x') + "end";
    const std::string cut = TextForMessage(huge);
    EXPECT_EQ(Utf8CharCount(cut), 200u);
    EXPECT_EQ(cut.rfind("startxx", 0), 0u);
    EXPECT_EQ(cut.substr(cut.size() - 5), "xxend");
    EXPECT_NE(cut.find(Ellipsis), std::string::npos);
    // Escapes are never split by the cut, and cutting again changes nothing.
    const std::string controls(500, '\x1b');
    const std::string shown = TextForMessage(controls, 16);
    EXPECT_EQ(shown, "\\x1b\\x1b" + Ellipsis + "\\x1b")
        << "room for 10 and 5 characters holds whole escapes only";
    EXPECT_EQ(TextForMessage(shown, 16), shown);
    EXPECT_EQ(TextForMessage(std::string(200, 'a')), std::string(200, 'a')) << "at the limit";
}

} // namespace
} // namespace orvanex
