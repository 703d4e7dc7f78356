// Files read back on POSIX: what the path names is looked at (stat) before
// it is opened, a regular file is opened with O_NONBLOCK and looked at again
// (fstat), so that a pipe put in its place meanwhile never holds the open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/error_text-posix.h"
#include "platform/file.h"

namespace {

bool refuse(file_error *error, const char *reason)
{
    error->exists = false;
    snprintf(error->reason, sizeof error->reason, "%s", reason);
    return false;
}

// Whether what st says may be read: a regular file within max_bytes, or
// with pipe_too a pipe. Says why not.
bool may_read(const struct stat &st, bool pipe_too, uint64_t max_bytes, file_error *error)
{
    if (S_ISREG(st.st_mode)) {
        if (max_bytes == 0 || static_cast<uint64_t>(st.st_size) <= max_bytes)
            return true;
        char reason[64];
        snprintf(reason, sizeof reason, "too large: more than %llu MB",
                 static_cast<unsigned long long>(max_bytes / 1000000));
        return refuse(error, reason);
    }
    if (S_ISFIFO(st.st_mode))
        return pipe_too || refuse(error, FILE_NAMED_PIPE);
    if (S_ISDIR(st.st_mode))
        return refuse(error, "it is a folder");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return refuse(error, "it is a device, not a file");
    return refuse(error, "it is not a file");
}

}  // namespace

FILE *file_open_to_read(const char *path, bool pipe_too, uint64_t max_bytes, file_reading *found, file_error *error)
{
    *found = file_reading{};
    error->exists = false;
    error->reason[0] = '\0';
    struct stat st {};
    if (stat(path, &st) != 0) {
        const int code = errno;
        struct stat link {};
        if (code == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
            refuse(error, FILE_DANGLING_LINK);
        else
            error_text(code, error->reason, sizeof error->reason);
        error->exists = false;
        return nullptr;
    }
    if (!may_read(st, pipe_too, max_bytes, error))
        return nullptr;
    // A pipe is opened as it was asked for: it waits for its writer. On a
    // regular file O_NONBLOCK changes nothing of the reads.
    const int nonblocking = S_ISREG(st.st_mode) ? O_NONBLOCK : 0;
    int fd = -1;
    do
        fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | nonblocking);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error->exists = false;
        error_text(errno, error->reason, sizeof error->reason);
        return nullptr;
    }
    // What was opened is what was looked at, or is refused as it is now.
    if (fstat(fd, &st) != 0 || !may_read(st, pipe_too && nonblocking == 0, max_bytes, error)) {
        if (error->reason[0] == '\0')
            error_text(errno, error->reason, sizeof error->reason);
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        error->exists = false;
        error_text(errno, error->reason, sizeof error->reason);
        close(fd);
        return nullptr;
    }
    found->regular = S_ISREG(st.st_mode);
    found->size = found->regular ? static_cast<uint64_t>(st.st_size) : 0;
    return file;
}
