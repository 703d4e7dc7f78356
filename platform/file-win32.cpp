// Files on Windows: CreateFileA with CREATE_NEW, WriteFile until all is
// written, FlushFileBuffers. The reasons of the common failures read as on
// the other systems; the rest are the system's own message.
#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/file.h"
#include "platform/file_read-win32.h"
#include "platform/win32.h"

namespace {

struct win32_file {
    HANDLE handle;  // INVALID_HANDLE_VALUE: the slot is free
    // What Ctrl-C and the like write to the file before the process ends:
    // *kept bytes at keep (file_write_at_signal); keep null: nothing.
    const char *volatile keep;
    volatile size_t *kept;
};

win32_file files[FILES_OPEN] = {{INVALID_HANDLE_VALUE, nullptr, nullptr},
                                {INVALID_HANDLE_VALUE, nullptr, nullptr},
                                {INVALID_HANDLE_VALUE, nullptr, nullptr},
                                {INVALID_HANDLE_VALUE, nullptr, nullptr}};
bool console_events_caught;
// Held while kept bytes are written and marked written: the handler's
// thread waits for it, so it never writes them a second time.
SRWLOCK kept_lock = SRWLOCK_INIT;
static_assert(FILES_OPEN == 4, "one initialiser a slot");

// Compares addresses without following the pointer given, so null or a foreign pointer simply
// finds nothing.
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

// Sets both fields on every path, so the caller need not clear error first. A code in the table
// gets its fixed text; another gets the system's message, or its number if there is none.
void fail(file_error *error, DWORD code)
{
    error->exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    for (const known_reason &r : KNOWN_REASONS)
        if (r.code == code) {
            snprintf(error->reason, sizeof error->reason, "%s", r.text);
            return;
        }
    char text[sizeof error->reason];
    // IGNORE_INSERTS is needed because no arguments are passed for placeholders in the message.
    // The result is 0 when there is no message or it does not fit.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    // One line, without the message's full stop and line end.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    for (DWORD i = 0; i < n; ++i)
        if (text[i] == '\r' || text[i] == '\n')
            text[i] = ' ';
    // Trimming only lowered n and left the text as it was, hence the length given to %.*s.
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
    // The slot is found before the file is created, so a full table leaves no empty file on the
    // disk.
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
        // Saved at once, since the attribute lookup below may overwrite it.
        DWORD code = GetLastError();
        // A folder of that name is refused as "access denied" or as taken:
        // say what it is.
        DWORD attributes = GetFileAttributesA(path);
        // INVALID_FILE_ATTRIBUTES has all bits set and would pass the folder test, so it is ruled
        // out first.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error->exists = false;
            snprintf(error->reason, sizeof error->reason, "%s", "Is a directory");
            return nullptr;
        }
        fail(error, code);
        return nullptr;
    }
    slot->keep = nullptr;
    // Stored last, as this is what marks the slot as taken.
    slot->handle = h;
    return slot;
}

namespace {

// Writes all `size` bytes, or up to the failure: 0, or the system's code
// of it. *done: the bytes written.
DWORD write_all(HANDLE h, const char *at, size_t size, size_t *done)
{
    *done = 0;
    while (*done < size) {
        const size_t left = size - *done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, at + *done, chunk, &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_DISK_FULL;
        *done += written;
    }
    return 0;
}

// The kept bytes of one file written, and the holder emptied; a write that
// failed partway is cut back to the last whole line it took. 0 or the
// system's code of the failure.
DWORD write_kept(win32_file *f)
{
    const char *at = f->keep;
    const size_t size = *f->kept;
    LARGE_INTEGER from{};
    const bool placed = SetFilePointerEx(f->handle, LARGE_INTEGER{}, &from, FILE_CURRENT) != 0;
    size_t done = 0;
    const DWORD code = write_all(f->handle, at, size, &done);
    if (code != 0 && placed) {
        size_t whole = done;
        while (whole > 0 && at[whole - 1] != '\n')
            --whole;
        LARGE_INTEGER end{};
        end.QuadPart = from.QuadPart + static_cast<LONGLONG>(whole);
        if (whole != done && SetFilePointerEx(f->handle, end, nullptr, FILE_BEGIN))
            SetEndOfFile(f->handle);
    }
    *f->kept = 0;
    return code;
}

}  // namespace

