// Files on Windows: CreateFileA with CREATE_NEW, WriteFile until all is
// written, FlushFileBuffers. The reasons of the common failures read as on
// the other systems; the rest are the system's own message.
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/win32.h"

namespace {

struct win32_file {
    HANDLE handle;  // INVALID_HANDLE_VALUE: the slot is free
};

win32_file files[FILES_OPEN] = {
    {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}, {INVALID_HANDLE_VALUE}};
static_assert(FILES_OPEN == 4, "one initialiser a slot");

win32_file *open_file(os_handle file)
{
    for (win32_file &f : files)
        if (file == &f && f.handle != INVALID_HANDLE_VALUE)
            return &f;
    return nullptr;
}

struct known_reason {
    DWORD code;
    const char *text;
};

const known_reason KNOWN_REASONS[] = {
    {ERROR_FILE_EXISTS, "File exists"},
    {ERROR_ALREADY_EXISTS, "File exists"},
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_INVALID_NAME, "Invalid file name"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_WRITE_PROTECT, "Read-only file system"},
    {ERROR_DISK_FULL, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, "No space left on device"},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
};

void fail(file_error *error, DWORD code)
{
    error->exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    for (const known_reason &r : KNOWN_REASONS)
        if (r.code == code) {
            snprintf(error->reason, sizeof error->reason, "%s", r.text);
            return;
        }
    char text[sizeof error->reason];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    // One line, without the message's full stop and line end.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    for (DWORD i = 0; i < n; ++i)
        if (text[i] == '\r' || text[i] == '\n')
            text[i] = ' ';
    if (n == 0)
        snprintf(error->reason, sizeof error->reason, "Windows error %lu", static_cast<unsigned long>(code));
    else
        snprintf(error->reason, sizeof error->reason, "%.*s", static_cast<int>(n), text);
}

void fail_bad_handle(file_error *error)
{
    error->exists = false;
    snprintf(error->reason, sizeof error->reason, "%s", "the file is not open");
}

}  // namespace

os_handle file_create(const char *path, file_error *error)
{
    win32_file *slot = nullptr;
    for (win32_file &f : files)
        if (f.handle == INVALID_HANDLE_VALUE) {
            slot = &f;
            break;
        }
    if (slot == nullptr) {
        fail(error, ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    // Readers may look at the log while it grows; nobody may delete it.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // A folder of that name is refused as "access denied" or as taken:
        // say what it is.
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error->exists = false;
            snprintf(error->reason, sizeof error->reason, "%s", "Is a directory");
            return nullptr;
        }
        fail(error, code);
        return nullptr;
    }
    slot->handle = h;
    return slot;
}

bool file_write(os_handle file, const void *data, size_t size, file_error *error)
{
    win32_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(f->handle, at, chunk, &written, nullptr)) {
            fail(error, GetLastError());
            return false;
        }
        if (written == 0) {
            fail(error, ERROR_DISK_FULL);
            return false;
        }
        at += written;
        size -= written;
    }
    return true;
}

bool file_sync(os_handle file, file_error *error)
{
    win32_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    if (!FlushFileBuffers(f->handle)) {
        fail(error, GetLastError());
        return false;
    }
    return true;
}

bool file_close(os_handle file, file_error *error)
{
    win32_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    HANDLE h = f->handle;
    f->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) {
        fail(error, GetLastError());
        return false;
    }
    return true;
}

// The console's Ctrl-C ends the run through its own way out, which closes
// the files: nothing to keep here.
void file_write_at_signal(os_handle, const char *, const volatile size_t *) {}

bool file_remove(const char *path) { return DeleteFileA(path) != 0; }
