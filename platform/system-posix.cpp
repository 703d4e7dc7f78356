// The system's answers on POSIX: files, links and directories read under a
// root, "/" unless a test sets a folder of its own.
#include "platform/system-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace {
// Answers questions about paths with POSIX calls, after full_path has put each path under the root
// kept here. An empty root means the system's own tree, and root_length must change together with
// root, because system_resolve uses it to cut the prefix off again. Failure is false or -1. Text
// too long for the caller's buffer is cut, while a listing leaves out whole names. The root is
// shared by all calls, so it has to be set before the paths under it are asked for.
char root[PATH_MAX] = "";
size_t root_length;

// The path as the system sees it, under the root.
bool full_path(const char *path, char *full, size_t size)
{
    // A relative path would run into the root's last name: "dev" under "/tmp/x" would become
    // "/tmp/xdev".
    if (path == nullptr || path[0] != '/')
        return false;
    int n = snprintf(full, size, "%s%s", root, path);
    // snprintf returns the length the whole text needs without its NUL, so n equal to size already
    // means a cut path.
    return n > 0 && static_cast<size_t>(n) < size;
}

// Cuts without telling the caller: "/dev/ttyUSB0" into 5 bytes gives "/dev".
void copy_text(const char *text, char *out, size_t size)
{
    // With size 0, size - 1 would wrap round to a huge length, and there is no room for the NUL
    // either.
    if (size == 0)
        return;
    size_t n = strlen(text);
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

// qsort hands over pointers to the elements, which are pointers themselves, hence the extra step.
// strcmp keeps the order independent of the locale.
int compare_names(const void *a, const void *b)
{
    return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}
}  // namespace

// The folder has to be absolute and free of links itself: system_resolve compares its text with
// the start of what realpath returns.
void system_set_root(const char *folder)
{
    copy_text(folder != nullptr ? folder : "", root, sizeof root);
    root_length = strlen(root);
    // "/" and "/x/" read as "" and "/x": paths bring their own slash.
    while (root_length > 0 && root[root_length - 1] == '/')
        root[--root_length] = '\0';
}

int system_kind() { return SYSTEM_FILE_TREE; }

bool system_stat(const char *path, system_node *node)
{
    char full[PATH_MAX];
    struct stat info {};
    // stat follows links, so a link answers for what it leads to and a dangling one is not found.
    // On failure node is left as it was.
    if (!full_path(path, full, sizeof full) || stat(full, &info) != 0)
        return false;
    system_node n{};
    if (S_ISCHR(info.st_mode))
        n.kind = NODE_CHAR_DEVICE;
    else if (S_ISDIR(info.st_mode))
        n.kind = NODE_DIRECTORY;
    else if (S_ISREG(info.st_mode))
        n.kind = NODE_FILE;
    else
        n.kind = NODE_OTHER;
    // st_rdev is the device a node stands for, st_dev further down the file system the entry lies
    // on.
    n.device_major = major(info.st_rdev);
    n.device_minor = minor(info.st_rdev);
    n.owner = info.st_uid;
    n.group = info.st_gid;
    // Keeps the permission bits alone: 0100644, a regular file, becomes 0644.
    n.mode = static_cast<uint32_t>(info.st_mode) & 0777u;
    n.file_system_major = major(info.st_dev);
    n.file_system_minor = minor(info.st_dev);
    n.inode = info.st_ino;
    *node = n;
    return true;
}

bool system_read_link(const char *path, char *target, size_t size)
{
    char full[PATH_MAX];
    char link[PATH_MAX];
    if (!full_path(path, full, sizeof full))
        return false;
    // readlink writes no NUL, so one byte is held back for it. It fails on anything that is not a
    // link.
    ssize_t n = readlink(full, link, sizeof link - 1);
    if (n < 0)
        return false;
    link[n] = '\0';
    copy_text(link, target, size);
    return true;
}

bool system_resolve(const char *path, char *resolved, size_t size)
{
    char full[PATH_MAX];
    char real[PATH_MAX];
    // realpath follows every link and needs the target to exist. The test after it also looks at
    // the character behind the prefix: with root "/tmp/x", "/tmp/xy" is outside.
    if (!full_path(path, full, sizeof full) || realpath(full, real) == nullptr)
        return false;
    // Outside the root (an absolute link in a test's tree) is no answer.
    if (strncmp(real, root, root_length) != 0 || (real[root_length] != '/' && real[root_length] != '\0'))
        return false;
    // The root folder itself leaves nothing behind the prefix and is "/": under "/tmp/x",
    // "/tmp/x/dev" becomes "/dev" and "/tmp/x" becomes "/".
    copy_text(real[root_length] == '\0' ? "/" : real + root_length, resolved, size);
    return true;
}

bool system_read_file(const char *path, char *text, size_t size)
{
    char full[PATH_MAX];
    if (size == 0 || !full_path(path, full, sizeof full))
        return false;
    // Non-blocking: a device node named by mistake must not hold the check.
    int fd = open(full, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file checked is the file read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    size_t used = 0;
    // A read may bring less than asked for, so it repeats until the end of the file or until only
    // the NUL's byte is left.
    while (used + 1 < size) {
        ssize_t n = read(fd, text + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // An error after some bytes keeps them and counts as success; only an error before the
            // first byte fails.
            if (n < 0 && used == 0) {
                close(fd);
                return false;
            }
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fd);
    text[used] = '\0';
    return true;
}

int system_list(const char *path, char *names, size_t size)
{
    char full[PATH_MAX];
    if (!full_path(path, full, sizeof full))
        return -1;
    DIR *dir = opendir(full);
    if (dir == nullptr)
        return -1;
    // Taken in as they come, then sorted; a directory of more entries than
    // fit loses some, which the callers take as "not found".
    constexpr size_t MAX_NAMES = 8192;
    // Static keeps the 128 KiB pool and the 8192 pointers off the stack. Each call overwrites
    // both, so two calls must not overlap.
    static char pool[128 * 1024];
    static const char *order[MAX_NAMES];
    size_t count = 0;
    size_t pooled = 0;
    while (dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        size_t length = strlen(entry->d_name) + 1;
        if (count == MAX_NAMES || pooled + length > sizeof pool)
            break;
        memcpy(pool + pooled, entry->d_name, length);
        order[count++] = pool + pooled;
        pooled += length;
    }
    closedir(dir);
    qsort(order, count, sizeof order[0], compare_names);
    size_t used = 0;
    int listed = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t length = strlen(order[i]) + 1;
        // Stops at the first name that does not fit, even if a later one would, so the result is
        // an unbroken start of the sorted list.
        if (used + length > size)
            break;
        memcpy(names + used, order[i], length);
        used += length;
        ++listed;
    }
    return listed;
}

int system_com_ports(char *, size_t) { return -1; }

bool system_com_latency_timer(const char *, uint32_t *) { return false; }
bool system_com_port_problem(const char *, uint32_t *) { return false; }

bool system_output_in_colour()
{
    const char *term = getenv("TERM");
    // Output sent to a file or pipe is no terminal and stays plain.
    return isatty(STDOUT_FILENO) && term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
}
