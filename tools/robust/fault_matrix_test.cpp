// Whole runs against a simulated ECU that misbehaves: silent from the start
// or from any byte of the handshake, of an identification frame, of a RAM
// reply, of a fault frame; no echo; wrong complements; odd length bytes; a
// fault memory or an identification that never ends. Whatever the line
// does, a "q" pressed at a moment the ECU did not choose ends the run with
// status 0 within a bounded virtual time, and while the line is dead the
// loop waits on its reads instead of spinning.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "app/corvane.h"
#include "tools/robust/sim_platform.h"
#include "tools/robust/system_state.h"

namespace {

constexpr uint64_t MS = 1000;
constexpr uint64_t S = 1000 * MS;
constexpr uint64_t READ_TIMEOUT_US = 2 * S;
// The "q" comes well after the start-up and the first fault reads, in the
// middle of whatever the line is doing then.
constexpr uint64_t Q_AT_US = 150 * S + 333 * MS;
// The key waits for the pass in flight. On a line whose ECU has fallen
// silent a pass costs 16 read time-outs (the answer to each of the 12
// acknowledged bytes of the two requests, the length byte of each reply and
// the read after it), and the fault read of every twentieth pass 5 more.
constexpr uint64_t QUIT_BOUND_US = 24 * READ_TIMEOUT_US;
// At 4800 baud a byte takes 2.083 ms, and every read waits for one byte:
// a run that reads faster than this is not waiting for the line.
constexpr unsigned long long MAX_READS_PER_S = 600;
// On a dead line every read waits out its time-out.
constexpr unsigned long long MAX_DEAD_READS_PER_MINUTE = 60;
constexpr unsigned long long READ_LIMIT = 2000000;

enum line_after_fault {
    LINE_LIVES,  // the ECU goes on talking, oddly
    LINE_DIES,   // the ECU says nothing more
};

struct matrix_case {
    std::string name;
    line_after_fault after;
    sim_options options;
};

// gtest prints a case by its name, not by its bytes.
void PrintTo(const matrix_case &c, std::ostream *out) { *out << c.name; }

sim_options defaults()
{
    sim_options o;
    sim_default_options(&o);
    o.session_timeout_us = 0;
    return o;
}

matrix_case silent(const std::string &name, sim_spot_kind kind, uint32_t frame, uint32_t byte)
{
    matrix_case c{name, LINE_DIES, defaults()};
    c.options.silent_from = sim_spot{kind, frame, byte};
    return c;
}

std::vector<matrix_case> matrix()
{
    std::vector<matrix_case> cases;
    char name[64];

    cases.push_back(silent("SilentFromTheStart", SIM_AT_ANY_BYTE, 0, 0));
    // The six-byte read takes the sync and key bytes twice; the complement
    // then comes in time, and nothing is repeated.
    for (uint32_t b = 0; b < 6; ++b) {
        snprintf(name, sizeof name, "SilentFromHandshakeByte%u", b);
        cases.push_back(silent(name, SIM_AT_HANDSHAKE, 0, b));
    }
    // Three identification frames of 10 data bytes: 14 bytes each.
    for (uint32_t frame = 0; frame < 3; ++frame)
        for (uint32_t b = 0; b < 14; ++b) {
            snprintf(name, sizeof name, "SilentFromIdentFrame%uByte%u", frame, b);
            cases.push_back(silent(name, SIM_AT_IDENT_FRAME, frame, b));
        }
    for (uint32_t b = 0; b < 4; ++b) {
        snprintf(name, sizeof name, "SilentFromAckFrameByte%u", b);
        cases.push_back(silent(name, SIM_AT_ACK_FRAME, 0, b));
    }
    // Reply 0 is the 10-byte area at 0x2000, reply 1 the 7 bytes at 0x2010.
    for (uint32_t frame = 0; frame < 2; ++frame)
        for (uint32_t b = 0; b < (frame == 0 ? 14u : 11u); ++b) {
            snprintf(name, sizeof name, "SilentFromRamReply%uByte%u", frame, b);
            cases.push_back(silent(name, SIM_AT_RAM_REPLY, frame, b));
        }
    // The first fault frame carries two records: 13 data bytes.
    for (uint32_t b = 0; b < 14; ++b) {
        snprintf(name, sizeof name, "SilentFromFaultFrameByte%u", b);
        cases.push_back(silent(name, SIM_AT_FAULT_FRAME, 0, b));
    }
    // Counted over every byte the ECU sends, complements included.
    for (uint32_t b = 0; b < 400; b += b < 40 ? 1 : 37) {
        snprintf(name, sizeof name, "SilentFromEcuByte%u", b);
        cases.push_back(silent(name, SIM_AT_ANY_BYTE, 0, b));
    }

    matrix_case no_echo{"InterfaceDoesNotEcho", LINE_LIVES, defaults()};
    no_echo.options.echo = false;
    cases.push_back(no_echo);

    matrix_case wrong{"EveryComplementWrong", LINE_LIVES, defaults()};
    wrong.options.wrong_byte = sim_spot{SIM_AT_COMPLEMENT, SIM_EVERY, SIM_EVERY};
    wrong.options.wrong_xor = 0xFF;
    cases.push_back(wrong);
    wrong.name = "FirstComplementWrong";
    wrong.options.wrong_byte = sim_spot{SIM_AT_COMPLEMENT, 0, 0};
    cases.push_back(wrong);
    wrong.name = "EveryRamReplyLengthInverted";
    wrong.options.wrong_byte = sim_spot{SIM_AT_RAM_REPLY, SIM_EVERY, 0};
    cases.push_back(wrong);

    const uint8_t lengths[] = {0x00, 0x01, 0x02, 0x10, 0x7F, 0x80, 0xFF};
    const struct {
        const char *name;
        sim_spot spot;
    } odd_spots[] = {
        {"IdentFrame", {SIM_AT_IDENT_FRAME, 0, 0}},  {"AckFrame", {SIM_AT_ACK_FRAME, 0, 0}},
        {"FirstRamReply", {SIM_AT_RAM_REPLY, 0, 0}}, {"EveryRamReply", {SIM_AT_RAM_REPLY, SIM_EVERY, 0}},
        {"FaultFrame", {SIM_AT_FAULT_FRAME, 0, 0}},
    };
    for (const auto &spot : odd_spots)
        for (uint8_t length : lengths) {
            snprintf(name, sizeof name, "Length%02X%s", length, spot.name);
            matrix_case c{name, LINE_LIVES, defaults()};
            c.options.odd_length = spot.spot;
            c.options.odd_length_value = length;
            cases.push_back(c);
        }

    matrix_case endless{"FaultMemoryNeverEnds", LINE_LIVES, defaults()};
    endless.options.endless_faults = true;
    cases.push_back(endless);
    endless = matrix_case{"IdentificationNeverEnds", LINE_LIVES, defaults()};
    endless.options.endless_ident = true;
    cases.push_back(endless);
    return cases;
}

int run_corvane()
{
    char program[] = "corvane";
    char port[] = "1";
    char *argv[] = {program, port, nullptr};
    return corvane_main(2, argv);
}

std::string row(int r)
{
    char text[81];
    sim_platform_row(r, text, sizeof text);
    return text;
}

class FaultMatrix : public ::testing::TestWithParam<matrix_case> {};

TEST_P(FaultMatrix, QuitStillEndsTheRunAndTheDeadLineDoesNotSpin)
{
    const matrix_case &c = GetParam();
    system_state_reset();
    sim_platform_reset(&c.options);
    sim_platform_key_at_us(Q_AT_US, 'q');
    sim_platform_set_read_limit(READ_LIMIT);

    int status = run_corvane();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(row(22).substr(0, 6), "Bye...");
    EXPECT_EQ(row(21).substr(0, 8), "ECU ID: ");
    uint64_t end = sim_platform_closed_at_us();
    ASSERT_GE(end, Q_AT_US) << "the run ended before the q";
    EXPECT_LE(end - Q_AT_US, QUIT_BOUND_US) << "the q took " << (end - Q_AT_US) / MS << " ms";
    RecordProperty("quit_ms", static_cast<int>((end - Q_AT_US) / MS));

    sim_platform_counts counts = sim_platform_get_counts();
    EXPECT_GE(counts.polls, 2u) << "the loop never ran";
    EXPECT_LE(counts.reads, MAX_READS_PER_S * (end / S + 1)) << "reads come faster than the line";
    if (c.after == LINE_DIES) {
        // The minute before the q: the ECU has been silent for long by then.
        EXPECT_LE(sim_platform_reads_between(Q_AT_US - 60 * S, Q_AT_US), MAX_DEAD_READS_PER_MINUTE);
        EXPECT_LE(sim_platform_polls_between(Q_AT_US - 60 * S, Q_AT_US), MAX_DEAD_READS_PER_MINUTE);
    }
}

INSTANTIATE_TEST_SUITE_P(Line, FaultMatrix, ::testing::ValuesIn(matrix()),
                         [](const ::testing::TestParamInfo<matrix_case> &info) { return info.param.name; });

// The healthy run the matrix is measured against: the same key at the same
// moment ends it at once, and the ECU saw nothing to object to.
TEST(FaultMatrixBaseline, HealthyLineQuitsAtTheNextPass)
{
    sim_options o = defaults();
    system_state_reset();
    sim_platform_reset(&o);
    sim_platform_key_at_us(Q_AT_US, 'q');
    sim_platform_set_read_limit(READ_LIMIT);

    EXPECT_EQ(run_corvane(), 0);
    EXPECT_LE(sim_platform_closed_at_us() - Q_AT_US, 1 * S);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    EXPECT_GT(sim_get_stats().fault_reads, 0u);
}

}  // namespace
