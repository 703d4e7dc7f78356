// The check's report on standard output: one line a check with its verdict
// (ok, warn or FAIL) and what was found, indented lines under it (details,
// then the fix), and one verdict line at the end. Colours only where
// standard output shows them.
#pragma once

#include <cstdint>

#include "platform/handle.h"

// A fresh report: nothing counted, colour as standard output takes it.
void report_start();

void report_ok(const char *check, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
void report_warn(const char *check, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
void report_fail(const char *check, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
// Under the last check: a detail, one in a palette colour (as the console
// draws it), and the fix ("fix: ...").
void report_detail(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
void report_detail_in(uint16_t attribute, const char *text);
void report_fix(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

int report_failures();
int report_warnings();

// The verdict line; returns the exit status: 0 when the ECU answered and no
// check failed, 1 otherwise.
int report_end(bool ecu_answered);
