// Files on POSIX: open(2) with O_CREAT | O_EXCL, write(2) until all is
// written, fsync(2); the reasons from strerror. Folders are read with
// getdents64(2) into a buffer of their own on Linux, with readdir(3)
// elsewhere.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/error_text-posix.h"
#include "platform/file.h"
#include "platform/way_out-posix.h"

namespace {

struct posix_file {
    int fd;  // -1: the slot is free
    // What an ending signal's handler writes to the file: *kept bytes at
    // keep (file_write_at_signal); keep null: nothing.
    const char *volatile keep;
    volatile size_t *kept;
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

// A symbolic link whose file is not there.
bool is_dangling_link(const char *path)
{
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && stat(path, &st) != 0 && errno == ENOENT;
}

void fail_bad_handle(file_error *error)
{
    error->exists = false;
    snprintf(error->reason, sizeof error->reason, "%s", "the file is not open");
}

// Writes all `size` bytes, or up to the failure: 0, or the errno of it
// (ENOSPC for a write that took nothing). *done: the bytes written. Only
// calls that are safe in a signal handler.
int write_all(int fd, const char *at, size_t size, size_t *done)
{
    *done = 0;
    while (*done < size) {
        const ssize_t n = write(fd, at + *done, size - *done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        *done += static_cast<size_t>(n);
    }
    return 0;
}

// After a write of lines from offset `from` that took only `done` bytes of
// `lines`: the file cut back to the end of the last whole line it took.
// Safe in a signal handler.
void cut_to_whole_line(int fd, off_t from, const char *lines, size_t done)
{
    if (from < 0)
        return;
    size_t whole = done;
    while (whole > 0 && lines[whole - 1] != '\n')
        --whole;
    if (whole != done && ftruncate(fd, from + static_cast<off_t>(whole)) == 0)
        (void)lseek(fd, from + static_cast<off_t>(whole), SEEK_SET);
}

// The kept bytes of one file written, and the holder emptied. Safe in a
// signal handler. 0 or the errno of the failure.
int write_kept(posix_file *f)
{
    const char *at = f->keep;
    const size_t size = *f->kept;
    const off_t from = lseek(f->fd, 0, SEEK_CUR);
    size_t done = 0;
    const int code = write_all(f->fd, at, size, &done);
    if (code != 0)
        cut_to_whole_line(f->fd, from, at, done);
    *f->kept = 0;
    return code;
}

}  // namespace

void file_write_at_signal(os_handle file, const char *buffer, volatile size_t *held)
{
    posix_file *f = open_file(file);
    if (f == nullptr)
        return;
    f->keep = nullptr;
    f->kept = held;
    f->keep = held != nullptr ? buffer : nullptr;
}

bool file_write_kept(os_handle file, file_error *error)
{
    posix_file *f = open_file(file);
    if (f == nullptr || f->keep == nullptr) {
        fail_bad_handle(error);
        return false;
    }
    // A signal that comes while the bytes go out is handled once they are
    // marked written: the handler never writes them a second time. Only
    // the signals of a fault of our own stay open.
    sigset_t held{};
    sigfillset(&held);
    for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&held, own);
    sigset_t before{};
    sigprocmask(SIG_BLOCK, &held, &before);
    const int code = write_kept(f);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (code != 0) {
        fail(error, code);
        return false;
    }
    return true;
}

void file_give_back_at_signal()
{
    for (posix_file &f : files) {
        if (f.keep == nullptr || f.fd < 0)
            continue;
        (void)write_kept(&f);
        f.keep = nullptr;
    }
}

os_handle file_create(const char *path, file_error *error)
{
    posix_file *slot = nullptr;
    for (posix_file &f : files)
        if (f.fd < 0) {
            slot = &f;
            break;
        }
    if (slot == nullptr) {
        fail(error, EMFILE);
        return nullptr;
    }
    int fd = -1;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int code = errno;
        // A folder of that name is taken too, and so is a link that leads
        // nowhere, but saying what it is helps more.
        struct stat st {};
        if (code == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
            code = EISDIR;
        if (code == EEXIST && is_dangling_link(path)) {
            error->exists = false;
            snprintf(error->reason, sizeof error->reason, "%s", FILE_DANGLING_LINK);
            return nullptr;
        }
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
    size_t done = 0;
    const int code = write_all(f->fd, static_cast<const char *>(data), size, &done);
    if (code != 0) {
        fail(error, code);
        return false;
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
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (realpath(path, resolved) == nullptr) {
            const int code = errno;
            if (code == ENOENT && is_dangling_link(path)) {
                error->exists = false;
                snprintf(error->reason, sizeof error->reason, "%s", FILE_DANGLING_LINK);
            } else {
                fail(error, code);
            }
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
    // The old file's permissions go with its name: a page the user made
    // private stays so.
    struct stat old {};
    if (stat(to, &old) == 0 && S_ISREG(old.st_mode) && chmod(from, old.st_mode & 07777) != 0) {
        fail(error, errno);
        return false;
    }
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

void file_fill_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open hands out the lowest free number: this one. Opened the other
        // way, it refuses what the closed stream refused (EBADF): a help
        // written to a closed standard output still fails as it did.
        int null_fd = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

namespace {

// The folder part of a path: "." for a name without one, "/" for a file
// at the root.
bool folder_part(const char *path, char *to, size_t size)
{
    const char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return snprintf(to, size, ".") > 0;
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= size)
        return false;
    memcpy(to, path, length);
    to[length] = '\0';
    return true;
}

}  // namespace

bool file_sync_folder_of(const char *path, file_error *error)
{
    char folder[PATH_MAX];
    if (!folder_part(path, folder, sizeof folder)) {
        fail(error, ENAMETOOLONG);
        return false;
    }
    int fd = -1;
    do
        fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(error, errno);
        return false;
    }
    int result = 0;
    do
        result = fsync(fd);
    while (result != 0 && errno == EINTR);
    const int code = errno;
    close(fd);
    // A file system that cannot sync a folder (some network ones) keeps
    // nothing back to lose by it.
    if (result != 0 && code != EINVAL) {
        fail(error, code);
        return false;
    }
    return true;
}

bool file_make_folder(const char *path, file_error *error)
{
    if (mkdir(path, 0777) == 0)
        return true;
    int code = errno;
    struct stat st {};
    if (code == EEXIST) {
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        code = ENOTDIR;
    }
    fail(error, code);
    return false;
}

bool file_size_of(const char *path, uint64_t *size, file_error *error)
{
    struct stat st {};
    if (stat(path, &st) != 0) {
        fail(error, errno);
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool file_space_of(const char *path, file_space *space, file_error *error)
{
    struct statvfs fs {};
    int result = 0;
    do
        result = statvfs(path, &fs);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        fail(error, errno);
        return false;
    }
    const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    space->free_bytes = static_cast<uint64_t>(fs.f_bavail) * unit;
    space->total_bytes = static_cast<uint64_t>(fs.f_blocks) * unit;
    return true;
}

namespace {

struct posix_folder {
    bool open;
#ifdef __linux__
    int fd;
    // What the last getdents64 gave: `filled` bytes, read up to `at`.
    alignas(8) char entries[4096];
    size_t filled;
    size_t at;
#else
    DIR *dir;
#endif
};

posix_folder folders[FOLDERS_OPEN];

posix_folder *open_folder(os_handle folder)
{
    for (posix_folder &f : folders)
        if (folder == &f && f.open)
            return &f;
    return nullptr;
}

bool is_dot_or_dot_dot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The entry's name, when it is one to hand out, into name.
bool take_name(const char *entry, char *name)
{
    const size_t length = strnlen(entry, FOLDER_NAME_SIZE);
    if (length >= FOLDER_NAME_SIZE || is_dot_or_dot_dot(entry))
        return false;
    memcpy(name, entry, length + 1);
    return true;
}

#ifdef __linux__
// The kernel's record of one entry (linux_dirent64).
struct entry_head {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
};
constexpr size_t ENTRY_NAME_AT = offsetof(entry_head, type) + 1;
#endif

}  // namespace

os_handle file_folder_open(const char *path, file_error *error)
{
    posix_folder *slot = nullptr;
    for (posix_folder &f : folders)
        if (!f.open) {
            slot = &f;
            break;
        }
    if (slot == nullptr) {
        fail(error, EMFILE);
        return nullptr;
    }
#ifdef __linux__
    int fd = -1;
    do
        fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(error, errno);
        return nullptr;
    }
    slot->fd = fd;
    slot->filled = 0;
    slot->at = 0;
#else
    slot->dir = opendir(path);
    if (slot->dir == nullptr) {
        fail(error, errno);
        return nullptr;
    }
#endif
    slot->open = true;
    return slot;
}

bool file_folder_next(os_handle folder, char *name, file_error *error)
{
    error->exists = false;
    error->reason[0] = '\0';
    posix_folder *f = open_folder(folder);
    if (f == nullptr) {
        fail_bad_handle(error);
        return false;
    }
#ifdef __linux__
    for (;;) {
        if (f->at >= f->filled) {
            long n = 0;
            do
                n = syscall(SYS_getdents64, f->fd, f->entries, sizeof f->entries);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                fail(error, errno);
                return false;
            }
            if (n == 0)
                return false;
            f->filled = static_cast<size_t>(n);
            f->at = 0;
        }
        entry_head head{};
        memcpy(&head, f->entries + f->at, sizeof head);
        const char *entry = f->entries + f->at + ENTRY_NAME_AT;
        if (head.length == 0)
            return false;  // never from a sound kernel: no endless loop on it
        f->at += head.length;
        if (take_name(entry, name))
            return true;
    }
#else
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(f->dir);
        if (entry == nullptr) {
            if (errno != 0)
                fail(error, errno);
            return false;
        }
        if (take_name(entry->d_name, name))
            return true;
    }
#endif
}

void file_folder_close(os_handle folder)
{
    posix_folder *f = open_folder(folder);
    if (f == nullptr)
        return;
    f->open = false;
#ifdef __linux__
    close(f->fd);
#else
    closedir(f->dir);
#endif
}
