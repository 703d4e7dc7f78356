// In-process cost of Corvane's own work: one live-data pass against a
// scripted fake line, the drawing alone, and whole sessions of the loop
// against the simulated ECU on the virtual clock. The line costs nothing
// here, so what is left is the software: frames, conversions, formatting
// and the fake console's cell model.
//
// "corvane_bench --session N" runs one session of N full passes and exits;
// bench/run runs it under callgrind with two values of N, and the
// difference of the instruction counts is the cost of one pass.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/corvane.h"
#include "diag/live_data.h"
#include "link/serial_port.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/serial-fake.h"
#include "protocol/frame.h"
#include "sim/sim.h"
#include "sim/sim_port.h"

// Heap allocations through operator new (the fakes' containers are the only
// users); the per-iteration figure shows what a pass costs the heap.
namespace {
std::atomic<uint64_t> heap_allocations{0};

// Out of line, so the compiler does not pair a new it inlined with free().
__attribute__((noinline)) void *take_heap(size_t size)
{
    heap_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void give_heap(void *p) noexcept { std::free(p); }
}  // namespace

void *operator new(size_t size) { return take_heap(size); }
void *operator new[](size_t size) { return take_heap(size); }
void operator delete(void *p) noexcept { give_heap(p); }
void operator delete[](void *p) noexcept { give_heap(p); }
void operator delete(void *p, size_t) noexcept { give_heap(p); }
void operator delete[](void *p, size_t) noexcept { give_heap(p); }

namespace {

constexpr uint8_t RAM_REPLY_TITLE = 0xFE;
// A running engine: every value away from zero, a mix of colours.
const uint8_t RAM_2000[10] = {0x16, 0x55, 0xB4, 0x60, 0x0C, 0x14, 0x50, 0x60, 0x08, 0x90};
const uint8_t RAM_2010[7] = {0xC4, 0x2A, 0x00, 0x00, 0x66, 0x00, 0x82};

// Fresh fakes with the port open as start-up leaves it.
os_handle open_fakes()
{
    fake_clock_reset();
    fake_serial_reset();
    fake_console_reset();
    open_serial_port(4800, "\\\\.\\com1");
    return console_open();
}

// The ECU's side of one read-RAM exchange: the complements of the request
// (the echoes come from the fake interface), then the reply frame.
size_t script_ram_read(uint8_t *out, uint8_t counter, uint8_t count, uint8_t high, uint8_t low, const uint8_t *data)
{
    const uint8_t request[6] = {6, counter, TITLE_READ_RAM, count, high, low};
    size_t n = 0;
    for (uint8_t b : request)
        out[n++] = static_cast<uint8_t>(~b);
    out[n++] = static_cast<uint8_t>(count + 3);
    out[n++] = static_cast<uint8_t>(counter + 1);
    out[n++] = RAM_REPLY_TITLE;
    for (uint8_t i = 0; i < count; ++i)
        out[n++] = data[i];
    out[n++] = FRAME_END;
    return n;
}

void queue_live_pass()
{
    uint8_t script[64];
    size_t n = script_ram_read(script, frame_counter, 10, 0x20, 0x00, RAM_2000);
    n += script_ram_read(script + n, static_cast<uint8_t>(frame_counter + 2), 7, 0x20, 0x10, RAM_2010);
    fake_serial_queue(script, n);
}

// The fakes log every write; clear the logs now and then, off the clock.
constexpr int64_t ITERATIONS_PER_RESET = 256;

void BM_live_data_pass_scripted(benchmark::State &state)
{
    os_handle console = open_fakes();
    char tmp[LINE_BUFFER_SIZE] = {};
    int64_t since_reset = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        if (++since_reset == ITERATIONS_PER_RESET) {
            state.PauseTiming();
            console = open_fakes();
            since_reset = 0;
            state.ResumeTiming();
        }
        queue_live_pass();
        uint64_t before = heap_allocations.load(std::memory_order_relaxed);
        live_data_pass(console, tmp);
        allocations += heap_allocations.load(std::memory_order_relaxed) - before;
    }
    if (fake_serial_pending() != 0)
        state.SkipWithError("the pass did not take the scripted reply");
    state.counters["passes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["fake_allocs_per_pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_live_data_pass_scripted);

void BM_draw_live_values(benchmark::State &state)
{
    os_handle console = open_fakes();
    char tmp[LINE_BUFFER_SIZE] = {};
    memcpy(ram_area_2000, RAM_2000, sizeof ram_area_2000);
    memcpy(ram_area_2010, RAM_2010, sizeof ram_area_2010);
    int64_t since_reset = 0;
    for (auto _ : state) {
        if (++since_reset == ITERATIONS_PER_RESET) {
            state.PauseTiming();
            console = open_fakes();
            since_reset = 0;
            state.ResumeTiming();
        }
        draw_live_values(console, tmp);
    }
}
BENCHMARK(BM_draw_live_values);

// One whole run of corvane_main against the simulated ECU with every delay
// of the line and the ECU at zero, on the virtual clock: start-up, link
// set-up, `passes` full passes (the fault memory every twentieth), then "q".
// Returns false when the simulator saw the console break the protocol.
// With options that pace every byte as on the wire the fault memory is
// empty; the virtual clock then tells the wire time.
// With `traced` the run writes --trace to a fake file made new each run.
bool run_session_with(const sim_options &options, int passes, bool traced = false);

bool run_session(int passes, bool traced = false)
{
    sim_options options;
    sim_default_options(&options);
    sim_zero_delays(&options);
    return run_session_with(options, passes, traced);
}

bool run_session_with(const sim_options &options, int passes, bool traced)
{
    const uint32_t byte_us = options.byte_us;
    fake_clock_reset();
    fake_serial_reset();
    fake_console_reset();
    sim_reset(&options, clock_now_us());
    if (byte_us != 0)
        sim_set_faults(nullptr, 0);
    sim_port_use_current_simulator(true);
    // Poll n starts pass n: the key pass after the last full one reads "q"
    // and the next poll ends the run.
    fake_console_queue_key_at_poll(static_cast<unsigned>(passes) + 1, 'q');
    char program[] = "corvane";
    char port[] = "sim";
    char trace_option[] = "--trace";
    char trace_file[] = "bench.trace";
    char *argv[] = {program, port, nullptr};
    char *traced_argv[] = {program, trace_option, trace_file, port, nullptr};
    fake_files_reset();
    if (traced)
        corvane_main(4, traced_argv);
    else
        corvane_main(2, argv);
    return sim_protocol_errors() == 0 && sim_get_stats().ram_reads == 2u * static_cast<uint32_t>(passes);
}

double seconds_of(int passes, bool traced, bool *ok)
{
    auto start = std::chrono::steady_clock::now();
    *ok = run_session(passes, traced) && *ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cost of the loop alone: a long session less a short one, so the
// start-up and its fakes' set-up drop out.
constexpr int SHORT_SESSION = 20;
constexpr int LONG_SESSION = 220;
constexpr uint32_t LINE_BYTE_US = 2083;

// Argument: 1 for a run with --trace (its file is the fake's, in memory:
// the fake's allocations count then).
void BM_session_sim(benchmark::State &state)
{
    bool ok = true;
    uint64_t allocations = 0;
    const bool traced = state.range(0) != 0;
    for (auto _ : state) {
        double short_run = seconds_of(SHORT_SESSION, traced, &ok);
        uint64_t before = heap_allocations.load(std::memory_order_relaxed);
        double long_run = seconds_of(LONG_SESSION, traced, &ok);
        allocations += heap_allocations.load(std::memory_order_relaxed) - before;
        state.SetIterationTime(long_run - short_run > 0 ? long_run - short_run : 1e-9);
    }
    if (!ok)
        state.SkipWithError("the session broke the protocol or missed passes");
    const double passes = static_cast<double>(state.iterations()) * (LONG_SESSION - SHORT_SESSION);
    state.counters["passes_per_s"] = benchmark::Counter(passes, benchmark::Counter::kIsRate);
    state.counters["fake_allocs_per_long_session"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_session_sim)->ArgName("trace")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The wire's side of the cost: the same sessions with every byte taking its
// 2083 us at 4800 baud and no ECU gap, timed on the virtual clock. Any wait
// the console adds to the conversation (a time-out run out, a byte too
// many) shows here; its own computing shows in BM_session_sim.
// A long session less a short one against the simulator set up so, on the
// virtual clock: the passes per wire second.
void time_sessions_on_the_wire(benchmark::State &state, const sim_options &options, bool traced = false)
{
    bool ok = true;
    double virtual_seconds = 0;
    for (auto _ : state) {
        ok = run_session_with(options, SHORT_SESSION, traced) && ok;
        const uint64_t short_us = clock_now_us();
        ok = run_session_with(options, LONG_SESSION, traced) && ok;
        virtual_seconds += static_cast<double>(clock_now_us() - short_us) / 1e6;
    }
    if (!ok)
        state.SkipWithError("the session broke the protocol or missed passes");
    const double passes = static_cast<double>(state.iterations()) * (LONG_SESSION - SHORT_SESSION);
    state.counters["virtual_passes_per_s"] = passes / virtual_seconds;
}

void BM_session_line_speed(benchmark::State &state)
{
    sim_options options;
    sim_default_options(&options);
    sim_zero_delays(&options);
    options.byte_us = LINE_BYTE_US;
    time_sessions_on_the_wire(state, options, state.range(0) != 0);
}
// Argument: 1 for a run with --trace, whose passes per second must stay
// within 1% of those without.
BENCHMARK(BM_session_line_speed)->ArgName("trace")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// What a USB adapter's latency timer costs: sessions against the simulated
// ECU at 4800 baud, every received byte passed on only at the timer's
// ticks, on the virtual clock. Arguments: the timer in milliseconds (0: a
// line without one), and 1 for an ECU that answers at once rather than
// with its usual gaps (3 ms before each byte, 10 ms before a reply).
// Passes per wire second.
void BM_session_latency(benchmark::State &state)
{
    sim_options options;
    sim_default_options(&options);
    if (state.range(1) != 0) {
        sim_zero_delays(&options);
        options.byte_us = LINE_BYTE_US;
    }
    options.latency_us = static_cast<uint32_t>(state.range(0)) * 1000;
    time_sessions_on_the_wire(state, options);
}
BENCHMARK(BM_session_latency)
    ->ArgsProduct({{0, 1, 4, 16}, {0, 1}})
    ->ArgNames({"latency_ms", "prompt_ecu"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--session") == 0) {
        char *end = nullptr;
        long passes = strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || passes < 0 || passes > 1000000)
            return 2;
        return run_session(static_cast<int>(passes)) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
