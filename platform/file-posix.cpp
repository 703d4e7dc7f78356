// Files on POSIX: open(2) with O_CREAT | O_EXCL, write(2) until all is
// written, fsync(2); the reasons from strerror.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/error_text-posix.h"
#include "platform/file.h"
#include "platform/way_out-posix.h"

namespace {

// Serves files from a small fixed table in which an entry's address is the handle and its
// descriptor tells whether it is in use. file_create claims an entry, the other handle calls look
// it up again, and file_close frees it. An entry may also name a buffer that
// file_give_back_at_signal writes out when a signal ends the program. The table is thus shared
// with a signal handler, which is why the order of stores to an entry matters.
struct posix_file {
    int fd;  // -1: the slot is free
    // What an ending signal's handler writes to the file: *kept bytes at
    // keep (file_write_at_signal); keep null: nothing.
    const char *volatile keep;
    const volatile size_t *kept;
};

// Each entry needs its -1 written out: one left to zero would hold descriptor 0, which counts as
// open.
posix_file files[FILES_OPEN] = {
    {-1, nullptr, nullptr}, {-1, nullptr, nullptr}, {-1, nullptr, nullptr}, {-1, nullptr, nullptr}};
static_assert(FILES_OPEN == 4, "one initialiser a slot");

posix_file *open_file(os_handle file)
{
    for (posix_file &f : files)
        if (file == &f && f.fd >= 0)
            return &f;
    return nullptr;
}

void fail(file_error *error, int code)
{
    error->exists = code == EEXIST;
    error_text(code, error->reason, sizeof error->reason);
}

void fail_bad_handle(file_error *error)
{
    error->exists = false;
    snprintf(error->reason, sizeof error->reason, "%s", "the file is not open");
}

}  // namespace

void file_write_at_signal(os_handle file, const char *buffer, const volatile size_t *held)
{
    posix_file *f = open_file(file);
    if (f == nullptr)
        return;
    // keep is what the handler tests, so it is cleared before kept changes and set again after it.
    f->keep = nullptr;
    f->kept = held;
    f->keep = held != nullptr ? buffer : nullptr;
}

// Keeps to write, which POSIX allows in a signal handler, and formats no message. Errors have
// nobody to go to, so a failed write just ends that file's turn.
void file_give_back_at_signal()
{
    for (posix_file &f : files) {
        const char *at = f.keep;
        if (at == nullptr || f.fd < 0)
            continue;
        // Cleared first, so a repeated call does not write the same bytes twice.
        f.keep = nullptr;
        size_t left = *f.kept;
        while (left > 0) {
            const ssize_t n = write(f.fd, at, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            // A write may take only part: of 100 bytes it may take 60, and the next round offers
            // the other 40.
            at += n;
            left -= static_cast<size_t>(n);
        }
    }
}

os_handle file_create(const char *path, file_error *error)
{
    posix_file *slot = nullptr;
    // The entry is found before the file is opened, so a full table fails without creating
    // anything.
    for (posix_file &f : files)
        if (f.fd < 0) {
            slot = &f;
            break;
        }
    if (slot == nullptr) {
        fail(error, EMFILE);
        return nullptr;
    }
    // O_EXCL makes the test for an existing name and the creation one step, so no other program
    // can slip a file in between. The umask narrows the 0666.
    int fd = -1;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Saved at once, because the stat below may change errno.
        int code = errno;
        // A folder of that name is taken too, but saying so helps more.
        struct stat st {};
        // As EISDIR the failure no longer sets exists, so a caller that tries another name when
        // one is taken sees a plain error here.
        if (code == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
            code = EISDIR;
        fail(error, code);
        return nullptr;
    }
    slot->keep = nullptr;
    slot->fd = fd;
    return slot;
}

bool file_write(os_handle file, const void *data, size_t size, file_error *error)
{
    posix_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    const char *at = static_cast<const char *>(data);
    // A size of 0 succeeds without a system call. On failure, the bytes written by earlier rounds
    // stay in the file.
    while (size > 0) {
        ssize_t n = write(f->fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(error, errno);
            return false;
        }
        // Trying again after 0 could loop for ever, so no progress is reported as a full disk.
        if (n == 0) {
            fail(error, ENOSPC);
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool file_sync(os_handle file, file_error *error)
{
    posix_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    int result = 0;
    do
        result = fsync(f->fd);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        fail(error, errno);
        return false;
    }
    return true;
}

bool file_close(os_handle file, file_error *error)
{
    posix_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    // Dropped before the descriptor goes, so the handler has nothing left to write to a number
    // that may soon be another file's.
    f->keep = nullptr;
    int fd = f->fd;
    // The entry is freed before close is called, so it can be used again even when close reports
    // an error.
    f->fd = -1;
    // Closed whatever close(2) says: after EINTR the descriptor is gone on
    // Linux, and trying again could close someone else's.
    if (close(fd) != 0) {
        fail(error, errno);
        return false;
    }
    return true;
}

bool file_remove(const char *path) { return unlink(path) == 0; }

file_kind file_kind_of(const char *path, file_error *error)
{
    struct stat st {};
    if (stat(path, &st) != 0) {
        // stat follows links, so a link whose target is missing also counts as no file. The error
        // is filled in only when the answer is FILE_KIND_UNKNOWN.
        if (errno == ENOENT)
            return FILE_KIND_NONE;
        fail(error, errno);
        return FILE_KIND_UNKNOWN;
    }
    if (S_ISREG(st.st_mode))
        return FILE_KIND_REGULAR;
    if (S_ISDIR(st.st_mode))
        return FILE_KIND_FOLDER;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return FILE_KIND_DEVICE;
    if (S_ISFIFO(st.st_mode))
        return FILE_KIND_FIFO;
    return FILE_KIND_OTHER;
}

bool file_final_path(const char *path, char *to, size_t size, file_error *error)
{
    struct stat st {};
    const char *final = path;
    char resolved[PATH_MAX];
    // Only a path that is itself a link is resolved; any other, a missing one included, is passed
    // on as given. A link to nothing fails in realpath.
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (realpath(path, resolved) == nullptr) {
            fail(error, errno);
            return false;
        }
        final = resolved;
    }
    if (static_cast<size_t>(snprintf(to, size, "%s", final)) >= size) {
        fail(error, ENAMETOOLONG);
        return false;
    }
    return true;
}

bool file_replace(const char *from, const char *to, file_error *error)
{
    // rename puts the new file in place of an existing one in a single step, but cannot cross file
    // systems.
    if (rename(from, to) != 0) {
        fail(error, errno);
        return false;
    }
    return true;
}

FILE *file_stream(os_handle file, file_error *error)
{
    posix_file *f = open_file(file);
    if (f == nullptr) {
        fail_bad_handle(error);
        return nullptr;
    }
    // The stream gets its own descriptor, so closing it leaves the handle open. Both share one
    // file position, and text still in the stream's buffer is not covered by file_sync until it is
    // flushed.
    int fd = fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        fail(error, errno);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        // The error is recorded before close can change errno. Without a stream to own it, the
        // duplicate must be closed here.
        fail(error, errno);
        close(fd);
    }
    return stream;
}