bool file_write(os_handle file, const void *data, size_t size, file_error *error)
{
    win32_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    size_t done = 0;
    const DWORD code = write_all(f->handle, static_cast<const char *>(data), size, &done);
    if (code != 0) {
        fail(error, code);
        return false;
    }
    return true;
}

bool file_write_kept(os_handle file, file_error *error)
{
    win32_file *f = open_file(file);
    if (f == nullptr || f->keep == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    AcquireSRWLockExclusive(&kept_lock);
    const DWORD code = write_kept(f);
    ReleaseSRWLockExclusive(&kept_lock);
    if (code != 0) {
        fail(error, code);
        return false;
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
    // Covers what the system holds; text still in the buffer of a file_stream must be flushed by
    // its writer first.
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
    // Forgotten before the handle goes, so that the console handler is not left with a buffer for
    // a closed file.
    f->keep = nullptr;
    HANDLE h = f->handle;
    // The slot is freed before CloseHandle is tried, so it can be used again even when the close
    // fails.
    f->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) {
        fail(error, GetLastError());
        return false;
    }
    return true;
}

namespace {

// Ctrl-C, Ctrl-Break and a closed console window end the process from a
// thread of their own; what the holders keep is written before it goes.
BOOL WINAPI write_kept_on_console_event(DWORD)
{
    // Once a write of the kept bytes under way is done: they are marked
    // written then, and not written again here.
    AcquireSRWLockExclusive(&kept_lock);
    for (win32_file &f : files) {
        if (f.keep == nullptr || f.handle == INVALID_HANDLE_VALUE)
            continue;
        (void)write_kept(&f);
        f.keep = nullptr;
    }
    ReleaseSRWLockExclusive(&kept_lock);
    return FALSE;  // the next handler, and at last the system, end the process
}

}  // namespace

void file_write_at_signal(os_handle file, const char *buffer, volatile size_t *held)
{
    win32_file *f = open_file(file);
    if (f == nullptr)
        return;
    f->keep = nullptr;
    f->kept = held;
    f->keep = held != nullptr ? buffer : nullptr;
    if (f->keep != nullptr && !console_events_caught)
        console_events_caught = SetConsoleCtrlHandler(write_kept_on_console_event, TRUE) != 0;
}

// Fails while the file is open through file_create, whose handle does not share deletion.
bool file_remove(const char *path) { return DeleteFileA(path) != 0; }

file_kind file_kind_of(const char *path, file_error *error)
{
    if (file_names_device(path))
        return FILE_KIND_DEVICE;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return FILE_KIND_NONE;
        fail(error, code);
        return FILE_KIND_UNKNOWN;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FILE_KIND_FOLDER : FILE_KIND_REGULAR;
}

bool file_final_path(const char *path, char *to, size_t size, file_error *error)
{
    // snprintf returns the length it needed without the null, so a path of 8 characters does not
    // fit in 8. The cast makes a negative result huge, and so a failure too.
    if (static_cast<size_t>(snprintf(to, size, "%s", path)) >= size) {
        fail(error, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

bool file_replace(const char *from, const char *to, file_error *error)
{
    // The old file's attributes go with its name (a read-only one is
    // refused by the move, and stays).
    const DWORD old = GetFileAttributesA(to);
    constexpr DWORD HANDED_ON = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) == 0 && (old & HANDED_ON) != 0)
        SetFileAttributesA(from, (old & HANDED_ON) | FILE_ATTRIBUTE_ARCHIVE);
    if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail(error, GetLastError());
        return false;
    }
    return true;
}

FILE *file_stream(os_handle file, file_error *error)
{
    win32_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return nullptr;
    }
    // The stream gets a handle of its own: fclose closes the copy, and the slot's handle stays
    // good for file_sync and file_close.
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), f->handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        fail(error, GetLastError());
        return nullptr;
    }
    // From here the descriptor owns the copy, so the later failure closes fd alone. Binary mode
    // keeps \n from being written as \r\n.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        fail(error, ERROR_TOO_MANY_OPEN_FILES);
        CloseHandle(copy);
        return nullptr;
    }
    FILE *stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        fail(error, ERROR_TOO_MANY_OPEN_FILES);
        _close(fd);
    }
    return stream;
}

