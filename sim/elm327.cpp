// An AT-command device (an ELM327) plugged in where the K-line interface
// should be: it passes no wake-up on, so no ECU is heard behind it, and it
// answers only commands sent at its own speed.
#include <cstdint>

#include "platform/trace.h"
#include "sim/machine.h"

namespace sim_machine {
namespace {

constexpr uint32_t ELM327_BAUD = 38400;
// One byte at 38400 baud, 8N1.
constexpr uint64_t ELM327_BYTE_US = 260;

}  // namespace

// An AT-command device: at any other speed than its own it makes nothing
// of the bytes; at its own it echoes a command line and answers it when
// the carriage return comes, ending with its prompt.
void elm327_receives(machine *m, uint8_t byte, uint64_t received)
{
    if (m->tester_baud != ELM327_BAUD)
        return;
    uint64_t at = received;
    auto say = [&](const char *text) {
        for (const char *c = text; *c != '\0'; ++c) {
            at += ELM327_BYTE_US;
            push(m, at, static_cast<uint8_t>(*c), TRACE_BYTE);
        }
    };
    char echo[2] = {static_cast<char>(byte), '\0'};
    say(echo);
    if (byte != '\r') {
        if (m->elm_length + 1 < sizeof m->elm_command && byte != ' ')
            m->elm_command[m->elm_length++] = static_cast<char>(byte);
        return;
    }
    m->elm_command[m->elm_length] = '\0';
    m->elm_length = 0;
    const bool ati = (m->elm_command[0] | 0x20) == 'a' && (m->elm_command[1] | 0x20) == 't' &&
                     (m->elm_command[2] | 0x20) == 'i' && m->elm_command[3] == '\0';
    say(ati ? "ELM327 v1.5\r\r>" : "?\r\r>");
}

}  // namespace sim_machine
