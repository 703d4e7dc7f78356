// A recorded line trace in the ECU's place: the interface hands the
// tester's breaks, purges and bytes to the replay (sim/trace_replay.h)
// where the ECU would have had them, and the ECU's bytes the trace holds
// after each go into the queue towards the tester. The replay is called
// from here and calls nothing of the machine.
#include <cstdint>

#include "platform/trace.h"
#include "sim/machine.h"
#include "sim/trace_replay.h"

namespace sim_machine {
namespace {

// The ECU's bytes the replay has for the tester's event, on their way to
// the tester.
void queue_replayed(machine *m)
{
    uint64_t at = 0;
    uint8_t byte = 0;
    trace_kind kind = TRACE_BYTE;
    while (sim_replay_ecu_byte(&at, &byte, &kind))
        push(m, at, byte, kind);
}

}  // namespace

bool replaying() { return sim_replay_on(); }

void replay_tester(machine *m, int type, uint64_t value, uint64_t now_us, uint64_t not_before_us)
{
    sim_replay_tester(type, value, now_us, not_before_us);
    queue_replayed(m);
}

}  // namespace sim_machine
