// Files the system writes: a file created new (never one that exists),
// written through to the system with no buffering of its own, flushed to
// the disk on request. A few may be open at once.
//
// Every result is true (or a handle) when the operation was carried out;
// on failure *error says why, in the system's words ("No such file or
// directory", "No space left on device").
#pragma once

#include <cstddef>
#include <cstdio>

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

// What the file would lose if the process were ended from outside: *held
// bytes at buffer, which are written to the file by the handler of an
// ending signal (POSIX) or of Ctrl-C, Ctrl-Break and a closed console window
// (Windows). The holder keeps *held at whole lines. Each open file has its
// own; a null buffer, and the file's close, forget it.
void file_write_at_signal(os_handle file, const char *buffer, const volatile size_t *held);

// Removes a file that is not open.
bool file_remove(const char *path);

// What a path names, through symbolic links; nothing is opened.
enum file_kind {
    FILE_KIND_NONE,     // nothing by that name (a link that leads nowhere included)
    FILE_KIND_REGULAR,  // a file
    FILE_KIND_FOLDER,
    FILE_KIND_DEVICE,   // a character or block device
    FILE_KIND_FIFO,     // a named pipe
    FILE_KIND_OTHER,    // a socket or the like
    FILE_KIND_UNKNOWN,  // the lookup failed: error says why
};
file_kind file_kind_of(const char *path, file_error *error);

// The path a file is written at to replace the one `path` names: the file
// a symbolic link leads to, or the path itself. False for a link that leads
// nowhere or a path that does not fit in `size`.
bool file_final_path(const char *path, char *to, size_t size, file_error *error);

// Gives the file `from` the name `to` in one step, replacing what `to`
// named: `to` names the old file or the new one, never neither. Both lie in
// the same folder.
bool file_replace(const char *from, const char *to, file_error *error);

// A stdio stream that writes to a file created by file_create, for a writer
// built on FILE. Its bytes reach the file when it is flushed: fflush it
// before file_sync, and fclose it before file_close. Null on failure.
FILE *file_stream(os_handle file, file_error *error);
