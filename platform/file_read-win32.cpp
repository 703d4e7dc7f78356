// Files read back on Windows: a device's name is never opened; what is
// opened is a file on a disk (GetFileType) or, where a pipe may be read,
// a pipe.
#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/file.h"
#include "platform/file_read-win32.h"
#include "platform/win32.h"

// A name Windows takes for a device in any folder and with any extension
// (NUL, CON, COM1, ...), or a path in the device namespace (\\.\COM12).
bool file_names_device(const char *path)
{
    if (strncmp(path, "\\\\.\\", 4) == 0 || strncmp(path, "\\\\?\\GLOBALROOT", 14) == 0)
        return true;
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            base = p + 1;
    char stem[8];
    size_t n = 0;
    while (base[n] != '\0' && base[n] != '.' && base[n] != ' ' && n + 1 < sizeof stem) {
        stem[n] = static_cast<char>(toupper(static_cast<unsigned char>(base[n])));
        ++n;
    }
    stem[n] = '\0';
    if (base[n] != '\0' && base[n] != '.' && base[n] != ' ')
        return false;
    for (const char *name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (strcmp(stem, name) == 0)
            return true;
    return n == 4 && (strncmp(stem, "COM", 3) == 0 || strncmp(stem, "LPT", 3) == 0) && stem[3] >= '1' && stem[3] <= '9';
}

namespace {

bool refuse(file_error *error, const char *reason)
{
    error->exists = false;
    snprintf(error->reason, sizeof error->reason, "%s", reason);
    return false;
}

// The system's reason, as the other file calls word the common ones.
void fail(file_error *error, DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: refuse(error, "No such file or directory"); return;
    case ERROR_ACCESS_DENIED: refuse(error, "Permission denied"); return;
    case ERROR_SHARING_VIOLATION: refuse(error, "The file is in use by another program"); return;
    default: break;
    }
    char reason[64];
    snprintf(reason, sizeof reason, "Windows error %lu", static_cast<unsigned long>(code));
    refuse(error, reason);
}

}  // namespace

FILE *file_open_to_read(const char *path, bool pipe_too, uint64_t max_bytes, file_reading *found, file_error *error)
{
    *found = file_reading{};
    error->exists = false;
    error->reason[0] = '\0';
    if (file_names_device(path)) {
        refuse(error, "it is a device, not a file");
        return nullptr;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refuse(error, "it is a folder");
        return nullptr;
    }
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail(error, GetLastError());
        return nullptr;
    }
    const DWORD type = GetFileType(h);
    LARGE_INTEGER size{};
    bool fits = true;
    if (type == FILE_TYPE_DISK && GetFileSizeEx(h, &size))
        fits = max_bytes == 0 || static_cast<uint64_t>(size.QuadPart) <= max_bytes;
    if (type != FILE_TYPE_DISK && !(pipe_too && type == FILE_TYPE_PIPE)) {
        refuse(error, type == FILE_TYPE_PIPE ? FILE_NAMED_PIPE : "it is a device, not a file");
        CloseHandle(h);
        return nullptr;
    }
    if (!fits) {
        char reason[64];
        snprintf(reason, sizeof reason, "too large: more than %llu MB",
                 static_cast<unsigned long long>(max_bytes / 1000000));
        refuse(error, reason);
        CloseHandle(h);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        refuse(error, "Too many open files");
        CloseHandle(h);
        return nullptr;
    }
    FILE *file = _fdopen(fd, "rb");
    if (file == nullptr) {
        refuse(error, "Too many open files");
        _close(fd);
        return nullptr;
    }
    found->regular = type == FILE_TYPE_DISK;
    found->size = found->regular ? static_cast<uint64_t>(size.QuadPart) : 0;
    return file;
}
