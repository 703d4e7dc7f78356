// Soak: one long run of Corvane against the zero-delay simulated ECU on a
// virtual clock, with every heap allocation counted (global operator new and
// delete replaced; malloc, calloc and realloc too where no sanitizer owns
// them). After the start-up and a warm-up, the running loop must allocate
// nothing, and neither the resident memory nor the open descriptors may grow.
//
// Usage: corvane_soak [PASSES]   (default 100000)
// Prints the figures; exits 0 when they hold, 1 otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "app/corvane.h"
#include "sim/sim.h"
#include "tools/robust/sim_platform.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_SANITIZED 1
#endif
#endif

namespace {

unsigned long long allocations;
// Where the start-up check's allocations go, so that no compiler elides them.
void *volatile probe;

// Passes before the measuring starts: the start-up, the first fault reads
// and clears, and anything a first use may set up.
constexpr unsigned long long WARM_UP_POLLS = 200;
// A "d" at every this many key polls, so the clear is soaked too.
constexpr unsigned long long CLEAR_EVERY = 997;
// Resident memory may move by a page or two (the stack, the loader); more
// is growth.
constexpr long RSS_SLACK_KB = 64;

struct measure {
    unsigned long long allocations;
    unsigned long long key_polls;
    long rss_kb;
    int fds;
    double cpu_s;
};

unsigned long long first_poll;
unsigned long long last_poll;
measure before;
measure after;
bool measured;

// Resident set from /proc/self/statm, read with plain system calls: stdio
// would allocate and spoil the count.
long rss_kb()
{
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    char *rest = nullptr;
    strtol(text, &rest, 10);
    long pages = strtol(rest, nullptr, 10);
    return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

int open_fds()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

measure take_measure()
{
    return measure{allocations, sim_platform_get_counts().key_polls, rss_kb(), open_fds(), cpu_seconds()};
}

void at_poll(unsigned long long poll)
{
    if (poll == first_poll)
        before = take_measure();
    else if (poll == last_poll) {
        after = take_measure();
        measured = true;
    }
}

}  // namespace

#if !defined(SOAK_SANITIZED) && defined(__GLIBC__)
// glibc's own entry points under the public names, so C allocations count
// as well; operator new below goes through malloc and is counted there.
#define SOAK_MALLOC_COUNTED 1
#define SOAK_COUNTED_KINDS 2
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): glibc's names
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

void *malloc(size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *p, size_t size)
{
    ++allocations;
    return __libc_realloc(p, size);
}
}
#endif

#ifndef SOAK_COUNTED_KINDS
#define SOAK_COUNTED_KINDS 1
#endif

namespace {
void *counted_new(size_t size) noexcept
{
#ifndef SOAK_MALLOC_COUNTED
    ++allocations;
#endif
    return std::malloc(size ? size : 1);
}
}  // namespace

