// The key decoder of the terminal console: turns the bytes a terminal sends
// for a key (a character, Alt+key as ESC and the key, an escape sequence for
// an arrow, editing or function key) into the Windows console's key codes.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the key at the start of `bytes`. Stores its one or two key codes
// in codes[] (two for a key that gives no character, Alt+key and NUL among
// them: lead 0x00 or 0xE0, then the scan code; none for an escape sequence
// of a key Windows has no code for) and the number stored in *count.
// Returns the number of bytes the key took, or 0 when the bytes may be the
// start of a longer escape sequence that has not all arrived; with
// `complete` set no more bytes will come, and an unfinished sequence gives
// a lone escape key (0x1B), or Alt+O or Alt+[ for ESC O and ESC [ alone.
size_t console_decode_key(const unsigned char *bytes, size_t length, bool complete, uint8_t codes[2], int *count);
