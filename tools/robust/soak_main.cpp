// Soak: one long run of Corvane against the zero-delay simulated ECU on a
// virtual clock, with every heap allocation counted (global operator new and
// delete replaced; malloc, calloc and realloc too where no sanitizer owns
// them). After the start-up and a warm-up, the running loop must allocate
// nothing, and neither the resident memory nor the open descriptors may grow.
// With --log every pass is also written to a log file in a scratch folder,
// which must then hold one whole row a pass.
//
// Usage: corvane_soak [--log] [PASSES]   (default 100000)
// Prints the figures; exits 0 when they hold, 1 otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

namespace {

// The log's rows: lines after the header, and whether every line is whole
// (ends in CRLF). Read with plain system calls after the measuring.
struct log_lines {
    unsigned long long rows;
    bool whole;
};

log_lines count_log_lines(const char *path)
{
    log_lines lines{0, false};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lines;
    char buffer[65536];
    unsigned long long ends = 0;
    char last = 0;
    char before_last = 0;
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            before_last = last;
            last = buffer[i];
            if (last == '\n' && before_last == '\r')
                ++ends;
        }
    close(fd);
    lines.rows = ends > 0 ? ends - 1 : 0;
    lines.whole = last == '\n' && before_last == '\r';
    return lines;
}

}  // namespace

int main(int argc, char **argv)
{
    unsigned long long passes = 100000;
    bool with_log = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--log") == 0) {
            with_log = true;
            continue;
        }
        char *end = nullptr;
        passes = strtoull(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || passes == 0) {
            fprintf(stderr, "usage: corvane_soak [--log] [PASSES]\n");
            return 2;
        }
    }
    char log_folder[256] = "";
    char log_path[300] = "";
    if (with_log) {
        const char *tmp = getenv("TMPDIR");
        snprintf(log_folder, sizeof log_folder, "%s/corvane-soak.XXXXXX", tmp != nullptr ? tmp : "/tmp");
        if (mkdtemp(log_folder) == nullptr) {
            printf("soak: FAIL: no scratch folder for the log in %s\n", tmp != nullptr ? tmp : "/tmp");
            return 1;
        }
        snprintf(log_path, sizeof log_path, "%s/soak.csv", log_folder);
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
    int status = with_log ? corvane_run(port, log_path) : corvane_main(2, run_argv);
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
    if (with_log) {
        log_lines lines = count_log_lines(log_path);
        printf("soak: the log holds %llu rows for %u passes%s\n", lines.rows, stats.ram_reads / 2,
               lines.whole ? "" : ", its last line cut");
        if (lines.rows != stats.ram_reads / 2 || !lines.whole) {
            printf("soak: FAIL: the log does not hold one whole row a pass\n");
            ok = false;
        }
        unlink(log_path);
        rmdir(log_folder);
    }
    printf(ok ? "soak: PASS\n" : "soak: FAIL\n");
    return ok ? 0 : 1;
}
