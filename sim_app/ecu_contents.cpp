// The RAM bytes and fault records of the command line, read into a copy of
// their own and handed to the simulator after its reset.
#include "sim_app/ecu_contents.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/number.h"
#include "sim/sim.h"

namespace {

// Parses RAM bytes and fault records from text into static buffers, then copies them into the
// simulator on request. Each parser builds its result in local arrays and commits it once the
// whole text has passed, so a refusal leaves the earlier contents as they were. RAM calls add up
// byte by byte, while each accepted fault list replaces the one before. The apply step comes after
// the simulator's own reset and pokes just the bytes that were marked as set.
const number_rule ADDRESS = {NUMBER_HEX, 0, 0xFFFF, 0, nullptr};
const number_rule BYTE = {NUMBER_HEX, 0, 0xFF, 0, nullptr};

uint8_t ram[SIM_RAM_SIZE];
bool ram_set[SIM_RAM_SIZE];
bool ram_given;

sim_fault faults[SIM_MAX_FAULTS];
size_t fault_count;
bool faults_given;

// One hex field of `length` bytes at text, said by its place when wrong.
bool read_field(const char *text, size_t length, const number_rule &rule, const char *what, uint64_t *value, char *why,
                size_t why_size)
{
    char number_why[NUMBER_WHY_SIZE];
    if (number_read(text, length, rule, value, number_why, sizeof number_why))
        return true;
    snprintf(why, why_size, "%s: %s", what, number_why);
    return false;
}

}  // namespace

void ecu_contents_reset()
{
    // The values in ram may stay stale, because a byte counts only while its ram_set flag is true.
    memset(ram_set, 0, sizeof ram_set);
    ram_given = false;
    fault_count = 0;
    faults_given = false;
}

bool ecu_contents_add_ram(const char *text, char *why, size_t why_size)
{
    const char *equals = strchr(text, '=');
    if (equals == nullptr) {
        snprintf(why, why_size, "no '=' between the address and the bytes");
        return false;
    }
    uint64_t address = 0;
    if (!read_field(text, static_cast<size_t>(equals - text), ADDRESS, "the address", &address, why, why_size))
        return false;
    // Checked whole before any byte is kept: a refused value leaves nothing.
    uint8_t bytes[SIM_RAM_SIZE];
    size_t count = 0;
    const char *at = equals + 1;
    for (;;) {
        const size_t length = strcspn(at, ",");
        uint64_t value = 0;
        char what[32];
        snprintf(what, sizeof what, "byte %zu", count + 1);
        if (!read_field(at, length, BYTE, what, &value, why, why_size))
            return false;
        // This check also bounds the local array: with address at or above the base, passing it
        // means count is below SIM_RAM_SIZE, so bytes[count] exists.
        if (address < SIM_RAM_BASE || address + count >= SIM_RAM_BASE + SIM_RAM_SIZE) {
            snprintf(why, why_size, "byte %zu is outside the RAM image (%04x to %04zx)", count + 1, SIM_RAM_BASE,
                     SIM_RAM_BASE + SIM_RAM_SIZE - 1);
            return false;
        }
        bytes[count++] = static_cast<uint8_t>(value);
        at += length;
        if (*at++ != ',')
            break;
    }
    for (size_t i = 0; i < count; ++i) {
        // An address two above the base with three bytes fills offsets 2, 3 and 4.
        const size_t offset = static_cast<size_t>(address - SIM_RAM_BASE) + i;
        ram[offset] = bytes[i];
        ram_set[offset] = true;
    }
    ram_given = true;
    return true;
}

bool ecu_contents_set_faults(const char *text, char *why, size_t why_size)
{
    sim_fault records[SIM_MAX_FAULTS]{};
    size_t count = 0;
    if (strcmp(text, "none") != 0) {
        const char *at = text;
        for (;;) {
            // Tested before the record is parsed, so a full list is accepted and one more record
            // is refused before it could be written past the array.
            if (count == SIM_MAX_FAULTS) {
                snprintf(why, why_size, "more than %zu records", SIM_MAX_FAULTS);
                return false;
            }
            size_t length = strcspn(at, ",");
            sim_fault fault{};
            const char *end = at + length;
            // The length test keeps end[-1] from reading before an empty record. Only end steps
            // back over the '+'; length still counts it, so the later advance lands on the comma
            // or the terminator.
            if (length > 0 && end[-1] == '+') {
                fault.with_next = true;
                --end;
            }
            uint8_t *fields[5] = {&fault.code, &fault.status, &fault.aux1, &fault.aux2, &fault.count};
            const char *const names[5] = {"CODE", "STATUS", "AUX1", "AUX2", "COUNT"};
            const char *field = at;
            for (size_t i = 0; i < 5; ++i) {
                const char *colon = static_cast<const char *>(memchr(field, ':', static_cast<size_t>(end - field)));
                // The first four fields must end at a colon and the fifth must not contain one.
                // Four fields fail at i == 3 and six fail at i == 4.
                if ((colon == nullptr) != (i == 4)) {
                    snprintf(why, why_size, "record %zu: not CODE:STATUS:AUX1:AUX2:COUNT", count + 1);
                    return false;
                }
                const char *field_end = colon != nullptr ? colon : end;
                char what[40];
                snprintf(what, sizeof what, "record %zu, %s", count + 1, names[i]);
                uint64_t value = 0;
                if (!read_field(field, static_cast<size_t>(field_end - field), BYTE, what, &value, why, why_size))
                    return false;
                *fields[i] = static_cast<uint8_t>(value);
                field = field_end + 1;
            }
            records[count++] = fault;
            at += length;
            if (*at++ != ',')
                break;
        }
    }
    memcpy(faults, records, count * sizeof records[0]);
    fault_count = count;
    // Set for "none" as well, so an empty fault memory that was asked for differs from no request:
    // the first is applied with a count of 0, the second leaves the simulator's faults alone.
    faults_given = true;
    return true;
}

bool ecu_contents_ram_given() { return ram_given; }

bool ecu_contents_faults_given() { return faults_given; }

void ecu_contents_apply()
{
    for (size_t i = 0; i < SIM_RAM_SIZE; ++i)
        if (ram_set[i])
            sim_ram_poke(static_cast<uint16_t>(SIM_RAM_BASE + i), ram[i]);
    if (faults_given)
        sim_set_faults(faults, fault_count);
}
