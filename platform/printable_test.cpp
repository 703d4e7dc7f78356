/*
 * Checks the filter for outside text at its edges: the bytes on both sides of 0x20 and 0x7E, the
 * cut to a small buffer, and the rewrite in place.
 */
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct shown_case {
    unsigned char byte;
    bool printable;
};

TEST(Printable, KeepsPrintableAsciiAndShowsEveryOtherByteAsAQuestionMark)
{
    const shown_case cases[] = {
        {0x00, false}, {0x07, false}, {'\t', false}, {'\n', false}, {0x1B, false}, {0x1F, false},
        {' ', true},   {'!', true},   {'?', true},   {'A', true},   {'~', true},   {0x7F, false},
        {0x80, false}, {0x9B, false}, {0xA0, false}, {0xC3, false}, {0xFF, false},
    };
    for (const shown_case &c : cases) {
        EXPECT_EQ(printable_byte(c.byte), c.printable) << static_cast<int>(c.byte);
        EXPECT_EQ(shown_byte(static_cast<char>(c.byte)), c.printable ? static_cast<char>(c.byte) : '?')
            << static_cast<int>(c.byte);
    }
}

TEST(Printable, CopiesAsShownAndCutsToTheRoom)
{
    char to[8];
    // Of the eight source bytes only seven fit beside the terminating zero, so 'z' is dropped;
    // 0xC3 and 0xA4, one character in UTF-8, give two question marks because the filter works byte
    // by byte.
    EXPECT_EQ(copy_shown(to, sizeof to, "a\x1b[1m\xc3\xa4z", 8), 7u);
    EXPECT_STREQ(to, "a?[1m??");
    EXPECT_EQ(copy_shown(to, sizeof to, "ab\0cd", 2), 2u);
    EXPECT_STREQ(to, "ab");
    EXPECT_EQ(copy_shown(to, 1, "abc", 3), 0u);
    EXPECT_STREQ(to, "");

    std::string text = "\x1b]0;x\x07\x9b";
    make_shown(&text[0]);
    EXPECT_EQ(text, "?]0;x??");
}

}  // namespace
