// Outside text on its way to the screen or a terminal: a name the user gave,
// a device's product name, an ECU's bytes. Printable ASCII (0x20 to 0x7E) is
// shown as it stands and every other byte as '?': the console's cells are one
// byte each, a control byte moves the cursor behind the screen's back, and a
// byte from 0x80 up can be a C1 control (0x9B opens an escape sequence) in a
// terminal.
#pragma once

#include <cstddef>

// True for a byte shown as it stands.
inline bool printable_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// The byte as it is shown: itself or '?'.
inline char shown_byte(char byte) { return printable_byte(static_cast<unsigned char>(byte)) ? byte : '?'; }

// Every byte of the zero-terminated text as it is shown, in place.
inline void make_shown(char *text)
{
    for (char *c = text; *c != '\0'; ++c)
        *c = shown_byte(*c);
}

// Copies the first `length` bytes of `from` (fewer when `size` is smaller)
// into `to` as they are shown, with the terminating zero; `size` is at least
// 1. Returns how many bytes were copied.
inline size_t copy_shown(char *to, size_t size, const char *from, size_t length)
{
    size_t n = 0;
    for (; n < length && n + 1 < size; ++n)
        to[n] = shown_byte(from[n]);
    to[n] = '\0';
    return n;
}
