// Heap allocation counter, loaded into the real corvane binary with
// LD_PRELOAD by bench/run. It counts every malloc, calloc, realloc and
// aligned allocation (operator new ends in malloc) and, on SIGUSR1, appends
// "allocations N" to the file named by CORVANE_ALLOC_LOG. Two snapshots a
// number of passes apart give the allocations per pass.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// glibc's own allocator entry points, which the counting wrappers forward to;
// their reserved names are the interface glibc gives for exactly this.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}

namespace {
volatile uint64_t allocations;
int log_fd = -1;

void count() { __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED); }

void on_snapshot(int)
{
    char line[40] = "allocations ";
    char digits[24];
    int n = 0;
    uint64_t v = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    size_t length = 12;
    while (n > 0)
        line[length++] = digits[--n];
    line[length++] = '\n';
    if (log_fd >= 0 && write(log_fd, line, length) < 0) {
        // Nothing to be done from a signal handler.
    }
}

__attribute__((constructor)) void start_counting()
{
    const char *path = getenv("CORVANE_ALLOC_LOG");
    if (path != nullptr)
        log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct sigaction action {};
    action.sa_handler = on_snapshot;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
}
}  // namespace

extern "C" {
void *malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}

void *calloc(size_t count_, size_t size)
{
    count();
    return __libc_calloc(count_, size);
}

void *realloc(void *p, size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void *memalign(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    count();
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}

void free(void *p) { __libc_free(p); }
}
