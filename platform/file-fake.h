// Test controls of the fake files: a file system in memory that a test
// fills with files and folders and makes fail the way disks fail (a name
// taken, a folder missing, no permission, a read-only file system, a disk
// that fills, an I/O error).
//
// Paths are split at the last '/' or '\\': "logs/drive.csv" lies in the
// folder "logs", "drive.csv" in the current folder, which always exists.
#pragma once

#include <cstddef>
#include <string>

// No files, no folders but the current one, no failures, no hook.
void fake_files_reset();

// A folder the creates may put files in.
void fake_files_add_folder(const std::string &path);
// A file that exists with this content (not open).
void fake_files_put(const std::string &path, const std::string &content);

// A character device or a named pipe by that name: file_kind_of tells it,
// and file_create refuses it as taken.
void fake_files_add_device(const std::string &path);
void fake_files_add_fifo(const std::string &path);

bool fake_files_exists(const std::string &path);
// Every name in use, files, folders and the rest, in order.
std::string fake_files_names();
std::string fake_files_content(const std::string &path);
// Whether the file is open now.
bool fake_files_is_open(const std::string &path);
// file_sync calls that succeeded on the file so far.
unsigned fake_files_syncs(const std::string &path);
// file_write calls on any file so far, failed ones included.
unsigned fake_files_writes();

// Every create fails with "Permission denied" / "Read-only file system".
void fake_files_deny_permission(bool deny);
void fake_files_set_read_only(bool on);
// The disk holds this many bytes in all files together: the write that
// would go past it writes what fits and fails with "No space left on
// device". (size_t)-1: no limit.
void fake_files_set_capacity(size_t bytes);
// The nth file_write call from now (1 is the next) and every later one
// fails with the reason and writes nothing; 0: none fails.
void fake_files_fail_write_from(unsigned n, const char *reason = "Input/output error");
// The nth file_sync call from now and every later one fails likewise.
void fake_files_fail_sync_from(unsigned n);

// Streams (file_stream) are files of the real system's temporary folder;
// what was flushed into one reaches the fake file at file_sync, within the
// capacity and the failures set here, as a write would.

// Called after every successful file_write with the file's path and the
// bytes written, as the system would see them.
typedef void (*fake_files_write_hook)(const std::string &path, const char *data, size_t size);
void fake_files_set_write_hook(fake_files_write_hook hook);

// What the handler of an ending signal does on POSIX: writes the bytes a
// holder asked to keep (file_write_at_signal), once.
void fake_files_end_by_signal();
