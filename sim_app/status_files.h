// The files corvane-sim keeps for whoever watches it: the status line of
// counters (--status), rewritten whenever it changes, and the dump of the
// RAM image and fault memory at exit (--dump).
#pragma once

// The status line of the device at device_path, written to path (nothing
// for a null path) when it differs from the last one written. A file that
// cannot be written is tried again at the next change.
void status_file_write(const char *path, const char *device_path);

// The RAM image and the fault memory as last served, to path (nothing for
// a null path); a file that cannot be written is said on standard error.
void dump_file_write(const char *path);
