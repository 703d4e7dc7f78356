// The check's verdicts on standard output: one line a check with its verdict
// (ok, warn or FAIL) and what was found, indented lines under it (details,
// then the fix), and the overall verdict line at the end. Colours only where
// standard output shows them.
#pragma once

#include <cstdint>

#include "platform/handle.h"

// A fresh report: nothing counted, colour as standard output takes it.
void verdict_start();

void verdict_ok(const char *check, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
void verdict_warn(const char *check, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
void verdict_fail(const char *check, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
// Under the last check: a detail, one in a palette colour (as the console
// draws it), and the fix ("fix: ...").
void verdict_detail(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
void verdict_detail_in(uint16_t attribute, const char *text);
void verdict_fix(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

// While on, each FAIL and warn finding also goes to the trace as a note, as
// printed but on one line and without colour: for the findings on the line
// and the ECU, which name nothing of the computer. Off at verdict_start.
void verdict_notes(bool on);

// The port is the built-in simulator: the verdict speaks of it alone.
void verdict_on_simulator();

// The ECU's checks begin: failures before this are the cable's, the
// port's and the line's.
void verdict_ecu_checks_begin();

int verdict_failures();
int verdict_warnings();

// The verdict line (a long one goes on under its first word, within 80
// columns); on the simulator it speaks of the simulator alone. When the ECU
// answered and none of its checks failed, a failure before them is named
// beside what works. Returns the exit status: 0 when the ECU answered and
// no check failed, 1 otherwise.
int verdict_end(bool ecu_answered);
