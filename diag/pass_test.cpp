// The records the passes hand up, on the fake line: each holds what its
// pass read (the bytes that came and no more), the error memory on every
// twentieth pass, and what happened since the record before it (failures,
// the clear and whether the ECU took it), never what came before the loop.
#include "diag/pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "diag/diag_test_support.h"
#include "link/link_test_support.h"
#include "link/quit_watch.h"
#include "platform/console-fake.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/frame.h"
#include "tools/robust/system_state.h"

namespace {

constexpr uint8_t RAM_REPLY = 0xFE;
constexpr uint8_t FAULT_FRAME = 0xFC;
constexpr uint8_t NAK = 0x0A;

const std::vector<uint8_t> AREA_2000 = {80, 0, 214, 215, 12, 32, 0, 106, 3, 0};
const std::vector<uint8_t> AREA_2010 = {185, 255, 0x11, 0x22, 204, 0x33, 130};

class Passes : public ::testing::Test {
protected:
    void SetUp() override
    {
        system_state_reset();
        console = open_fake_link();
        frame_counter = 0x05;
        script.counter = 0x05;
        pass_loop_begin();
    }

    // The ECU answers both RAM reads of a pass whole.
    void ecu_serves_a_pass()
    {
        system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
        ecu_sends(script, RAM_REPLY, AREA_2000);
        system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
        ecu_sends(script, RAM_REPLY, AREA_2010);
    }

    // The ECU answers the fault read with one record and the frame that
    // ends the read.
    void ecu_serves_a_fault_read()
    {
        system_sends(script, TITLE_READ_ERRORS);
        ecu_sends(script, FAULT_FRAME, {0x1C, 0x04, 0x00, 0x00, 0x03});
        system_sends(script, TITLE_ACK);
        system_sends(script, TITLE_READ_ERRORS);
        ecu_sends(script, TITLE_ACK);
    }

