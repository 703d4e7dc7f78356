#include "platform/key_decoder-posix.h"

#include <cstring>

namespace {
constexpr unsigned char ESC = 0x1B;

struct key_name {
    unsigned char final_byte;
    uint8_t lead;
    uint8_t scan;
};

// CSI and SS3 sequences ending in a letter.
const key_name LETTER_KEYS[] = {
    {'A', 0xE0, 0x48}, {'B', 0xE0, 0x50}, {'C', 0xE0, 0x4D}, {'D', 0xE0, 0x4B}, {'H', 0xE0, 0x47},
    {'F', 0xE0, 0x4F}, {'P', 0x00, 0x3B}, {'Q', 0x00, 0x3C}, {'R', 0x00, 0x3D}, {'S', 0x00, 0x3E},
};

// CSI n ~ sequences.
struct numbered_key {
    int number;
    uint8_t lead;
    uint8_t scan;
};
const numbered_key NUMBERED_KEYS[] = {
    {1, 0xE0, 0x47},  {2, 0xE0, 0x52},  {3, 0xE0, 0x53},  {4, 0xE0, 0x4F},  {5, 0xE0, 0x49},
    {6, 0xE0, 0x51},  {7, 0xE0, 0x47},  {8, 0xE0, 0x4F},  {11, 0x00, 0x3B}, {12, 0x00, 0x3C},
    {13, 0x00, 0x3D}, {14, 0x00, 0x3E}, {15, 0x00, 0x3F}, {17, 0x00, 0x40}, {18, 0x00, 0x41},
    {19, 0x00, 0x42}, {20, 0x00, 0x43}, {21, 0x00, 0x44}, {23, 0xE0, 0x85}, {24, 0xE0, 0x86},
};

bool letter_key(unsigned char final_byte, uint8_t codes[2], int *count)
{
    for (const key_name &k : LETTER_KEYS) {
        if (k.final_byte == final_byte) {
            codes[0] = k.lead;
            codes[1] = k.scan;
            *count = 2;
            return true;
        }
    }
    return false;
}

void numbered_key_codes(int number, uint8_t codes[2], int *count)
{
    for (const numbered_key &k : NUMBERED_KEYS) {
        if (k.number == number) {
            codes[0] = k.lead;
            codes[1] = k.scan;
            *count = 2;
            return;
        }
    }
}

// Alt with a key of the main block reaches a terminal as ESC and the key's
// character; the Windows key read gives it as 0x00 and a scan code of its
// own: the key's position for letters and punctuation, 0x78 on for the
// digit row. A row of keys, unshifted and shifted, and its first code.
struct alt_row {
    const char *plain;
    const char *shifted;
    uint8_t first_scan;
};
const alt_row ALT_ROWS[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x78},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

// The two codes of Alt with the key of `ch`; false for a character on no key
// of the table (a control byte, a space, a byte beyond ASCII).
bool alt_key(unsigned char ch, uint8_t codes[2], int *count)
{
    for (const alt_row &row : ALT_ROWS) {
        const char *const both[2] = {row.plain, row.shifted};
        for (const char *keys : both) {
            const char *at = ch != '\0' ? strchr(keys, ch) : nullptr;
            if (at != nullptr) {
                codes[0] = 0x00;
                codes[1] = static_cast<uint8_t>(row.first_scan + (at - keys));
                *count = 2;
                return true;
            }
        }
    }
    return false;
}

constexpr size_t LONGEST_SEQUENCE = 16;

size_t lone_escape(uint8_t codes[2], int *count)
{
    codes[0] = ESC;
    *count = 1;
    return 1;
}
}  // namespace

size_t console_decode_key(const unsigned char *bytes, size_t length, bool complete, uint8_t codes[2], int *count)
{
    *count = 0;
    if (length == 0)
        return 0;
    unsigned char first = bytes[0];
    if (first == 0x00) {
        // Ctrl-Space and Ctrl-@ give NUL; the Windows key read gives that
        // key as 0x00 and 0x03, both at once, so a lone 0x00 never stands
        // in front of a key typed after it.
        codes[0] = 0x00;
        codes[1] = 0x03;
        *count = 2;
        return 1;
    }
    if (first != ESC) {
        // Backspace comes as DEL from a terminal, as 0x08 from the Windows key read.
        codes[0] = first == 0x7F ? 0x08 : first;
        *count = 1;
        return 1;
    }
    if (length < 2)
        return complete ? lone_escape(codes, count) : 0;
    if (bytes[1] != 'O' && bytes[1] != '[') {
        // Alt+key; ESC with a byte of no key (another ESC, a control byte)
        // is the escape key, and the byte a key of its own.
        return alt_key(bytes[1], codes, count) ? 2 : lone_escape(codes, count);
    }
    if (length == 2) {
        // Alt+O and Alt+[ start a sequence that never went on.
        if (!complete)
            return 0;
        alt_key(bytes[1], codes, count);
        return 2;
    }
    if (bytes[1] == 'O') {
        letter_key(bytes[2], codes, count);
        return 3;
    }
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (length >= 3 && bytes[2] == '[') {
        if (length < 4)
            return complete ? lone_escape(codes, count) : 0;
        if (bytes[3] >= 'A' && bytes[3] <= 'E') {
            codes[0] = 0x00;
            codes[1] = static_cast<uint8_t>(0x3B + (bytes[3] - 'A'));
            *count = 2;
        }
        return 4;
    }
    // CSI: parameter and intermediate bytes, then a final byte 0x40-0x7E.
    // Modifiers (ESC [ 1 ; 5 A) give the plain key's codes.
    int number = 0;
    bool first_parameter = true;
    for (size_t i = 2; i < length; ++i) {
        unsigned char b = bytes[i];
        if (b >= 0x40 && b <= 0x7E) {
            if (b == '~')
                numbered_key_codes(number, codes, count);
            else
                letter_key(b, codes, count);
            return i + 1;
        }
        if (b < 0x20 || b > 0x3F || i >= LONGEST_SEQUENCE)
            return lone_escape(codes, count);  // not a sequence after all
        if (b == ';')
            first_parameter = false;
        else if (first_parameter && b >= '0' && b <= '9' && number < 1000)
            number = number * 10 + (b - '0');
    }
    return complete ? lone_escape(codes, count) : 0;
}
