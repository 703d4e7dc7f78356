// Files the system writes: a file created new (never one that exists),
// written through to the system with no buffering of its own, flushed to
// the disk on request. A few may be open at once.
//
// Every result is true (or a handle) when the operation was carried out;
// on failure *error says why, in the system's words ("No such file or
// directory", "No space left on device").
#pragma once

#include <cstddef>
#include <cstdint>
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
// (Windows). The holder keeps *held at whole lines and hands them to the
// file with file_write_kept. Each open file has its own; a null buffer, and
// the file's close, forget it.
void file_write_at_signal(os_handle file, const char *buffer, volatile size_t *held);

// Writes the bytes kept for the handler (file_write_at_signal) at the end
// of the file and empties the holder (*held = 0) in one step as the handler
// sees it: a signal that comes meanwhile finds them written or not yet,
// never half, and the handler writes nothing twice. A write that fails (a
// full disk) leaves the file cut back to the last whole line it took, with
// *held 0 too.
bool file_write_kept(os_handle file, file_error *error);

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
// the same folder. A file replaced hands on its permissions: on POSIX its
// mode bits; on Windows its hidden and system attributes (a read-only file
// is refused and stays).
bool file_replace(const char *from, const char *to, file_error *error);

// A stdio stream that writes to a file created by file_create, for a writer
// built on FILE. Its bytes reach the file when it is flushed: fflush it
// before file_sync, and fclose it before file_close. Null on failure.
FILE *file_stream(os_handle file, file_error *error);

// --- Reading -----------------------------------------------------------------
// A file another run wrote, read back (a trace or a log played, a log turned
// into a page). Unlike the rest of this header this is the real system's on
// every platform, the fake one too (platform/file_read-*.cpp): the readers'
// tests read files of their own.

// The reasons a file is refused for: a symbolic link whose file is gone, a
// named pipe where a file is needed.
constexpr char FILE_DANGLING_LINK[] = "it is a symbolic link that leads nowhere";
constexpr char FILE_NAMED_PIPE[] = "it is a named pipe, not a file";

// What file_open_to_read found.
struct file_reading {
    bool regular;   // a regular file, of `size` bytes at the open; else a pipe
    uint64_t size;  // 0 for a pipe
};

// Opens the file for reading as a stdio stream ("rb"): a regular file (a
// link to one included) of at most max_bytes (0: any size), and with
// pipe_too a pipe as well, which is read to its end. Anything else is
// refused without being opened, so that nothing blocks, never ends or stirs
// a device; the reason says what it is (FILE_NAMED_PIPE, "it is a folder",
// "it is a device, not a file", FILE_DANGLING_LINK, "too large: more than
// 500 MB") or is the system's. Null on failure.
FILE *file_open_to_read(const char *path, bool pipe_too, uint64_t max_bytes, file_reading *found, file_error *error);

// --- Folders and the file system --------------------------------------------

// Makes sure descriptors 0, 1 and 2 are open before any file is: one that
// whoever started the program closed gets the null device, so that no file
// or port opened later takes its number and receives what is written to
// standard output or error. It is opened the other way (input for writing,
// output and error for reading), so that it refuses what the closed one
// refused: a help written there still fails, and says so. Every program
// calls it first; the serial port's open calls it too. Nothing to do on
// Windows, whose C runtime holds descriptors 0 to 2 open whatever it was
// given, and whose files are handles.
void file_fill_standard_streams();

// Makes the folder a file lies in as durable as a synced file: after a file
// is created or renamed there, its name survives a power cut (fsync of the
// folder). False with the reason when the system refuses (Windows cannot
// sync a folder: "not supported on this system").
bool file_sync_folder_of(const char *path, file_error *error);

// Makes a folder (not its parents); true when it exists afterwards, made
// now or before.
bool file_make_folder(const char *path, file_error *error);

// The size in bytes of the file the path names, links followed.
bool file_size_of(const char *path, uint64_t *size, file_error *error);

// The file system a folder (or file) lies on: the bytes a program of this
// user may still write there, and the size of the whole file system.
struct file_space {
    uint64_t free_bytes;
    uint64_t total_bytes;
};
bool file_space_of(const char *path, file_space *space, file_error *error);

// A folder's entries, one name at a time, in no order to rely on; "." and
// "..", and names longer than FOLDER_NAME_SIZE - 1 bytes, are left out.
// Nothing is taken from the heap (POSIX). A few folders may be open at once.
constexpr size_t FOLDER_NAME_SIZE = 256;
constexpr int FOLDERS_OPEN = 2;
// Null with the reason when the folder cannot be read.
os_handle file_folder_open(const char *path, file_error *error);
// The next entry's name into name (FOLDER_NAME_SIZE bytes). False at the
// end, with an empty reason, or when the folder cannot be read further,
// with the reason.
bool file_folder_next(os_handle folder, char *name, file_error *error);
// Releases the folder; the handle is no longer valid.
void file_folder_close(os_handle folder);
