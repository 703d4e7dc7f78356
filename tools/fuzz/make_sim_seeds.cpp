// Writes seed inputs for the session fuzz target from runs against the
// simulated ECU: each run's ECU bytes as the system read them, behind the
// fuzz target's four-byte header with the same keys. A sound session, and
// the simulator's faults: silence, wrong complements, odd lengths, an
// endless fault memory.
//
// Usage: corvane_fuzz_sim_seeds FOLDER   (tools/fuzz/corpus)
#include <cstdio>

#include "app/corvane.h"
#include "tools/robust/sim_platform.h"
#include "tools/robust/system_state.h"

namespace {

constexpr size_t MAX_SEED = 4096 - 4;

struct seed_run {
    const char *name;
    unsigned d_poll;  // 0: no "d"
    unsigned q_poll;  // at most 64, after d_poll
    sim_options options;
};

uint8_t ecu_bytes[MAX_SEED];

bool write_seed(const char *folder, const seed_run &run)
{
    system_state_reset();
    sim_platform_reset(&run.options);
    if (run.d_poll != 0)
        sim_platform_key_at_poll(run.d_poll, 'd');
    sim_platform_key_at_poll(run.q_poll, 'q');
    sim_platform_record_ecu_bytes(ecu_bytes, sizeof ecu_bytes);
    char program[] = "corvane";
    char port[] = "1";
    char *argv[] = {program, port, nullptr};
    if (corvane_main(2, argv) != 0) {
        fprintf(stderr, "make_sim_seeds: %s: the run did not end with status 0\n", run.name);
        return false;
    }

    char path[512];
    snprintf(path, sizeof path, "%s/sim_%s", folder, run.name);
    FILE *out = fopen(path, "wb");
    if (out == nullptr) {
        fprintf(stderr, "make_sim_seeds: cannot write %s\n", path);
        return false;
    }
    const uint8_t header[4] = {static_cast<uint8_t>(run.options.echo ? 0 : 1), static_cast<uint8_t>(run.d_poll),
                               static_cast<uint8_t>(run.q_poll - 1), 0};
    bool ok = fwrite(header, 1, sizeof header, out) == sizeof header &&
              fwrite(ecu_bytes, 1, sim_platform_recorded(), out) == sim_platform_recorded();
    ok = fclose(out) == 0 && ok;
    printf("%s: %zu ECU bytes\n", path, sim_platform_recorded());
    return ok;
}

sim_options defaults()
{
    sim_options o;
    sim_default_options(&o);
    o.session_timeout_us = 0;
    return o;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: corvane_fuzz_sim_seeds FOLDER\n");
        return 2;
    }
    seed_run runs[8] = {
        {"session", 5, 27, defaults()},          {"silent_in_ram_reply", 0, 4, defaults()},
        {"wrong_complements", 0, 4, defaults()}, {"fault_frame_length_10", 0, 23, defaults()},
        {"ident_length_ff", 0, 3, defaults()},   {"ram_reply_length_80", 0, 3, defaults()},
        {"endless_faults", 0, 22, defaults()},   {"no_echo", 0, 3, defaults()},
    };
    runs[1].options.silent_from = sim_spot{SIM_AT_RAM_REPLY, 2, 5};
    runs[2].options.wrong_byte = sim_spot{SIM_AT_COMPLEMENT, SIM_EVERY, SIM_EVERY};
    runs[3].options.odd_length = sim_spot{SIM_AT_FAULT_FRAME, 0, 0};
    runs[3].options.odd_length_value = 0x10;
    runs[4].options.odd_length = sim_spot{SIM_AT_IDENT_FRAME, 1, 0};
    runs[4].options.odd_length_value = 0xFF;
    runs[5].options.odd_length = sim_spot{SIM_AT_RAM_REPLY, 1, 0};
    runs[5].options.odd_length_value = 0x80;
    runs[6].options.endless_faults = true;
    runs[7].options.echo = false;

    bool ok = true;
    for (const seed_run &run : runs)
        ok = write_seed(argv[1], run) && ok;
    return ok ? 0 : 1;
}
