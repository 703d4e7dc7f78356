// Writes a pass log of a drive against the simulated engine, without a
// console or a line: the RAM bytes from the simulator's engine model at
// each pass's time, the values as the screen shows them, the simulator's
// fault memory on every twentieth pass. Every 3000 passes the drive has
// its troubles: four passes whose requests fail (the ECU silent), a
// 15-second pause between two passes, and once a clear request. The first
// row names the simulator as the source, with its identification.
//
// Usage: corvane_make_log FILE PASSES
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/log_test_support.h"
#include "sim/engine_model.h"
#include "sim/sim.h"

namespace {

constexpr int64_t PASS_MS = 154;       // two RAM reads at 4800 baud
constexpr int64_t FAULT_READ_MS = 95;  // the fault memory read on top
constexpr int64_t TROUBLE_EVERY = 3000;
constexpr int64_t FAILING_FROM = 1200;  // within each 3000
constexpr int64_t FAILING_PASSES = 4;
constexpr int64_t FAILING_MS = 4100;  // a pass whose replies time out
constexpr int64_t PAUSE_AT = 1800;
constexpr int64_t PAUSE_MS = 15000;
constexpr int64_t CLEAR_AT = 1500;  // the first 3000 only

std::string fault_field(const sim_fault *records, size_t count)
{
    if (count == 0)
        return "none";
    std::string field;
    char record[24];
    for (size_t i = 0; i < count && i < LOG_MAX_FAULTS; ++i) {
        snprintf(record, sizeof record, "%s%02X:%02X:%02X:%02X:%d", i == 0 ? "" : " ", records[i].code,
                 records[i].status, records[i].aux1, records[i].aux2, records[i].count);
        field += record;
    }
    return field;
}

}  // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    long long passes = argc == 3 ? strtoll(argv[2], &end, 10) : 0;
    if (argc != 3 || end == argv[2] || *end != '\0' || passes < 1) {
        fprintf(stderr, "usage: corvane_make_log FILE PASSES\n");
        return 2;
    }
    FILE *out = fopen(argv[1], "wb");
    if (out == nullptr) {
        fprintf(stderr, "corvane_make_log: cannot create %s\n", argv[1]);
        return 1;
    }
    sim_options options;
    sim_default_options(&options);
    sim_reset(&options, 0);
    const sim_fault *records = nullptr;
    size_t record_count = sim_faults(&records);
    std::string faults_before = fault_field(records, record_count);

    std::string ecu_id;
    for (size_t i = 0; sim_identification_text(i) != nullptr; ++i)
        ecu_id += (i > 0 ? std::string(1, LOG_ECU_ID_SEPARATOR) : "") + sim_identification_text(i);

    std::string text = test_log_header();
    bool cleared = false;
    bool clear_pending = false;
    int64_t ms = 0;
    uint8_t ram[0x17];
    for (long long pass = 1; pass <= passes; ++pass) {
        int64_t in_trouble = (pass - 1) % TROUBLE_EVERY;
        test_pass p;
        p.ms = ms;
        p.pass = pass;
        if (in_trouble >= FAILING_FROM && in_trouble < FAILING_FROM + FAILING_PASSES) {
            // Both reads unanswered, as the console writes them: no bytes,
            // no values.
            p.failed = 2;
            p.ram_2000_received = 0;
            p.ram_2010_received = 0;
            for (float &value : p.values)
                value = NAN;
        } else {
            engine_sample(static_cast<uint64_t>(ms) * 1000u, 1, ram, sizeof ram);
            memcpy(p.ram_2000, ram, sizeof p.ram_2000);
            memcpy(p.ram_2010, ram + 0x10, sizeof p.ram_2010);
            test_values_from_ram(&p);
        }
        std::string faults;
        if (pass % 20 == 0) {
            faults = cleared ? "none" : faults_before;
            p.faults = faults.c_str();
        }
        if (pass == 1) {
            p.ecu_id = ecu_id.c_str();
            p.source = "simulator";
        }
        p.cleared = clear_pending;
        clear_pending = false;
        // The simulated ECU's identification, on the first row as the console writes it.
        if (pass == 1) {
            p.ecu_id = "0261204947|1267357092|V4.2 R1002";
            p.source = "simulator";
        }
        if (pass == CLEAR_AT) {
            clear_pending = true;
            cleared = true;
        }
        text += test_log_row(p);
        if (text.size() > (1u << 20)) {
            fwrite(text.data(), 1, text.size(), out);
            text.clear();
        }
        int64_t step = PASS_MS + (pass % 20 == 0 ? FAULT_READ_MS : 0) + static_cast<int64_t>(pass * 7 % 5);
        if (p.failed > 0)
            step = FAILING_MS;
        if (in_trouble == PAUSE_AT)
            step += PAUSE_MS;
        ms += step;
    }
    fwrite(text.data(), 1, text.size(), out);
    if (fclose(out) != 0) {
        fprintf(stderr, "corvane_make_log: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