void *operator new(size_t size)
{
    void *p = counted_new(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return counted_new(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return counted_new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

int main(int argc, char **argv)
{
    unsigned long long passes = 100000;
    if (argc > 1) {
        char *end = nullptr;
        passes = strtoull(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || passes == 0) {
            fprintf(stderr, "usage: corvane_soak [PASSES]\n");
            return 2;
        }
    }

    // The counting must see an allocation, or a zero below proves nothing.
    unsigned long long counted = allocations;
    probe = ::operator new(16);
    ::operator delete(const_cast<void *>(probe));
#ifdef SOAK_MALLOC_COUNTED
    probe = malloc(16);
    free(const_cast<void *>(probe));
#endif
    if (allocations != counted + (SOAK_COUNTED_KINDS)) {
        printf("soak: FAIL: the allocation count does not see allocations\n");
        return 1;
    }

    sim_options options;
    sim_default_options(&options);
    // The zero-delay ECU: answers at once; its own waits stay as a real
    // ECU's so that the conversation is the real one.
    sim_zero_delays(&options);
    options.session_timeout_us = 0;

    // Key polls are passes, bar the ones that find a "d": the measuring
    // runs from the end of the warm-up to the poll that gives the "q".
    unsigned long long clears = passes / CLEAR_EVERY + 2;
    first_poll = WARM_UP_POLLS;
    last_poll = WARM_UP_POLLS + passes + clears;
    // A "d" on the poll of the "q" or the one after it would cancel the "q".
    while (last_poll % CLEAR_EVERY == 0 || (last_poll + 1) % CLEAR_EVERY == 0)
        ++last_poll;
    sim_platform_reset(&options);
    sim_platform_clear_every(CLEAR_EVERY);
    sim_platform_key_at_poll(last_poll, 'q');
    sim_platform_set_poll_hook(at_poll);

    // Once before the run, so that the measuring's own first-time costs
    // (the loader's lazy bindings, the C library's set-up) fall outside it.
    take_measure();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    char port[] = "1";
    char program[] = "corvane";
    char *run_argv[] = {program, port, nullptr};
    int status = corvane_main(2, run_argv);
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    double real_s =
        static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;

    if (!measured) {
        printf("soak: FAIL: the run ended after %llu s virtual, before the measured passes (exit status %d)\n",
               static_cast<unsigned long long>(sim_platform_now_us() / 1000000), status);
        return 1;
    }
    unsigned long long measured_passes = (last_poll - first_poll) - (after.key_polls - before.key_polls);
    unsigned long long grown = after.allocations - before.allocations;
    sim_stats stats = sim_get_stats();
    char bye[81];
    sim_platform_row(22, bye, sizeof bye);

    printf("soak: %llu passes measured (after %llu warm-up polls), %llu with a clear key between\n", measured_passes,
           WARM_UP_POLLS, after.key_polls - before.key_polls);
    printf("soak: heap allocations: %llu at start-up and warm-up, %llu in the measured passes "
           "(%.6f per pass)%s\n",
           before.allocations, grown, static_cast<double>(grown) / static_cast<double>(measured_passes),
#ifdef SOAK_MALLOC_COUNTED
           ", malloc counted"
#else
           ", operator new only"
#endif
    );
    printf("soak: resident memory %ld kB before, %ld kB after; open descriptors %d before, %d after\n", before.rss_kb,
           after.rss_kb, before.fds, after.fds);
    printf("soak: ECU served %u RAM reads, %u fault reads, %u clears; %u protocol errors%s%s\n", stats.ram_reads,
           stats.fault_reads, stats.clears, sim_protocol_errors(), sim_protocol_errors() ? ", the last: " : "",
           sim_last_protocol_error());
    printf("soak: %.1f s virtual, %.2f s real, %.2f s CPU in the measured passes, %.1f us per pass\n",
           static_cast<double>(sim_platform_now_us()) / 1e6, real_s, after.cpu_s - before.cpu_s,
           (after.cpu_s - before.cpu_s) * 1e6 / static_cast<double>(measured_passes));

    bool ok = true;
    if (status != 0) {
        printf("soak: FAIL: exit status %d, not 0\n", status);
        ok = false;
    }
    if (strncmp(bye, "Bye...", 6) != 0) {
        printf("soak: FAIL: no \"Bye...\" on row 22\n");
        ok = false;
    }
    if (grown != 0) {
        printf("soak: FAIL: the running loop allocated\n");
        ok = false;
    }
    if (after.fds != before.fds) {
        printf("soak: FAIL: open descriptors changed\n");
        ok = false;
    }
    if (after.rss_kb > before.rss_kb + RSS_SLACK_KB) {
        printf("soak: FAIL: resident memory grew by more than %ld kB\n", RSS_SLACK_KB);
        ok = false;
    }
    if (sim_protocol_errors() != 0) {
        printf("soak: FAIL: the ECU saw protocol errors\n");
        ok = false;
    }
    // Two RAM reads a pass: fewer means passes went by without their reads.
    if (stats.ram_reads < 2 * measured_passes) {
        printf("soak: FAIL: fewer RAM reads than two a pass\n");
        ok = false;
    }
    printf(ok ? "soak: PASS\n" : "soak: FAIL\n");
    return ok ? 0 : 1;
}
