// The pass log as MegaLogViewer and the tuners' tools read a log: one text
// file, tab-separated, a line of column names, a line of units, then one
// line a pass with Time in seconds from the first pass, so a drive can be
// laid over other logs of the same car.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads the log from its start and writes every row to out but those
// whose value fields are empty (a reply that did not come whole). False when the
// log cannot be read or is malformed (message says which line and why,
// as the log reader says it) or a write failed (message empty, errno set).
bool write_msl(FILE *out, FILE *log, char *message, size_t size);
