// A file's path as every program's messages name it: each byte as it is
// shown (platform/printable.h), and a path longer than its room shortened
// in the middle with "...", so that where it lies (its start) and which
// file it is (its end) both stay, and the reason that follows it in a
// message is never cut off.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/printable.h"

// The room a path takes in a one-line message, at most.
constexpr size_t FILE_NAME_SHOWN = 120;

// The path into `to`, which has room for `max` characters and the zero:
// whole when it fits, else its first third and its last two thirds around
// "...". Returns `to`.
inline const char *file_name_shown(const char *path, char *to, size_t max)
{
    const size_t length = strlen(path);
    if (length <= max) {
        copy_shown(to, max + 1, path, length);
        return to;
    }
    const size_t dots = max < 3 ? max : 3;
    const size_t head = (max - dots) / 3;
    const size_t tail = max - dots - head;
    size_t n = 0;
    for (size_t i = 0; i < head; ++i)
        to[n++] = shown_byte(path[i]);
    for (size_t i = 0; i < dots; ++i)
        to[n++] = '.';
    for (size_t i = length - tail; i < length; ++i)
        to[n++] = shown_byte(path[i]);
    to[n] = '\0';
    return to;
}

// A buffer for a path shown in a message.
struct shown_file_name {
    char text[FILE_NAME_SHOWN + 1];
};

// The path as a message names it, in a buffer of the caller's.
inline const char *shown_path(const char *path, shown_file_name *buffer)
{
    return file_name_shown(path, buffer->text, FILE_NAME_SHOWN);
}

// What a line of the screen gives a file's name at least, when a long
// reason shares the line with it.
constexpr size_t FILE_NAME_SHOWN_BESIDE_REASON = 20;

// "WHAT stopped after N passes: REASON (NAME)" for a line of `width`
// characters (to has room for width + 1): the reason whole where that
// leaves the name FILE_NAME_SHOWN_BESIDE_REASON characters (else its start
// and "..."), the name shortened in the middle to what is left.
inline void file_stopped_line(const char *what, unsigned long long passes, const char *reason, const char *path,
                              char *to, size_t width)
{
    const char *noun = passes == 1 ? "pass" : "passes";
    const int fixed = snprintf(nullptr, 0, "%s stopped after %llu %s:  ()", what, passes, noun);
    const size_t room = fixed > 0 && static_cast<size_t>(fixed) < width ? width - static_cast<size_t>(fixed) : 0;
    const size_t reason_length = strlen(reason);
    size_t reason_room = reason_length;
    if (reason_room + FILE_NAME_SHOWN_BESIDE_REASON > room)
        reason_room = room > FILE_NAME_SHOWN_BESIDE_REASON ? room - FILE_NAME_SHOWN_BESIDE_REASON : room / 2;
    if (reason_room > reason_length)
        reason_room = reason_length;
    char shown_reason[FILE_NAME_SHOWN + 1];
    if (reason_room >= sizeof shown_reason)
        reason_room = sizeof shown_reason - 1;
    if (reason_room < reason_length && reason_room >= 3) {
        copy_shown(shown_reason, reason_room - 2, reason, reason_room - 3);
        memcpy(shown_reason + reason_room - 3, "...", 4);
    } else {
        copy_shown(shown_reason, reason_room + 1, reason, reason_room);
    }
    const size_t name_room = room - reason_room;
    char name[FILE_NAME_SHOWN + 1];
    file_name_shown(path, name, name_room < FILE_NAME_SHOWN ? name_room : FILE_NAME_SHOWN);
    // Within the width: the parts were sized to it.
    if (snprintf(to, width + 1, "%s stopped after %llu %s: %s (%s)", what, passes, noun, shown_reason, name) < 0)
        to[0] = '\0';
}
