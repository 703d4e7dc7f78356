// Files the system writes: a file created new (never one that exists),
// written through to the system with no buffering of its own, flushed to
// the disk on request. A few may be open at once.
//
// Every result is true (or a handle) when the operation was carried out;
// on failure *error says why, in the system's words ("No such file or
// directory", "No space left on device").
#pragma once

#include <cstddef>

#include "platform/handle.h"

// Files open at once, at most.
constexpr int FILES_OPEN = 4;

struct file_error {
    bool exists;       // the create found the name taken: nothing was touched
    char reason[128];  // the system's reason, one line without a full stop
};

// Creates the file for writing; fails when the name exists (exists set, the
// file left as it is), when its folder does not, when it is a folder, when
// permission or a read-only file system stands in the way.
os_handle file_create(const char *path, file_error *error);

// Writes all `size` bytes at the end of the file, or fails (a full disk, an
// I/O error) with what was written left in the file.
bool file_write(os_handle file, const void *data, size_t size, file_error *error);

// Writes what the system holds of the file to the disk (fsync).
bool file_sync(os_handle file, file_error *error);

// Releases the file; the handle is no longer valid, even on failure.
bool file_close(os_handle file, file_error *error);

// What the file would lose if the process were ended by a signal: *held
// bytes at buffer, which the ending signal's handler writes to the file
// (POSIX; elsewhere nothing is written). The holder keeps *held at whole
// lines. A null buffer forgets it.
void file_write_at_signal(os_handle file, const char *buffer, const volatile size_t *held);

// Removes a file that is not open.
bool file_remove(const char *path);