    os_handle console = nullptr;
    char tmp[LINE_BUFFER_SIZE];
    exchange_script script;
    pass_record pass{};
};

TEST_F(Passes, EachRecordHoldsItsPassAndEveryTwentiethTheErrorMemory)
{
    for (uint64_t n = 1; n <= PASSES_PER_ERROR_READ + 1; ++n) {
        SCOPED_TRACE(n);
        ecu_serves_a_pass();
        if (n == PASSES_PER_ERROR_READ)
            ecu_serves_a_fault_read();
        ASSERT_TRUE(pass_full(console, tmp, &pass));
        EXPECT_EQ(pass.number, n);
        EXPECT_EQ(std::vector<uint8_t>(pass.ram_2000, pass.ram_2000 + RAM_2000_BYTES), AREA_2000);
        EXPECT_EQ(std::vector<uint8_t>(pass.ram_2010, pass.ram_2010 + RAM_2010_BYTES), AREA_2010);
        EXPECT_EQ(pass.ram_2000_received, RAM_2000_BYTES);
        EXPECT_EQ(pass.ram_2010_received, RAM_2010_BYTES);
        EXPECT_EQ(pass.faults_read, n == PASSES_PER_ERROR_READ);
        EXPECT_EQ(pass.failed_exchanges, 0u);
        EXPECT_EQ(pass.failures_shown, 0u);
        EXPECT_FALSE(pass.clear_asked);
    }
    EXPECT_EQ(fake_serial_pending(), 0u);
    EXPECT_EQ(written_since(0), script.expected_written);

    // The values are the screen's numbers, every one of them come.
    float values[LIVE_VALUES];
    convert_live_values(AREA_2000.data(), AREA_2010.data(), values);
    for (int id = 0; id < LIVE_VALUES; ++id) {
        EXPECT_TRUE(pass.value_came[id]) << id;
        EXPECT_EQ(pass.values[id], values[id]) << id;
    }
    EXPECT_EQ(pass.values[LIVE_REVS], 3200.0f);
}

TEST_F(Passes, TheFaultReadsRecordsAreThoseTheECUSent)
{
    for (int n = 1; n < PASSES_PER_ERROR_READ; ++n) {
        ecu_serves_a_pass();
        ASSERT_TRUE(pass_full(console, tmp, &pass));
    }
    ecu_serves_a_pass();
    ecu_serves_a_fault_read();
    ASSERT_TRUE(pass_full(console, tmp, &pass));
    ASSERT_TRUE(pass.faults_read);
    ASSERT_EQ(pass.fault_count, 1u);
    EXPECT_EQ(pass.faults[0].code, 0x1C);
    EXPECT_EQ(pass.faults[0].status, 0x04);
    EXPECT_EQ(pass.faults[0].count, 3);
    EXPECT_EQ(pass.faults[1].code, 0);
    // And the screen shows them as ever.
    EXPECT_EQ(fake_console_row(13).substr(0, 30), "(3) Lambda sensor open circuit");
}

// The bytes a reply brought, however it fell short: the log writes these,
// and no number is made of an area that did not come whole.
TEST_F(Passes, TheBytesThatCameAndNoMore)
{
    struct short_case {
        const char *name;
        std::vector<uint8_t> reply_2010;  // the ECU's whole frame or what came of it
        size_t answered;                  // of those bytes the system answers
        size_t received;
    };
    const uint8_t counter = 0x05 + 4;  // the ECU's counter on the second reply
    const short_case cases[] = {
        {"whole", {10, counter, RAM_REPLY, 185, 255, 0x11, 0x22, 204, 0x33, 130, FRAME_END}, 10, 7},
        {"a short reply of three data bytes", {6, counter, RAM_REPLY, 185, 255, 0x11, FRAME_END}, 6, 3},
        {"cut after two data bytes", {10, counter, RAM_REPLY, 185, 255}, 5, 2},
        {"cut after its title", {10, counter, RAM_REPLY}, 3, 0},
        {"nothing", {}, 0, 0},
        {"every data byte but no end byte", {10, counter, RAM_REPLY, 185, 255, 0x11, 0x22, 204, 0x33, 130}, 10, 7},
    };
    for (const short_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
        ecu_sends(script, RAM_REPLY, AREA_2000);
        system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
        ecu_sends_bytes(script, c.reply_2010, c.answered);
        ASSERT_TRUE(pass_full(console, tmp, &pass));
        EXPECT_EQ(pass.ram_2000_received, RAM_2000_BYTES);
        EXPECT_EQ(pass.ram_2010_received, c.received);
        std::vector<uint8_t> bytes(RAM_2010_BYTES, 0);
        for (size_t i = 0; i < c.received; ++i)
            bytes[i] = AREA_2010[i];
        EXPECT_EQ(std::vector<uint8_t>(pass.ram_2010, pass.ram_2010 + RAM_2010_BYTES), bytes);
        for (int id = 0; id < LIVE_VALUES; ++id)
            EXPECT_EQ(pass.value_came[id], id < LIVE_BATTERY || c.received == RAM_2010_BYTES) << id;
    }
}

TEST_F(Passes, FailuresBelongToThePassThatSawThem)
{
    // A silent line before the loop (the link set-up's) is no pass's.
    system_state_reset();
    console = open_fake_link();
    clear_error_memory();
    pass_loop_begin();

    // A silent pass: both requests unacknowledged, the message shown.
    ASSERT_TRUE(pass_full(console, tmp, &pass));
    EXPECT_EQ(pass.failed_exchanges, 2u);
    EXPECT_EQ(pass.failures_shown, PASS_FAILED_RAM_REQUEST);
    EXPECT_EQ(pass.ram_2000_received, 0u);
    EXPECT_EQ(pass.exchange.not_answered, 12u);  // six answered bytes of each request
    EXPECT_FALSE(pass.value_came[LIVE_REVS]);

    // The next pass is answered: nothing of the one before is counted.
    script.counter = frame_counter;
    ecu_serves_a_pass();
    ASSERT_TRUE(pass_full(console, tmp, &pass));
    EXPECT_EQ(pass.number, 2u);
    EXPECT_EQ(pass.failed_exchanges, 0u);
    EXPECT_EQ(pass.failures_shown, 0u);
    EXPECT_EQ(pass.exchange.not_answered, 0u);
    EXPECT_EQ(pass.exchange.sent, 14u);
    EXPECT_TRUE(pass.value_came[LIVE_REVS]);
}

// A clear between passes shows on the next record only, acknowledged only
// when the ECU acknowledged it.
TEST_F(Passes, AClearIsTheNextRecordsAndAcknowledgedOnlyByTheECU)
{
    enum answer { ACKNOWLEDGED, REFUSED, SILENT };
    struct clear_case {
        const char *name;
        answer ecu;
        bool acknowledged;
    };
    const clear_case cases[] = {
        {"the ECU acknowledges it", ACKNOWLEDGED, true},
        {"the ECU answers with a refusal", REFUSED, false},
        {"nothing answers", SILENT, false},
    };
    for (const clear_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ecu_serves_a_pass();
        ASSERT_TRUE(pass_full(console, tmp, &pass));
        EXPECT_FALSE(pass.clear_asked);

        if (c.ecu != SILENT) {
            system_sends(script, TITLE_CLEAR_ERRORS);
            ecu_sends(script, c.ecu == ACKNOWLEDGED ? TITLE_ACK : NAK);
        }
        pass_clear();
        // A silent ECU leaves the counter where its missing reply put it.
        script.counter = frame_counter;
        ecu_serves_a_pass();
        ASSERT_TRUE(pass_full(console, tmp, &pass));
        EXPECT_TRUE(pass.clear_asked);
        EXPECT_EQ(pass.clear_acknowledged, c.acknowledged);
        EXPECT_EQ(pass.failed_exchanges, c.ecu == SILENT ? 1u : 0u);

        ecu_serves_a_pass();
        ASSERT_TRUE(pass_full(console, tmp, &pass));
        EXPECT_FALSE(pass.clear_asked);
        EXPECT_FALSE(pass.clear_acknowledged);
    }
}

// A "q" typed on a silent line gives the pass up: no record, not counted,
// and the error memory's turn does not move.
TEST_F(Passes, APassAQuitCutShortIsNoPass)
{
    quit_watch_on(true);
    fake_console_queue_key('q');
    EXPECT_FALSE(pass_full(console, tmp, &pass));
    EXPECT_EQ(pass.number, 0u);

    // The loop reads the key, and a key after it takes the run on.
    EXPECT_EQ(console_read_key(), 'q');
    quit_watch_forget();
    script.counter = frame_counter;
    for (uint64_t n = 1; n <= PASSES_PER_ERROR_READ; ++n) {
        ecu_serves_a_pass();
        if (n == PASSES_PER_ERROR_READ)
            ecu_serves_a_fault_read();
        ASSERT_TRUE(pass_full(console, tmp, &pass));
        EXPECT_EQ(pass.number, n);
    }
    EXPECT_TRUE(pass.faults_read);
    quit_watch_on(false);
}

}  // namespace
