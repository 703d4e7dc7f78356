// Fuzz target: the bytes a terminal sends for keys, decoded as the terminal
// console decodes what it reads (escape sequences into the Windows console's
// two-code form). Whatever arrives, each decode stays within the bytes it
// was given, yields at most two codes (a lead code first when two), never a
// lone 0x00, and a complete input is used up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/key_decoder-posix.h"

namespace {

[[noreturn]] void finding(const char *what, size_t at)
{
    (void)fprintf(stderr, "corvane key fuzz: %s at byte %zu\n", what, at);
    abort();
}

// Decodes the whole input with the input's end known (`complete`) or with
// the bytes arriving in pieces of `piece` bytes, as reads deliver them.
void decode_all(const uint8_t *data, size_t size, size_t piece)
{
    size_t start = 0;
    size_t available = piece < size ? piece : size;
    while (start < size) {
        bool complete = available == size;
        uint8_t codes[2] = {0xAA, 0xAA};
        int count = -1;
        size_t used = console_decode_key(data + start, available - start, complete, codes, &count);
        if (count < 0 || count > 2)
            finding("a key gave a count outside 0..2", start);
        if (used > available - start)
            finding("a key took more bytes than it was given", start);
        // The key loop takes the code after a lead for its second code.
        if (count == 1 && codes[0] == 0x00)
            finding("a lone lead code 0x00 would swallow the next key", start);
        if (count == 2 && codes[0] != 0x00 && codes[0] != 0xE0)
            finding("a key of two codes without a lead code", start);
        if (used == 0) {
            if (complete)
                finding("the end of the input was not used up", start);
            if (count != 0)
                finding("codes from an unfinished key", start);
            available = available + piece < size ? available + piece : size;
            continue;
        }
        start += used;
        if (start > available)
            available = start;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks how the rest arrives: all at once, or in pieces.
    size_t piece = 1u + data[0] % 8u;
    decode_all(data + 1, size - 1, size - 1);
    decode_all(data + 1, size - 1, piece);
    return 0;
}
