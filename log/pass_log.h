// The pass log: every full pass of the console as one CSV row (the time,
// the eleven values as the screen shows them, the raw RAM bytes, the failed
// exchanges, the fault records when the pass read them), written to the
// file when the pass ends, and row 20 of the screen telling how it goes.
// doc/log-format.md gives the columns.
//
// Without pass_log_create every other call does nothing, so a run without a
// log stays as it is. After a failed write the log is stopped for the rest
// of the run and the calls do nothing again.
#pragma once

#include <cstddef>

#include "diag/pass.h"
#include "log/log_reader.h"
#include "platform/handle.h"

// How often the rows reach the disk: every few seconds and at the close (as
// at program start), or each row as soon as it is written, the header with
// the create, for a log that a power cut may end. Kept for every log made
// after it.
void pass_log_sync_each_row(bool on);

// The alarms of the run, before the log is created: with any, the header
// ends with the alarm column and each row names the alarms past their limit
// on its pass; without, the log is as ever. The alarms stay the caller's.
void pass_log_alarms(const log_alarm *alarms, size_t count);

// Creates the file (never over an existing one) and writes the header. On
// failure writes one line into message (what and why, without the
// program's name) and returns false; no file is left behind.
bool pass_log_create(const char *path, char *message, size_t size);

// Whether a log is being written.
bool pass_log_active();

// Why the log stopped, in the system's words ("No space left on device"),
// or "" while it goes on or after a close without failure.
const char *pass_log_stop_reason();

// Row 20 as it stands (the file and the passes written, or why the log
// stopped); nothing without a log.
void pass_log_draw(os_handle console);

// Where a drive on this line comes from: the built-in simulator playing a
// drive back, the built-in simulator, or a serial port.
log_source pass_log_source_of(os_handle port);

// The loop begins: the first row names the identification frames the
// link set-up read and where the drive comes from (LOG_SOURCE_PORT,
// LOG_SOURCE_SIMULATOR or LOG_SOURCE_REPLAY).
void pass_log_begin(log_source source, const ecu_identification &identification);

// A full pass has ended: writes its row from the pass's record (its values
// and RAM bytes, the failed exchanges and the clear since the last row, the
// records of an error memory read); flushes the file to disk when the last
// flush is a few seconds old (or at once, see pass_log_sync_each_row);
// draws row 20.
void pass_log_pass(os_handle console, const pass_record &pass);

// The port could not be opened: the file, still holding only its header,
// is closed and removed.
void pass_log_discard();

// The run ends: flushes the file to disk and closes it. A failure shows on
// row 20.
void pass_log_close(os_handle console);
