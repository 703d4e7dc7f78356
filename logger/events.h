// What the logger tells of itself: one line an event on standard error,
// which the journal keeps under systemd with its time and the program's
// name (so the lines carry neither), and the status file in the drive
// folder, one line saying what it does now, replaced whole at each change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle.h"

// An event line at most, its line end included.
constexpr size_t EVENT_LINE_SIZE = 640;

// While the ECU does not answer (or the port is not there), one waiting
// line a minute at most.
constexpr uint64_t WAITING_LINE_EVERY_US = 60000000;

// The status file's name in the folder, and the name it is written under
// before it takes that one.
constexpr char STATUS_FILE_NAME[] = "status";
constexpr char STATUS_NEW_NAME[] = "status.new";

// The events from here on; the status file goes into `folder`. Nothing
// waited for yet.
void events_begin(const char *folder);

// One line on standard error: the formatted text, each byte as it is shown,
// cut short to the line's size. A standard error that refuses it loses it.
void event_say(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

// A line of the wait for the port or the ECU: said when it is the first
// since the wait began, or when the last one said is a minute old; true
// when it was said.
bool event_while_waiting(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
// The wait is over (a drive began): the next waiting line is said at once.
void event_wait_over();

// The status file replaced by one holding the formatted line, whole: made
// under STATUS_NEW_NAME, then renamed. Durable: on the disk, the folder
// too, before it returns (for the last status); otherwise left to the
// system. False when it could not be written, with the reason in *why
// (sizeof file_error::reason bytes).
bool status_set(bool durable, char *why, const char *format, ...) PLATFORM_PRINTF_FORMAT(3, 4);
// The status line last written, for the tests and the events.
const char *status_now();
