// The terminal's key decoder on its own: the bytes of each key, of
// sequences cut short and of escapes that start none, and the codes they
// give.
#include "platform/key_decoder-posix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(console_keys, escape_sequences_give_the_windows_two_code_form)
{
    struct key_case {
        std::string bytes;
        std::vector<uint8_t> codes;
    };
    const key_case cases[] = {
        {"q", {0x71}},
        {"D", {0x44}},
        {"\r", {0x0D}},
        {"\x7f", {0x08}},
        {"\x1b[A", {0xE0, 0x48}},
        {"\x1b[B", {0xE0, 0x50}},
        {"\x1b[C", {0xE0, 0x4D}},
        {"\x1b[D", {0xE0, 0x4B}},
        {"\x1b[H", {0xE0, 0x47}},
        {"\x1b[F", {0xE0, 0x4F}},
        {"\x1bOA", {0xE0, 0x48}},
        {"\x1bOD", {0xE0, 0x4B}},
        {"\x1bOH", {0xE0, 0x47}},
        {"\x1bOF", {0xE0, 0x4F}},
        {"\x1b[1~", {0xE0, 0x47}},
        {"\x1b[2~", {0xE0, 0x52}},
        {"\x1b[3~", {0xE0, 0x53}},
        {"\x1b[4~", {0xE0, 0x4F}},
        {"\x1b[5~", {0xE0, 0x49}},
        {"\x1b[6~", {0xE0, 0x51}},
        {"\x1b[7~", {0xE0, 0x47}},
        {"\x1b[8~", {0xE0, 0x4F}},
        {"\x1bOP", {0x00, 0x3B}},
        {"\x1bOQ", {0x00, 0x3C}},
        {"\x1bOR", {0x00, 0x3D}},
        {"\x1bOS", {0x00, 0x3E}},
        {"\x1b[11~", {0x00, 0x3B}},
        {"\x1b[12~", {0x00, 0x3C}},
        {"\x1b[13~", {0x00, 0x3D}},
        {"\x1b[14~", {0x00, 0x3E}},
        {"\x1b[15~", {0x00, 0x3F}},
        {"\x1b[17~", {0x00, 0x40}},
        {"\x1b[18~", {0x00, 0x41}},
        {"\x1b[19~", {0x00, 0x42}},
        {"\x1b[20~", {0x00, 0x43}},
        {"\x1b[21~", {0x00, 0x44}},
        {"\x1b[23~", {0xE0, 0x85}},
        {"\x1b[24~", {0xE0, 0x86}},
        {"\x1b[[A", {0x00, 0x3B}},
        {"\x1b[[E", {0x00, 0x3F}},
        // Modified keys give the plain key's codes.
        {"\x1b[1;5A", {0xE0, 0x48}},
        {"\x1b[1;2P", {0x00, 0x3B}},
        {"\x1b[3;5~", {0xE0, 0x53}},
        {"\x1b[15;2~", {0x00, 0x3F}},
        // Sequences of keys Windows has no code for give none.
        {"\x1b[I", {}},
        {"\x1b[200~", {}},
        {"\x1b[99~", {}},
        {"\x1bOx", {}},
        // NUL (Ctrl-Space) is one key of two codes, as the Windows key read
        // gives Ctrl-@: its lead never takes the next key for its second code.
        {std::string(1, '\0'), {0x00, 0x03}},
    };
    for (const key_case &c : cases) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());
        uint8_t codes[2] = {0xAA, 0xAA};
        int count = -1;
        size_t used = console_decode_key(bytes, c.bytes.size(), false, codes, &count);
        EXPECT_EQ(used, c.bytes.size()) << "sequence " << c.bytes.substr(1);
        ASSERT_GE(count, 0);
        EXPECT_EQ(std::vector<uint8_t>(codes, codes + count), c.codes) << "sequence " << c.bytes.substr(1);
        // Every shorter start of a sequence waits for the rest.
        for (size_t length = 1; c.bytes[0] == 0x1B && length < c.bytes.size(); ++length)
            EXPECT_EQ(console_decode_key(bytes, length, false, codes, &count), 0u)
                << "start of " << c.bytes.substr(1) << " length " << length;
    }
}

// Alt+key comes from a terminal as ESC and the key's character; the Windows
// key read gives lead 0x00 and a code of its own, never the plain letter.
TEST(console_keys, alt_with_a_key_gives_lead_0x00_and_the_keys_code)
{
    struct alt_case {
        char key;
        uint8_t scan;
    };
    const alt_case cases[] = {
        {'q', 0x10}, {'Q', 0x10}, {'d', 0x20}, {'D', 0x20}, {'a', 0x1E},  {'l', 0x26}, {'p', 0x19},
        {'z', 0x2C}, {'m', 0x32}, {'1', 0x78}, {'!', 0x78}, {'0', 0x81},  {'-', 0x82}, {'+', 0x83},
        {']', 0x1B}, {';', 0x27}, {'"', 0x28}, {'`', 0x29}, {'\\', 0x2B}, {'?', 0x35},
    };
    for (const alt_case &c : cases) {
        const unsigned char bytes[] = {0x1B, static_cast<unsigned char>(c.key)};
        uint8_t codes[2] = {0xAA, 0xAA};
        int count = -1;
        EXPECT_EQ(console_decode_key(bytes, 2, false, codes, &count), 2u) << "Alt+" << c.key;
        ASSERT_GE(count, 0);
        EXPECT_EQ(std::vector<uint8_t>(codes, codes + count), std::vector<uint8_t>({0x00, c.scan})) << "Alt+" << c.key;
        // The escape alone waits for what may follow it.
        EXPECT_EQ(console_decode_key(bytes, 1, false, codes, &count), 0u) << "Alt+" << c.key;
    }
}

TEST(console_keys, an_escape_that_starts_no_sequence_is_the_escape_key)
{
    struct key_case {
        std::string bytes;
        bool complete;
        size_t used;
        std::vector<uint8_t> codes;
    };
    const key_case cases[] = {
        {"\x1b", true, 1, {0x1B}},
        {"\x1b[1;", true, 1, {0x1B}},
        {"\x1b\x1b", false, 1, {0x1B}},
        {"\x1b[1\x01", false, 1, {0x1B}},
        {"\x1b[" + std::string(40, '1') + "~", false, 1, {0x1B}},
        // A byte on no key after the escape is a key of its own.
        {"\x1b\x11", false, 1, {0x1B}},
        {"\x1b ", false, 1, {0x1B}},
        {"\x1b\r", false, 1, {0x1B}},
        {"\x1b\xe9", false, 1, {0x1B}},
        // Alt+[ and Alt+O start a sequence; with nothing after them they are
        // Alt keys.
        {"\x1b[", true, 2, {0x00, 0x1A}},
        {"\x1bO", true, 2, {0x00, 0x18}},
    };
    for (const key_case &c : cases) {
        uint8_t codes[2] = {0xAA, 0xAA};
        int count = -1;
        size_t used = console_decode_key(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(),
                                         c.complete, codes, &count);
        EXPECT_EQ(used, c.used) << c.bytes.substr(1);
        ASSERT_GE(count, 0);
        EXPECT_EQ(std::vector<uint8_t>(codes, codes + count), c.codes) << c.bytes.substr(1);
    }
}

}  // namespace
