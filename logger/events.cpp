// Events and the status file: lines formatted into fixed buffers, the
// status written under another name and renamed over the last one, so a
// reader (or a power cut) finds the old line or the new one, never half.
#include "logger/events.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "logger/drive_folder.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/printable.h"

namespace {

char status_path[DRIVE_PATH_SIZE];
char status_new_path[DRIVE_PATH_SIZE];
char status_line[EVENT_LINE_SIZE];

bool waiting_said;
uint64_t waiting_said_us;

// The formatted text as one shown line with its line end.
void format_line(char *line, const char *format, va_list args)
{
    const int n = vsnprintf(line, EVENT_LINE_SIZE - 1, format, args);
    size_t length = n < 0                                          ? 0
                    : static_cast<size_t>(n) < EVENT_LINE_SIZE - 1 ? static_cast<size_t>(n)
                                                                   : EVENT_LINE_SIZE - 2;
    line[length] = '\0';
    make_shown(line);
    line[length++] = '\n';
    line[length] = '\0';
}

void say_line(const char *format, va_list args)
{
    char line[EVENT_LINE_SIZE];
    format_line(line, format, args);
    plain_write(PLAIN_ERR, line);
}

bool write_status(bool durable, const char *line, char *why)
{
    file_error error{};
    // A status.new left by a run that was killed is the logger's own.
    file_remove(status_new_path);
    os_handle file = file_create(status_new_path, &error);
    bool written = file != nullptr;
    if (written) {
        written = file_write(file, line, strlen(line), &error) && (!durable || file_sync(file, &error));
        file_error closing{};
        written = file_close(file, written ? &error : &closing) && written;
    }
    written = written && file_replace(status_new_path, status_path, &error);
    written = written && (!durable || file_sync_folder_of(status_path, &error));
    if (!written) {
        snprintf(why, sizeof error.reason, "%s", error.reason);
        file_remove(status_new_path);
    }
    return written;
}

}  // namespace

void events_begin(const char *folder)
{
    snprintf(status_path, sizeof status_path, "%s/%s", folder, STATUS_FILE_NAME);
    snprintf(status_new_path, sizeof status_new_path, "%s/%s", folder, STATUS_NEW_NAME);
    status_line[0] = '\0';
    waiting_said = false;
}

void event_say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_line(format, args);
    va_end(args);
}

bool event_while_waiting(const char *format, ...)
{
    const uint64_t now = clock_now_us();
    if (waiting_said && now - waiting_said_us < WAITING_LINE_EVERY_US)
        return false;
    waiting_said = true;
    waiting_said_us = now;
    va_list args;
    va_start(args, format);
    say_line(format, args);
    va_end(args);
    return true;
}

void event_wait_over() { waiting_said = false; }

bool status_set(bool durable, char *why, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    format_line(status_line, format, args);
    va_end(args);
    return write_status(durable, status_line, why);
}

const char *status_now() { return status_line; }
