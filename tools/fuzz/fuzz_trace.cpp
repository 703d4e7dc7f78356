// Fuzz target: any bytes read as a line trace. The reader in memory and the
// replay's reader of the file agree on whether the trace is sound and on
// what is wrong ("line N: ..."), and every event read is written again as
// the very line that reads back to it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/trace.h"
#include "sim/trace_replay.h"

namespace {

[[noreturn]] void finding(const char *what, const char *detail)
{
    (void)fprintf(stderr, "corvane trace fuzz: %s: %s\n", what, detail);
    abort();
}

bool same_event(const trace_event &a, const trace_event &b)
{
    return a.at_us == b.at_us && a.type == b.type && a.kind == b.kind && a.byte == b.byte && a.value == b.value &&
           a.byte_size == b.byte_size && a.parity == b.parity && a.stop_bits == b.stop_bits &&
           strcmp(a.text, b.text) == 0;
}

void check_round_trips(const char *data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const void *nl = memchr(data + at, '\n', size - at);
        const size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - data) : size;
        trace_event e;
        bool is_event = false;
        char why[120];
        if (end - at < TRACE_LINE_SIZE && trace_parse(data + at, end - at, &e, &is_event, why, sizeof why) &&
            is_event && e.type != TRACE_NOTE) {
            char line[TRACE_LINE_SIZE];
            const size_t length = trace_format(e, line, sizeof line);
            trace_event again;
            bool again_event = false;
            if (!trace_parse(line, length, &again, &again_event, why, sizeof why) || !again_event ||
                !same_event(e, again))
                finding("an event does not read back as written", line);
        }
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const char *data = reinterpret_cast<const char *>(bytes);
    size_t events = 0;
    char memory_why[200] = "";
    const bool memory_ok = trace_check(data, size, &events, memory_why, sizeof memory_why);
    check_round_trips(data, size);

    char path[] = "/tmp/corvane-trace-fuzz.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written) {
        char file_why[300] = "";
        const bool file_ok = sim_replay_open(path, true, file_why, sizeof file_why);
        sim_replay_close();
        // A NUL inside a line ends it for the file's reader: the memory
        // reader refuses it as not printable, so only sound traces compare.
        if (memchr(data, '\0', size) == nullptr && memory_ok != file_ok)
            finding(memory_ok ? "the file's reader refuses a sound trace" : "the file's reader takes a malformed one",
                    memory_ok ? file_why : memory_why);
        if (!memory_ok && !file_ok && memchr(data, '\0', size) == nullptr && strcmp(memory_why, file_why) != 0)
            finding("the readers disagree on what is wrong", file_why);
    }
    unlink(path);
    return 0;
}
