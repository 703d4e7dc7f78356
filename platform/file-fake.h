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
// file_write and file_write_kept calls on any file so far, failed ones
// included.
unsigned fake_files_writes();

// file_sync_folder_of calls that succeeded on the folder ("" for the
// current one) so far.
unsigned fake_files_folder_syncs(const std::string &folder);
// How often file_fill_standard_streams was called.
unsigned fake_files_standard_streams_filled();

// Every create fails with "Permission denied" / "Read-only file system".
void fake_files_deny_permission(bool deny);
void fake_files_set_read_only(bool on);
// The disk holds this many bytes in all files together: the write that
// would go past it writes what fits and fails with "No space left on
// device". (size_t)-1: no limit.
void fake_files_set_capacity(size_t bytes);
// Bytes of the disk that other programs' files take: counted against the
// capacity, so that file_space_of reports capacity - these - the fake
// files' bytes as free. 0 after a reset.
void fake_files_set_others_use(size_t bytes);
// file_space_of fails with this reason from now on ("": it answers again).
void fake_files_set_space_fails(const char *reason);

// The nth file_write call from now (1 is the next) and every later one
// fails with the reason and writes nothing; 0: none fails.
void fake_files_fail_write_from(unsigned n, const char *reason = "Input/output error");
// The nth file_sync call from now and every later one fails likewise.
void fake_files_fail_sync_from(unsigned n);

// A folder lists its files, folders and the rest in reverse order of their
// names, so that nothing can take the order for sorted; it is what the
// folder held at the open.

// Streams (file_stream) are files of the real system's temporary folder;
// what was flushed into one reaches the fake file at file_sync, within the
// capacity and the failures set here, as a write would.

// Called after every successful file_write with the file's path and the
// bytes written, as the system would see them.
typedef void (*fake_files_write_hook)(const std::string &path, const char *data, size_t size);
void fake_files_set_write_hook(fake_files_write_hook hook);

// What the handler of an ending signal does on POSIX: writes the bytes a
// holder asked to keep (file_write_at_signal), once. Called while
// file_write_kept writes them (from the write hook), it waits until they are
// marked written, as the held signal does.
void fake_files_end_by_signal();
