// The simulated machine's state (sim/machine.h), and what every part of it
// writes: the simulator's trace and the protocol errors.
#include "sim/machine.h"

#include <cstdarg>
#include <cstdio>

#include "platform/trace.h"
#include "sim/sim.h"

namespace sim_machine {

sim_options opt;
machine live;
machine scratch;
bool speculating;  // running time-outs on the scratch copy
uint64_t origin_us;

// --- Trace and protocol errors --------------------------------------------

// A look ahead writes nothing to the simulator's trace; nothing is built
// for it while it is off (every byte on the simulated line comes by).
bool tracing() { return !speculating && trace_on(SIM_TRACE); }

// One event of the simulator's trace at `at` (the simulator's clock).
void trace_at(uint64_t at, trace_event event)
{
    if (!tracing())
        return;
    event.at_us = at > origin_us ? at - origin_us : 0;
    trace_add(SIM_TRACE, event);
}

// What the ECU made of the line: a note.
void trace(const machine *m, const char *format, ...)
{
    if (!tracing())
        return;
    trace_event e{};
    e.type = TRACE_NOTE;
    va_list args;
    va_start(args, format);
    vsnprintf(e.text, sizeof e.text, format, args);
    va_end(args);
    trace_at(m->now, e);
}

void trace_value(uint64_t at, trace_event_type type, uint64_t value)
{
    if (!tracing())
        return;
    trace_event e{};
    e.type = type;
    e.value = value;
    trace_at(at, e);
}

void trace_byte(uint64_t at, trace_event_type type, uint8_t byte, trace_kind kind)
{
    if (!tracing())
        return;
    trace_event e{};
    e.type = type;
    e.byte = byte;
    e.kind = kind;
    trace_at(at, e);
}

void protocol_error(machine *m, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(m->last_error, sizeof m->last_error, format, args);
    va_end(args);
    ++m->errors;
    trace(m, "protocol error: %s", m->last_error);
}

}  // namespace sim_machine

using namespace sim_machine;

void sim_trace_event(const trace_event &event, uint64_t now_us) { trace_at(now_us, event); }

void sim_trace_note(uint64_t now_us, const char *text)
{
    trace_event e{};
    e.type = TRACE_NOTE;
    snprintf(e.text, sizeof e.text, "%s", text);
    trace_at(now_us, e);
}