void file_fill_standard_streams()
{
    // Files here are handles, never the C runtime's descriptors 0 to 2.
}

bool file_sync_folder_of(const char *path, file_error *error)
{
    (void)path;
    error->exists = false;
    snprintf(error->reason, sizeof error->reason, "%s", "not supported on this system");
    return false;
}

bool file_make_folder(const char *path, file_error *error)
{
    if (CreateDirectoryA(path, nullptr))
        return true;
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesA(path);
    if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return true;
    if (code == ERROR_ALREADY_EXISTS) {
        error->exists = false;
        snprintf(error->reason, sizeof error->reason, "%s", "Not a directory");
        return false;
    }
    fail(error, code);
    return false;
}

bool file_size_of(const char *path, uint64_t *size, file_error *error)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        fail(error, GetLastError());
        return false;
    }
    *size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool file_space_of(const char *path, file_space *space, file_error *error)
{
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExA(path, &available, &total, nullptr)) {
        fail(error, GetLastError());
        return false;
    }
    space->free_bytes = available.QuadPart;
    space->total_bytes = total.QuadPart;
    return true;
}

namespace {

struct win32_folder {
    HANDLE find;  // INVALID_HANDLE_VALUE: the slot is free
    // FindFirstFile hands over the first entry with the handle: it waits here.
    WIN32_FIND_DATAA first;
    bool first_waiting;
    bool empty;  // the folder has no entry at all
};

win32_folder folders[FOLDERS_OPEN] = {{INVALID_HANDLE_VALUE, {}, false, false},
                                      {INVALID_HANDLE_VALUE, {}, false, false}};
static_assert(FOLDERS_OPEN == 2, "one initialiser a slot");

win32_folder *open_folder(os_handle folder)
{
    for (win32_folder &f : folders)
        if (folder == &f && (f.find != INVALID_HANDLE_VALUE || f.empty))
            return &f;
    return nullptr;
}

bool take_name(const char *entry, char *name)
{
    const size_t length = strnlen(entry, FOLDER_NAME_SIZE);
    if (length >= FOLDER_NAME_SIZE || strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0)
        return false;
    memcpy(name, entry, length + 1);
    return true;
}

}  // namespace

os_handle file_folder_open(const char *path, file_error *error)
{
    win32_folder *slot = nullptr;
    for (win32_folder &f : folders)
        if (f.find == INVALID_HANDLE_VALUE && !f.empty) {
            slot = &f;
            break;
        }
    if (slot == nullptr) {
        fail(error, ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    char pattern[MAX_PATH + 4];
    if (static_cast<size_t>(snprintf(pattern, sizeof pattern, "%s\\*", path)) >= sizeof pattern) {
        fail(error, ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    slot->find = FindFirstFileA(pattern, &slot->first);
    if (slot->find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) {
            fail(error, code);
            return nullptr;
        }
        slot->empty = true;
    }
    slot->first_waiting = !slot->empty;
    return slot;
}

bool file_folder_next(os_handle folder, char *name, file_error *error)
{
    error->exists = false;
    error->reason[0] = '\0';
    win32_folder *f = open_folder(folder);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    if (f->empty)
        return false;
    for (;;) {
        if (f->first_waiting) {
            f->first_waiting = false;
            if (take_name(f->first.cFileName, name))
                return true;
            continue;
        }
        WIN32_FIND_DATAA data{};
        if (!FindNextFileA(f->find, &data)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES)
                fail(error, code);
            return false;
        }
        if (take_name(data.cFileName, name))
            return true;
    }
}

void file_folder_close(os_handle folder)
{
    win32_folder *f = open_folder(folder);
    if (f == nullptr)
        return;
    if (f->find != INVALID_HANDLE_VALUE)
        FindClose(f->find);
    f->find = INVALID_HANDLE_VALUE;
    f->empty = false;
}
