// The simulated interface and ECU, driven through its own calls with
// explicit times by the small tester of sim_test_support.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file-fake.h"
#include "platform/trace.h"
#include "platform/trace_test_support.h"
#include "sim/sim.h"
#include "sim/sim_test_support.h"

namespace {

// Runs conversations between a tester and the simulated ECU, byte by byte, and checks what comes
// back, when it comes and which state, counters and protocol errors remain. Time is the fixture's
// own clock: a test moves `now` on to let time pass and hands it to the sim calls. Options are set
// first, then start() begins a conversation with them. After that come the wake-up, the handshake
// 55 01 8A answered by 75, and frames whose bytes are answered by complements. The tests at the
// end need no conversation: they check how setting texts turn into sim_options.
class SimLine : public SimTester {};

// The length comes from std::string, so the terminating NUL is left out and the result can be
// compared directly with the data part of a frame.
std::vector<uint8_t> bytes_of(const char *text) { return std::vector<uint8_t>(text, text + std::string(text).size()); }

// --- Wake-up --------------------------------------------------------------

struct wake_case {
    const char *name;
    uint8_t address;
    // Length of one address bit in milliseconds; the clock counts microseconds, hence the factor
    // MS where it is used.
    uint32_t bit_ms;
    bool answered;
};

TEST_F(SimLine, AnswersOnlyItsAddressAtFiveBaudWithinTolerance)
{
    // Five baud means 200 ms a bit, and 20 % either way gives 160 to 240 ms. So 165 and 235 lie
    // just inside, 150 and 260 outside. The wrong addresses include near misses: 0x11 differs from
    // 0x10 in the lowest bit alone and 0x90 in the highest alone, so a match that ignores one of
    // these bits would show.
    const wake_case cases[] = {
        {"nominal", 0x10, 200, true},          {"slow within 20 %", 0x10, 235, true},
        {"fast within 20 %", 0x10, 165, true}, {"150 ms bits", 0x10, 150, false},
        {"260 ms bits", 0x10, 260, false},     {"address 0x11", 0x11, 200, false},
        {"address 0x33", 0x33, 200, false},    {"address 0x90", 0x90, 200, false},
    };
    for (const wake_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh; without this a wake-up from an earlier case would still show in
        // the state.
        start();
        wake(c.address, c.bit_ms * MS);
        std::vector<uint8_t> got = read(3, 3000);
        if (c.answered) {
            EXPECT_EQ(got, (std::vector<uint8_t>{0x55, 0x01, 0x8A}));
            EXPECT_EQ(sim_get_stats().state, SIM_HANDSHAKE);
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(sim_get_stats().state, SIM_ASLEEP);
        }
    }
}

TEST_F(SimLine, SilentWithoutAWakeUp)
{
    start();
    // Ten seconds pass and then a purge comes. With purge_wakes not switched on here, neither may
    // wake the ECU.
    now += 10000 * MS;
    sim_purge(now);
    EXPECT_TRUE(read(1, 5000).empty());
    write(0x03);
    // Two bytes are asked for though one is expected, so an answer from the ECU would show up as
    // the second.
    EXPECT_EQ(read(2, 100), std::vector<uint8_t>{0x03});  // the echo only
}

TEST_F(SimLine, SyncComesW1AfterTheStopBitWithKeyBytesPaced)
{
    start();
    wake();
    // On return from wake() the stop bit is just beginning, so its 200 ms still have to be added
    // to the expected time of the sync byte.
    uint64_t stop_bit = now;
    uint64_t at[3] = {};
    uint8_t b = 0;
    for (uint64_t &t : at)
        ASSERT_TRUE(sim_take_byte(&b, &t));
    // Arrival times mark the end of a byte. The sync byte therefore comes after the stop bit, the
    // pause W1 and its own transmission time; each key byte follows the one before by its pause
    // plus one byte time.
    EXPECT_EQ(at[0], stop_bit + 200 * MS + options.w1_us + options.byte_us);
    EXPECT_EQ(at[1], at[0] + options.w2_us + options.byte_us);
    EXPECT_EQ(at[2], at[1] + options.w3_us + options.byte_us);
}

TEST_F(SimLine, BreakEchoIsPurgedAndOptionalPurgeWakesTheEcu)
{
    options.purge_wakes = true;
    start();
    // The tester sends no break here, it just lets time pass and purges. With purge_wakes on, that
    // purge counts as a complete address.
    now += 400 * MS;
    sim_purge(now);  // no break has crossed: the purge stands for the address
    EXPECT_EQ(read(3, 1000), (std::vector<uint8_t>{0x55, 0x01, 0x8A}));
    EXPECT_EQ(sim_get_stats().wakeups, 1u);
}

// A purge that ends no address throws away what has come, and wakes
// nothing even where a purge could stand for the address.
TEST_F(SimLine, APurgeOfTheTestersOwnDropsWhatCameAndWakesNothing)
{
    options.purge_wakes = true;
    start();
    // The echo of this byte is what the purge has to throw away; 100 ms later it has arrived but
    // has not been read.
    write(0x55);
    now += 100 * MS;
    // sim_purge_received() drops received bytes and nothing more, whereas sim_purge() in the test
    // before this one can also end an address. Swapping the two here would wake the ECU.
    sim_purge_received(now);
    EXPECT_TRUE(read(1, 1000).empty());
    EXPECT_EQ(sim_get_stats().wakeups, 0u);
    EXPECT_EQ(sim_get_stats().state, SIM_ASLEEP);
}

// --- Handshake ------------------------------------------------------------

TEST_F(SimLine, SixByteReadGetsTheRepeatAndItsComplementIsTaken)
{
    start();
    wake();
    // Reading six bytes without answering runs past the ECU's wait for the complement, so the sync
    // and both key bytes come a second time.
    std::vector<uint8_t> keys = read(6);
    EXPECT_EQ(keys, (std::vector<uint8_t>{0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A}));
    // The complement of the second key byte: 0x8A ^ 0xFF = 0x75. It ends the handshake.
    write(0x75);
    EXPECT_EQ(read(1), std::vector<uint8_t>{0x75});
    EXPECT_EQ(sim_get_stats().state, SIM_SESSION);
    // Taken after the echo has been read, so it is the moment at which the complement was
    // completely on the line. The pause before the first block counts from here.
    uint64_t complement_at = now;
    std::vector<uint8_t> first = read(1);
    // A length byte counts what follows it: counter, title, ten characters and the end byte 0x03
    // make 13, and the whole frame has 14 bytes.
    EXPECT_EQ(first, std::vector<uint8_t>{13});  // the first identification frame's length
    EXPECT_GE(now - complement_at, options.first_block_us);
    EXPECT_LE(now - complement_at, options.first_block_us + 2 * options.byte_us);
    EXPECT_EQ(sim_protocol_errors(), 0u);
}

TEST_F(SimLine, GivesUpAfterTheRepeatsWithoutAComplement)
{
    start();
    wake();
    std::vector<uint8_t> all = read(100, 5000);
    // The first sync and resync_count repeats, three bytes each; a count of 2 would give 9 bytes.
    // Asking for 100 makes sure that the reading ends because the ECU has stopped.
    ASSERT_EQ(all.size(), 3u * (options.resync_count + 1));
    EXPECT_EQ(sim_get_stats().state, SIM_GAVE_UP);
    write(0x75);  // too late: nobody listens
    EXPECT_EQ(read(2, 500), std::vector<uint8_t>{0x75});
}

TEST_F(SimLine, LateOrWrongComplementIsRecordedAndTheSyncRepeats)
{
    struct complement_case {
        const char *name;
        uint8_t complement;
        uint32_t wait_ms;
        const char *error;
    };
    // The wrong case sends the key byte 0x8A back unchanged at once; the late one sends the right
    // value after 80 ms. Both must leave one error whose text contains the given word.
    const complement_case cases[] = {
        {"wrong", 0x8A, 0, "not 75"},
        {"late", 0x75, 80, "late"},
    };
    for (const complement_case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        wake();
        ASSERT_EQ(read(3).size(), 3u);
        now += c.wait_ms * MS;
        write(c.complement);
        EXPECT_EQ(sim_protocol_errors(), 1u);
        EXPECT_NE(std::string(sim_last_protocol_error()).find(c.error), std::string::npos) << sim_last_protocol_error();
        read(1);  // echo
        // The ECU does not give up after one bad answer: it sends the sync and key bytes again,
        // and the right complement then still opens the session.
        EXPECT_EQ(read(3), (std::vector<uint8_t>{0x55, 0x01, 0x8A}));
        write(0x75);
        read(1);
        EXPECT_EQ(sim_get_stats().state, SIM_SESSION);
    }
}

TEST_F(SimLine, LookingAheadChangesNothing)
{
    start();
    wake();
    read(3);
    uint64_t at1 = 0, at2 = 0;
    uint8_t b1 = 0, b2 = 0;
    // The repeat lies behind the ECU's time-out; looking at it twice gives
    // the same answer and leaves the ECU waiting for the complement.
    ASSERT_TRUE(sim_next_byte(&at1, &b1));
    ASSERT_TRUE(sim_next_byte(&at2, &b2));
    EXPECT_EQ(at1, at2);
    EXPECT_EQ(b1, 0x55);
    EXPECT_EQ(sim_get_stats().syncs_sent, 1u);
    // The complement arrives before the repeat that was looked at is due, so that repeat is never
    // sent and syncs_sent stays at 1.
    write(0x75);
    read(1);
    EXPECT_EQ(sim_get_stats().state, SIM_SESSION);
    EXPECT_EQ(sim_get_stats().syncs_sent, 1u);
}

// --- Frames ---------------------------------------------------------------

TEST_F(SimLine, IdentificationIsReadableAndEndsWithAnAck)
{
    start();
    handshake();
    std::vector<std::vector<uint8_t>> frames = identification();
    // Three frames of text and the ECU's closing acknowledgement.
    ASSERT_EQ(frames.size(), 4u);
    const char *texts[] = {"0261204947", "1267357092", "V4.2 R1002"};
    // Both sides share one counter, each frame taking the next number. The tester's
    // acknowledgements use the even ones, so the ECU's frames carry 1, 3, 5 and 7.
    uint8_t expected_counter = 1;
    for (int i = 0; i < 3; ++i) {
        // Cuts off length, counter and title at the front and the end byte at the back, which
        // leaves the text.
        std::vector<uint8_t> data(frames[i].begin() + 3, frames[i].end() - 1);
        EXPECT_EQ(data, bytes_of(texts[i]));
        EXPECT_EQ(frames[i][1], expected_counter);
        EXPECT_EQ(frames[i][2], SIM_TITLE_IDENT);
        EXPECT_EQ(frames[i].back(), 0x03);
        expected_counter = static_cast<uint8_t>(expected_counter + 2);
    }
    // The shortest whole frame: length 3 for counter, title 0x09 and end byte, here with counter
    // 7.
    EXPECT_EQ(frames[3], (std::vector<uint8_t>{0x03, expected_counter, 0x09, 0x03}));
    EXPECT_EQ(sim_protocol_errors(), 0u);
}

TEST_F(SimLine, EchoComesBeforeEveryAnswerAndComplementsAreTimed)
{
    start();
    handshake();
    // The length byte is read alone so that the test can answer it by hand and time what follows.
    std::vector<uint8_t> length = read(1);
    ASSERT_EQ(length, std::vector<uint8_t>{13});
    uint64_t sent = now;
    // The complement of the length: 13 is 0x0D, and 0x0D ^ 0xFF = 0xF2.
    write(0xF2);
    uint64_t at = 0;
    uint8_t b = 0;
    ASSERT_TRUE(sim_take_byte(&b, &at));
    EXPECT_EQ(b, 0xF2);
    EXPECT_EQ(at, sent + options.byte_us);
    ASSERT_TRUE(sim_take_byte(&b, &at));  // the counter, after the ECU's gap
    EXPECT_EQ(b, 0x01);
    // The echo ends one byte time after the write. The ECU then waits its gap, and the counter
    // needs another byte time to cross.
    EXPECT_EQ(at, sent + options.byte_us + options.gap_us + options.byte_us);
}

TEST_F(SimLine, WithoutEchoOnlyTheEcuAnswers)
{
    options.echo = false;
    start();
    wake();
    ASSERT_EQ(read(6).size(), 6u);
    write(0x75);
    // With no echo to read first, the first byte after the complement is already the length of the
    // identification frame; likewise the counter follows 0xF2 directly.
    EXPECT_EQ(read(1), std::vector<uint8_t>{13});
    write(0xF2);
    EXPECT_EQ(read(1), std::vector<uint8_t>{0x01});
}

TEST_F(SimLine, ReadRamReturnsTheImage)
{
    // The test fills RAM with its own pattern, so the engine model must not be running and writing
    // values over it.
    options.engine_model = false;
    start();
    for (uint16_t a = 0; a < 0x20; ++a)
        sim_ram_poke(static_cast<uint16_t>(0x2000 + a), static_cast<uint8_t>(0xA0 + a));
    handshake();
    identification();
    // Ten data bytes give a reply of 14: length, counter and title before them, the end byte after
    // them. Data therefore starts at index 3.
    std::vector<uint8_t> reply = read_ram(10, 0x2000);
    ASSERT_EQ(reply.size(), 14u);
    EXPECT_EQ(reply[0], 13);
    EXPECT_EQ(reply[2], SIM_TITLE_RAM_REPLY);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(reply[3 + i], 0xA0 + i);
    // The second read starts 0x10 further on, so its first byte is 0xA0 + 0x10 = 0xB0. It shows
    // that the address is used and not just the count.
    reply = read_ram(7, 0x2010);
    ASSERT_EQ(reply.size(), 11u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(reply[3 + i], 0xB0 + i);
    EXPECT_EQ(sim_get_stats().ram_reads, 2u);
    EXPECT_EQ(sim_protocol_errors(), 0u);
}

TEST_F(SimLine, EngineImageStaysAsServedUntilReadAgain)
{
    start();
    handshake();
    identification();
    // The image is compared after both reads, so the first area must not have changed while the
    // second was being served. Thirty passes give a change between reads many chances to show.
    for (int pass = 0; pass < 30; ++pass) {
        std::vector<uint8_t> a = read_ram(10, 0x2000);
        std::vector<uint8_t> b = read_ram(7, 0x2010);
        ASSERT_EQ(a.size(), 14u);
        ASSERT_EQ(b.size(), 11u);
        // Index 0 of the image stands for address 0x2000, so the area read from 0x2010 begins at
        // image + 0x10.
        const uint8_t *image = sim_ram();
        EXPECT_EQ(std::vector<uint8_t>(a.begin() + 3, a.begin() + 13), std::vector<uint8_t>(image, image + 10));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 3, b.begin() + 10),
                  std::vector<uint8_t>(image + 0x10, image + 0x17));
    }
    EXPECT_EQ(sim_protocol_errors(), 0u);
}

TEST_F(SimLine, FaultMemoryReadsInFramesOfOneOrTwoAndClears)
{
    start();
    handshake();
    identification();
    std::vector<std::vector<uint8_t>> frames = read_faults();
    const sim_fault *faults = nullptr;
    size_t count = sim_faults(&faults);
    // At least five records must be stored, so that the read needs several frames and has
    // something to put in order.
    ASSERT_GE(count, 5u);
    std::vector<uint8_t> sent;
    bool one = false, two = false;
    // The last frame is left out, as it is the acknowledgement that ends the read and carries no
    // records.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        const std::vector<uint8_t> &f = frames[i];
        EXPECT_EQ(f[2], SIM_TITLE_FAULTS);
        // A record takes five bytes on the line and counter, title and end byte three more: one
        // record gives length 8, two give 13.
        ASSERT_TRUE(f[0] == 8 || f[0] == 13) << int(f[0]);
        (f[0] == 8 ? one : two) = true;
        sent.insert(sent.end(), f.begin() + 3, f.end() - 1);
    }
    EXPECT_TRUE(one && two);
    EXPECT_EQ(frames.back()[2], 0x09);
    std::vector<uint8_t> stored;
    bool counts_of_64 = false;
    for (size_t i = 0; i < count; ++i) {
        stored.insert(stored.end(),
                      {faults[i].code, faults[i].status, faults[i].aux1, faults[i].aux2, faults[i].count});
        // Some record must have a count of 64 or more, so that the comparison of sent and stored
        // bytes also covers counts that need more than six bits.
        counts_of_64 |= faults[i].count >= 64;
    }
    EXPECT_EQ(sent, stored);
    EXPECT_TRUE(counts_of_64);

    // A second read starts again from the first record.
    std::vector<std::vector<uint8_t>> again = read_faults();
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < again.size(); ++i) {
        // The counter belongs to the session and not to the read, so it differs the second time;
        // copying the old one lets the rest of the frame be compared whole.
        again[i][1] = frames[i][1];  // the counters go on
        EXPECT_EQ(again[i], frames[i]);
    }

    // Title 0x05 asks for the fault memory to be cleared. The ECU answers with an acknowledgement,
    // and a read after it finds no records, so that the end frame comes alone.
    send_frame(0x05);
    std::vector<uint8_t> ack = receive_frame();
    EXPECT_EQ(ack[2], 0x09);
    EXPECT_EQ(sim_faults(&faults), 0u);
    frames = read_faults();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][2], 0x09);
    EXPECT_EQ(sim_get_stats().clears, 1u);
    EXPECT_EQ(sim_protocol_errors(), 0u);
}

// Titles and lengths of frames, "FC/8 09/3".
std::string titles_of(const std::vector<std::vector<uint8_t>> &frames)
{
    std::string text;
    for (const std::vector<uint8_t> &f : frames) {
        // The longest piece is a space, two hex digits, a slash and three decimal digits, which
        // with the NUL makes 8 of the 16 bytes.
        char one[16];
        // A frame too short to hold a title is shown with title 00. The length byte must be there
        // in each frame.
        snprintf(one, sizeof one, "%s%02X/%u", text.empty() ? "" : " ", f.size() > 2 ? f[2] : 0, f[0]);
        text += one;
    }
    return text;
}

TEST_F(SimLine, FaultMemoryReadInEitherTurnSendsTheSameRecords)
{
    // Three records do not fit one frame, so they split into a frame of two (length 13) and one of
    // a single record (length 8). The last member is not sent and is left out of the comparison
    // below.
    const sim_fault two[] = {{0x1C, 0x04, 0, 0, 3, true}, {0x2D, 0x08, 0, 0, 70, false}, {0x05, 0, 0, 0, 12, false}};
    struct turn_case {
        const char *what;
        // Who goes on after a fault frame: with true the ECU sends its next frame once the tester
        // has acknowledged; with false the tester has to ask again.
        bool ecu_turn;
        size_t records;  // of `two`
        const char *frames;
        // In the console's turn each frame, the end frame included, costs a request, so three
        // records need 3. In the ECU's turn one request brings them all.
        uint32_t requests;  // read requests in one read
    };
    const turn_case cases[] = {
        {"console's turn", false, 3, "FC/13 FC/8 09/3", 3},
        {"console's turn, empty", false, 0, "09/3", 1},
        {"ECU's turn", true, 3, "FC/13 FC/8 09/3", 1},
        {"ECU's turn, one record", true, 1, "FC/8 09/3", 1},
        {"ECU's turn, empty: a fault frame without records", true, 0, "FC/3 09/3", 1},
    };
    for (const turn_case &c : cases) {
        SCOPED_TRACE(c.what);
        options.fault_turn_ecu = c.ecu_turn;
        start();
        // Set after start() and before the read; with a count of 0 the memory is empty and the
        // array is not used.
        sim_set_faults(two, c.records);
        handshake();
        identification();
        // Two reads in one session: the second must start again from the first record, not go on
        // where the first ended.
        for (int read = 0; read < 2; ++read) {
            std::vector<std::vector<uint8_t>> frames = c.ecu_turn ? read_faults_in_the_ecus_turn() : read_faults();
            EXPECT_EQ(titles_of(frames), c.frames);
            std::vector<uint8_t> sent;
            // Length 8 is the smallest with a record in it, so this passes over the end frame and
            // the fault frame without records, both of length 3.
            for (const std::vector<uint8_t> &f : frames)
                if (f[0] >= 8)
                    sent.insert(sent.end(), f.begin() + 3, f.end() - 1);
            std::vector<uint8_t> stored;
            for (size_t i = 0; i < c.records; ++i)
                stored.insert(stored.end(), {two[i].code, two[i].status, two[i].aux1, two[i].aux2, two[i].count});
            EXPECT_EQ(sent, stored) << "read " << read;
        }
        // Two reads were made, so the count of requests for one is doubled.
        EXPECT_EQ(sim_get_stats().fault_reads, 2 * c.requests);
        // After the end frame the tester has the turn: an idle ACK is answered.
        send_frame(SIM_TITLE_ACK);
        EXPECT_EQ(titles_of({receive_frame()}), "09/3");
        EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
        EXPECT_EQ(unanswered, 0u);
    }
}

TEST_F(SimLine, AConsoleAgainstTheEcusTurnCollidesAndTheErrorIsSaid)
{
    options.fault_turn_ecu = true;
    start();
    handshake();
    identification();
    // The console's acknowledgement and request back to back: the ECU is
    // already sending its next frame when the request comes.
    read_faults();
    EXPECT_GT(sim_protocol_errors(), 0u);
}

TEST_F(SimLine, TesterMistakesAreProtocolErrors)
{
    struct mistake_case {
        const char *name;
        // Added to the counter the tester would rightly use. After the ECU's frame 1 the tester
        // owes 2, so a shift of 1 sends 3 and a shift of -1 sends 1 again.
        int8_t counter_shift;
        bool wrong_complement;
        const char *error;
    };
    const mistake_case cases[] = {
        {"counter one too high", 1, false, "counter"},
        {"counter unchanged", -1, false, "counter"},
        {"wrong complement", 0, true, "complement"},
    };
    for (const mistake_case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        handshake();
        if (c.wrong_complement) {
            uint8_t length = 0;
            read_one(&length);
            // The length goes back as it came, 13 where 0xF2 is due. Reading its echo then brings
            // the ECU to judge it.
            write(length);  // not its complement
            read(1);
        } else {
            receive_frame();
            counter = static_cast<uint8_t>(counter + c.counter_shift);
            send_frame(0x09);
        }
        // One mistake must leave exactly one record, not a string of errors following from it.
        EXPECT_EQ(sim_protocol_errors(), 1u);
        EXPECT_NE(std::string(sim_last_protocol_error()).find(c.error), std::string::npos) << sim_last_protocol_error();
    }
}

TEST_F(SimLine, MissingComplementTimesOutAndTheEcuListensAgain)
{
    start();
    handshake();
    uint8_t length = 0;
    read_one(&length);
    now += 100 * MS;  // the ECU waits about 55 ms
    // Runs the ECU up to this time without reading a byte, so that its time-out takes effect
    // before the tester sends.
    sim_advance(now);
    EXPECT_EQ(sim_protocol_errors(), 1u);
    // The frame was broken off by hand after its length, so the number for the tester's next frame
    // is set by hand too: 2, following the ECU's 1.
    counter = 2;
    EXPECT_EQ(send_frame(0x09), 0);  // heard as a new frame
    EXPECT_FALSE(receive_frame().empty());
}

// --- Fault injection ------------------------------------------------------

TEST_F(SimLine, SilentFromEachHandshakeByte)
{
    // Bytes 0 to 5 are the sync and two key bytes sent twice. Silence from byte k on lets exactly
    // k bytes through, none at all for k = 0.
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // A spot is a kind, a frame number and a byte number, the last two counted from zero.
        options.silent_from = {SIM_AT_HANDSHAKE, 0, k};
        start();
        wake();
        EXPECT_EQ(read(6).size(), k);
        EXPECT_TRUE(read(1, 5000).empty());
    }
}

TEST_F(SimLine, SilentFromEachBytePositionOfAFrame)
{
    struct frame_case {
        const char *name;
        sim_spot_kind kind;
        // Size of the whole frame: the length byte and the 13 bytes it announces. The inner loop
        // thus tries each position, the end byte included.
        size_t bytes;
    };
    const frame_case cases[] = {
        {"identification", SIM_AT_IDENT_FRAME, 14},
        {"RAM reply", SIM_AT_RAM_REPLY, 14},
        {"fault frame", SIM_AT_FAULT_FRAME, 14},
    };
    zero_timing();
    for (const frame_case &c : cases) {
        for (uint32_t k = 0; k < c.bytes; ++k) {
            SCOPED_TRACE(std::string(c.name) + " byte " + std::to_string(k));
            options.silent_from = {c.kind, 0, k};
            start();
            handshake();
            // The other kinds of frame come later in the conversation, so the identification has
            // to be finished first. Where it is itself the frame to break off, it must not be read
            // beforehand.
            if (c.kind != SIM_AT_IDENT_FRAME)
                identification();
            // The request asks for 10 bytes from 0x2000, the address going high byte first.
            if (c.kind == SIM_AT_RAM_REPLY)
                send_frame(0x01, {10, 0x20, 0x00});
            if (c.kind == SIM_AT_FAULT_FRAME)
                send_frame(0x07);
            size_t got = 0;
            uint8_t b = 0;
            // Counts bytes until one fails to come. The number must be k, since bytes 0 to k - 1
            // are still sent.
            while (receive_byte(&b, true) == 0)
                ++got;
            EXPECT_EQ(got, k);
        }
    }
}

TEST_F(SimLine, SilentFromAByteCountedOverTheWholeConversation)
{
    zero_timing();
    // Here the byte number runs on through the whole conversation instead of starting again in
    // each frame. Bytes 0 to 5 fill the handshake, so 6 is the first byte of the identification.
    options.silent_from = {SIM_AT_ANY_BYTE, 0, 6};
    start();
    EXPECT_EQ(handshake().size(), 6u);  // sync and keys, twice
    EXPECT_TRUE(read(1).empty());
}

TEST_F(SimLine, WrongComplementsAreSeenByTheTester)
{
    zero_timing();
    // Spoils the ECU's complement of each byte in each frame, not of a single one.
    options.wrong_byte = {SIM_AT_COMPLEMENT, SIM_EVERY, SIM_EVERY};
    start();
    handshake();
    receive_frame();
    // A frame that was answered properly gives 0; the wrong complements are reported as 2.
    EXPECT_EQ(send_frame(0x09), 2);
    // The ECU carries on: the next frame comes.
    EXPECT_EQ(receive_frame()[2], SIM_TITLE_IDENT);
}

TEST_F(SimLine, OddLengthBytesInAReply)
{
    zero_timing();
    // Values on both sides of the limits tested below: 0 and 1 are too small, 2 and 0x7F are the
    // ends of the usable range, 0x80 and 0xFF lie above it.
    const uint8_t lengths[] = {0x00, 0x01, 0x02, 0x10, 0x7F, 0x80, 0xFF};
    for (uint8_t l : lengths) {
        SCOPED_TRACE(int(l));
        // Frame 0 alone is affected, so the second RAM reply comes with its proper length and can
        // show that both sides are still in step.
        options.odd_length = {SIM_AT_RAM_REPLY, 0, 0};
        options.odd_length_value = l;
        start();
        handshake();
        identification();
        std::vector<uint8_t> reply = read_ram(10, 0x2000);
        EXPECT_EQ(reply[0], l);
        // In this range the frame really has the announced size: 0x10 gives 17 bytes with the
        // length itself, and 2 gives just length, counter and end byte.
        if (l >= 2 && l <= 127) {
            EXPECT_EQ(reply.size(), l + 1u);
            EXPECT_EQ(reply.back(), 0x03);
        } else {
            EXPECT_EQ(reply.size(), 2u);  // the counter and nothing else
        }
        // Still in step: the next reply is whole.
        EXPECT_EQ(read_ram(10, 0x2000).size(), 14u);
        EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    }
}

TEST_F(SimLine, EndlessFaultMemoryAndIdentification)
{
    zero_timing();
    options.endless_faults = true;
    start();
    handshake();
    identification();
    // The end frame never comes, so the read has to stop by itself after 50 frames.
    std::vector<std::vector<uint8_t>> frames = read_faults(50);
    EXPECT_EQ(frames.size(), 50u);
    for (const std::vector<uint8_t> &f : frames)
        EXPECT_EQ(f[2], SIM_TITLE_FAULTS);

    // The options outlast start(), so the first setting must be switched off before the second is
    // tried alone.
    options.endless_faults = false;
    options.endless_ident = true;
    start();
    handshake();
    // The first identification frame is still a normal one with text. After it each
    // acknowledgement brings another identification frame of length 3, that is without data, and
    // no closing one.
    EXPECT_EQ(receive_frame()[0], 13);
    for (int i = 0; i < 40; ++i) {
        send_frame(0x09);
        std::vector<uint8_t> f = receive_frame();
        EXPECT_EQ(f[0], 3);
        EXPECT_EQ(f[2], SIM_TITLE_IDENT);
    }
}

TEST_F(SimLine, SessionEndsWhenTheTesterPausesTooLongIfAskedTo)
{
    const uint32_t timeouts_ms[] = {0, 1000};
    for (uint32_t timeout_ms : timeouts_ms) {
        SCOPED_TRACE(timeout_ms);
        // 0 sets no limit to the tester's pauses. The same pause of 1500 ms therefore ends the
        // session with a limit of 1000 ms and leaves it open without one.
        options.session_timeout_us = timeout_ms * 1000;
        start();
        handshake();
        identification();
        now += 1500 * MS;
        // A whole reply with ten data bytes has 14 bytes; 2 shows that none came.
        EXPECT_EQ(read_ram(10, 0x2000).size(), timeout_ms ? 2u : 14u);
        EXPECT_EQ(sim_get_stats().state, timeout_ms ? SIM_ASLEEP : SIM_SESSION);
    }
}

TEST_F(SimLine, TraceShowsBothSidesOnceEachInTheLineTraceFormat)
{
    fake_files_reset();
    char message[200] = "";
    // The trace must be open before the conversation starts, or the wake-up would be missing from
    // it.
    ASSERT_TRUE(trace_create(SIM_TRACE, "sim.trace", message, sizeof message)) << message;
    start();
    wake();
    read(6);  // looks ahead across the ECU's time-out
    // A wrong answer to 0x8A, where 0x75 is due, so that the trace also gets a protocol error with
    // its explanation.
    write(0x12);
    sim_reset(&options, now);
    trace_close(SIM_TRACE);
    const std::string text = fake_files_content("sim.trace");
    auto occurrences = [&text](const std::string &what) { return occurrences_in(text, what); };
    EXPECT_EQ(occurrences(" note wake-up: address 10\n"), 1u);
    // The sync byte twice (the ECU syncs again), never from a look ahead.
    EXPECT_EQ(occurrences(" in 55 ecu\n"), 2u);
    EXPECT_EQ(occurrences(" in 8A ecu\n"), 2u);
    EXPECT_EQ(occurrences(" out 12 complement\n"), 1u);
    EXPECT_EQ(occurrences(" note protocol error: complement of key byte 2 is 12"), 1u);
    // One writer, one reader: the trace reads back whole.
    size_t events = 0;
    char why[200] = "";
    EXPECT_TRUE(trace_check(text.data(), text.size(), &events, why, sizeof why)) << why;
    // The wake-up, six bytes from the ECU, the byte written and the error make nine events.
    EXPECT_GT(events, 8u);
}

// A tester doing anything at any time: what the machine promises must hold
// (a look ahead is what is then taken, bytes come in time order) and the
// sanitizers must find nothing.
TEST_F(SimLine, RandomTesterKeepsTheMachineConsistent)
{
    // A fixed start value makes each run take the same steps, so a failure can be repeated. The
    // arithmetic is unsigned and wraps at 32 bits.
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken. The range must not be 0.
        return (state >> 8) % range;
    };
    const char *settings[] = {"", "odd=ram:*:0x7F", "endless_faults=1,purge_wakes=1", "byte=0,gap=0,delay=0"};
    for (const char *text : settings) {
        SCOPED_TRACE(text);
        // Back to the defaults for each text, so that the settings of one round do not carry over
        // into the next.
        sim_default_options(&options);
        char err[100];
        ASSERT_TRUE(sim_parse_options(text, &options, err, sizeof err));
        start();
        uint64_t last_taken = 0;
        for (int step = 0; step < 20000; ++step) {
            // Time moves forward or stands still. About one step in four is a jump of up to 299
            // ms, long enough to cross time-outs; the others stay below 3 ms, in the order of
            // single bytes.
            now += next(4) == 0 ? next(300) * MS : next(3000);
            switch (next(10)) {
            case 0: sim_break(next(2) == 0, now); break;
            case 1:
                if (next(20) == 0)
                    sim_purge(now);
                break;
            case 2:
            case 3: write(static_cast<uint8_t>(next(256))); break;
            case 4:
                // Purges and wake-ups are made rare, about one step in 200 and one in 500, so that
                // conversations have room to get further between them.
                if (next(50) == 0)
                    wake();
                break;
            default: {
                uint64_t at = 0, taken_at = 0;
                uint8_t b = 0, taken = 0;
                // A byte due later than `now` is left alone, since something the tester does
                // before then may still change it. One that has arrived must be taken exactly as
                // it was foretold.
                if (sim_next_byte(&at, &b) && at <= now) {
                    ASSERT_TRUE(sim_take_byte(&taken, &taken_at));
                    ASSERT_EQ(taken, b);
                    ASSERT_EQ(taken_at, at);
                    ASSERT_GE(taken_at, last_taken);
                    last_taken = taken_at;
                }
            }
            }
        }
    }
}

// --- Cable and driver faults ------------------------------------------------

// Arrival times of the bytes coming to the tester, taken one by one.
std::vector<uint64_t> take_times(size_t count)
{
    std::vector<uint64_t> times;
    uint8_t b = 0;
    uint64_t at = 0;
    // Ends early when no further byte comes, so callers check the size. The fixture's `now` is not
    // moved.
    while (times.size() < count && sim_take_byte(&b, &at))
        times.push_back(at);
    return times;
}

TEST_F(SimLine, LatencyTimerPassesBytesOnAtItsTicksOnly)
{
    // The same conversation on a sound line gives each byte's arrival; with
    // a 16 ms timer each one comes at the first tick at or after it.
    constexpr uint64_t TICK = 16 * MS;
    start();
    wake();
    write(0x75);  // too late for the handshake; the echo and repeats follow
    const std::vector<uint64_t> sound = take_times(7);
    ASSERT_EQ(sound.size(), 7u);

    options.latency_us = TICK;
    start();
    wake();
    write(0x75);
    const std::vector<uint64_t> late = take_times(7);
    ASSERT_EQ(late.size(), sound.size());
    // Ticks count from 5 ms, not from zero: 21 ms, 37 ms and so on. A byte that arrives at 22 ms
    // is passed on at 37 ms, one that arrives at 21 ms at once. That is why the delay must stay
    // below a full tick.
    const uint64_t origin = 5 * MS;
    for (size_t i = 0; i < sound.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((late[i] - origin) % TICK, 0u);
        EXPECT_GE(late[i], sound[i]);
        EXPECT_LT(late[i], sound[i] + TICK);
    }
}

TEST_F(SimLine, ConversationHoldsThroughALatencyTimer)
{
    // Each byte may reach the tester almost 16 ms late, and its complement goes out that much
    // later. The ECU's time-outs must leave room for this.
    options.latency_us = 16 * MS;
    start();
    ASSERT_EQ(handshake().size(), 6u);
    EXPECT_EQ(identification().size(), 4u);
    EXPECT_EQ(read_ram(10, 0x2000).size(), 14u);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
}

TEST_F(SimLine, ChangedEchoLeavesTheBreakAndTheEcuAlone)
{
    options.echo_xor = 0x0F;
    start();
    write(0x55);
    // 0x55 ^ 0x0F = 0x5A. The break below must still read as 0x00 and not as 0x0F, because it is
    // no echo of a written byte.
    EXPECT_EQ(read(2, 100), std::vector<uint8_t>{0x5A});
    sim_break(true, now);
    EXPECT_EQ(read(2, 100), std::vector<uint8_t>{0x00});
    sim_break(false, now);
    now += 3000 * MS;
    // The ECU hears the true bytes: the whole identification comes.
    ASSERT_EQ(handshake().size(), 6u);
    EXPECT_EQ(identification().size(), 4u);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
}

TEST_F(SimLine, HeldBreakSwallowsWhatIsWrittenMeanwhile)
{
    start();
    sim_break(true, now);
    // However long the break is held, it arrives as a single NUL byte.
    EXPECT_EQ(read(2, 500), std::vector<uint8_t>{0x00});
    write(0x55);
    EXPECT_TRUE(read(1, 500).empty());
    sim_break(false, now);
    // The byte written during the break is lost, not kept back: releasing the line does not bring
    // its echo.
    EXPECT_TRUE(read(1, 500).empty());
}

TEST_F(SimLine, BreakIgnoredByTheDriverNeverReachesTheLine)
{
    options.break_on_line = false;
    start();
    sim_break(true, now);
    EXPECT_TRUE(read(1, 500).empty());
    // The driver was told to hold a break, but the line is free, so this byte is echoed as usual.
    write(0x55);
    EXPECT_EQ(read(2, 100), std::vector<uint8_t>{0x55});
    sim_break(false, now);
    now += 3000 * MS;
    wake();
    EXPECT_TRUE(read(3, 3000).empty());
    // The address is sent as breaks, so none of it reaches the ECU and no attempt is counted as a
    // wake-up.
    EXPECT_EQ(sim_get_stats().wakeups, 0u);
}

TEST_F(SimLine, SimulatedBreakEndsOnItsOwnAndTheAddressIsLost)
{
    // Just short of one 200 ms address bit. The address 0x10 begins with a start bit and four zero
    // bits, a full second of low line, which cannot be kept up with breaks that end after 196 ms.
    options.break_cut_us = 196 * MS;
    start();
    const uint64_t began = now;
    sim_break(true, now);
    // The fake break's slow NUL byte is whole when the break ends.
    EXPECT_EQ(read(1, 300), std::vector<uint8_t>{0x00});
    EXPECT_EQ(now, began + 196 * MS);
    // The tester has not released its break yet, but it ended by itself at 196 ms, so a byte
    // written now crosses and is echoed after the normal byte time.
    now = began + 500 * MS;
    const uint64_t written = now;
    write(0x55);
    uint8_t b = 0;
    uint64_t at = 0;
    ASSERT_TRUE(sim_take_byte(&b, &at));
    EXPECT_EQ(b, 0x55);
    EXPECT_EQ(at, written + options.byte_us);
    now = began + 1000 * MS;
    sim_break(false, now);
    now += 3000 * MS;
    wake();
    EXPECT_TRUE(read(3, 3000).empty());
    EXPECT_EQ(sim_get_stats().wakeups, 0u);
    // The ECU did notice activity on the line, but as attempts that failed.
    EXPECT_GE(sim_get_stats().bad_wakeups, 1u);
}

TEST_F(SimLine, WithoutAnEcuOnlyTheInterfaceAnswers)
{
    options.ecu_present = false;
    start();
    wake();
    EXPECT_TRUE(read(3, 3000).empty());
    write(0x55);
    // The echo is made by the interface and comes without an ECU; no second byte follows it.
    EXPECT_EQ(read(2, 100), std::vector<uint8_t>{0x55});
    EXPECT_EQ(sim_get_stats().state, SIM_ASLEEP);
}

// The echoes chosen by their write's number: the first lost, the third late.
TEST_F(SimLine, ChosenEchoesAreLostOrLate)
{
    options.ecu_present = false;
    // Each bit stands for one write, the lowest for the first: 0x1 picks the first and 0x4, bit 2,
    // the third. The second write stays as a check with normal timing.
    options.lost_echoes = 0x1;
    options.late_echoes = 0x4;
    options.late_echo_us = 30 * MS;
    start();
    write(0x11);
    EXPECT_TRUE(read(1, 100).empty());
    write(0x22);
    const uint64_t second = now;
    EXPECT_EQ(read(1, 100), std::vector<uint8_t>{0x22});
    EXPECT_EQ(now, second + options.byte_us);
    write(0x33);
    const uint64_t third = now;
    EXPECT_EQ(read(1, 100), std::vector<uint8_t>{0x33});
    // The extra delay is added to the byte time and does not replace it.
    EXPECT_EQ(now, third + options.byte_us + 30 * MS);
}

// An AT-command device: silent at 4800 baud, its name for ATI at 38400.
TEST_F(SimLine, AnElm327AnswersAtiOnlyAtItsOwnSpeed)
{
    options.elm327 = true;
    start();
    sim_line_speed(4800, now);
    for (uint8_t b : {'A', 'T', 'I', '\r'})
        write(b);
    // At the wrong speed not even the echo of the command comes back.
    EXPECT_TRUE(read(1, 500).empty());
    sim_line_speed(38400, now);
    for (uint8_t b : {'A', 'T', 'I', '\r'})
        write(b);
    const std::vector<uint8_t> answer = read(64, 500);
    // The device echoes the command with its carriage return, then sends its name, two more
    // returns and the prompt.
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "ATI\rELM327 v1.5\r\r>");
    sim_break(true, now);
    // A break through this device leaves no NUL byte, unlike one on the plain interface.
    EXPECT_TRUE(read(1, 500).empty());
    sim_break(false, now);
    // No ECU answers through it.
    now += 3000 * MS;
    wake();
    EXPECT_TRUE(read(3, 3000).empty());
    EXPECT_EQ(sim_get_stats().wakeups, 0u);
}

// --- Options --------------------------------------------------------------

// One setting's text, the member it must set and the value it must leave.
template <typename T> struct member_case {
    const char *text;
    // A pointer to member, so that one loop can write and read whichever option the text is about.
    T sim_options::*member;
    T expected;
};

template <typename T, size_t N> void expect_each_sets_its_member(const member_case<T> (&cases)[N])
{
    for (const member_case<T> &c : cases) {
        SCOPED_TRACE(c.text);
        sim_options o;
        sim_default_options(&o);
        // Flipping the lowest bit gives a start value that surely differs, 2082 for 2083 or true
        // for false. Without it, a setting whose expected value is also the default would pass
        // even if it did nothing.
        o.*c.member = static_cast<T>(c.expected ^ 1);  // anything but the value expected
        char err[100];
        ASSERT_TRUE(sim_parse_options(c.text, &o, err, sizeof err)) << err;
        EXPECT_EQ(o.*c.member, c.expected);
    }
}

// Each setting in its unit lands in the member it names.
TEST(SimOptions, EverySettingSetsItsMemberInItsUnit)
{
    // Byte time is given in microseconds, the other times in milliseconds and stored times 1000,
    // while counts, percentages, masks and the seed are taken as they are. resync=4294967 is the
    // largest that fits: 4294967000 is just below 2^32.
    const member_case<uint32_t> numbers[] = {
        {"byte=2083", &sim_options::byte_us, 2083},
        {"w1=250", &sim_options::w1_us, 250000},
        {"w2=0x10", &sim_options::w2_us, 16000},
        {"w3=010", &sim_options::w3_us, 10000},  // decimal, not octal
        {"first=1", &sim_options::first_block_us, 1000},
        {"gap=7", &sim_options::gap_us, 7000},
        {"delay=0", &sim_options::response_us, 0},
        {"w4=200", &sim_options::w4_us, 200000},
        {"resync=4294967", &sim_options::resync_us, 4294967000u},
        {"repeats=1", &sim_options::resync_count, 1},
        {"timeout=1000", &sim_options::ack_timeout_us, 1000000},
        {"session=5", &sim_options::session_timeout_us, 5000},
        {"tolerance=5", &sim_options::bit_tolerance_pct, 5},
        {"seed=0xFFFFFFFF", &sim_options::seed, 0xFFFFFFFFu},
        {"latency=16", &sim_options::latency_us, 16000},
        {"break_cut=196", &sim_options::break_cut_us, 196000},
        {"lost_echoes=0x1", &sim_options::lost_echoes, 1},
        {"late_echoes=0x1F", &sim_options::late_echoes, 0x1F},
        {"late_by=5", &sim_options::late_echo_us, 5000},
    };
    expect_each_sets_its_member(numbers);

    const member_case<uint8_t> bytes[] = {
        {"key1=0x7F", &sim_options::key1, 0x7F},
        {"key2=255", &sim_options::key2, 0xFF},
        {"xor=1", &sim_options::wrong_xor, 0x01},
        {"echo_xor=0x0F", &sim_options::echo_xor, 0x0F},
        {"break_byte=0x80", &sim_options::break_byte, 0x80},
    };
    expect_each_sets_its_member(bytes);

    // Settings with two values are tried both ways where the text could be read with the wrong
    // sense, as with echo and fault_turn.
    const member_case<bool> switches[] = {
        {"echo=0", &sim_options::echo, false},
        {"echo=1", &sim_options::echo, true},
        {"purge_wakes=1", &sim_options::purge_wakes, true},
        {"engine=0", &sim_options::engine_model, false},
        {"endless_faults=1", &sim_options::endless_faults, true},
        {"endless_ident=1", &sim_options::endless_ident, true},
        {"break=0", &sim_options::break_on_line, false},
        {"ecu=0", &sim_options::ecu_present, false},
        {"fault_turn=ecu", &sim_options::fault_turn_ecu, true},
        {"fault_turn=console", &sim_options::fault_turn_ecu, false},
        {"elm327=1", &sim_options::elm327, true},
    };
    expect_each_sets_its_member(switches);
}

TEST(SimOptions, ParsesSpotsAndPaths)
{
    sim_options o;
    sim_default_options(&o);
    char err[100];
    ASSERT_TRUE(sim_parse_options("trace=/tmp/t x", &o, err, sizeof err));
    EXPECT_STREQ(o.trace_path, "/tmp/t x");

    // Frame and byte numbers follow the kind, and * stands for SIM_EVERY. For odd the third part
    // is not a position but the length to send, so 0x7F lands in odd_length_value.
    ASSERT_TRUE(sim_parse_options("silent=ident:1:4,wrong=complement:*:*,xor=0x01,odd=ram:0:0x7F", &o, err, sizeof err))
        << err;
    EXPECT_EQ(o.silent_from.kind, SIM_AT_IDENT_FRAME);
    EXPECT_EQ(o.silent_from.frame, 1u);
    EXPECT_EQ(o.silent_from.byte, 4u);
    EXPECT_EQ(o.wrong_byte.kind, SIM_AT_COMPLEMENT);
    EXPECT_EQ(o.wrong_byte.frame, SIM_EVERY);
    EXPECT_EQ(o.wrong_byte.byte, SIM_EVERY);
    EXPECT_EQ(o.wrong_xor, 0x01);
    EXPECT_EQ(o.odd_length.kind, SIM_AT_RAM_REPLY);
    EXPECT_EQ(o.odd_length.frame, 0u);
    EXPECT_EQ(o.odd_length_value, 0x7F);

    // The value of a single setting is taken whole, commas and all.
    const sim_setting *trace = sim_find_setting("trace", 5);
    ASSERT_NE(trace, nullptr);
    // 8 is the length of the value. In a list of settings the comma would end the path after
    // /tmp/a; applied singly it belongs to it.
    ASSERT_TRUE(sim_apply_setting(trace, "/tmp/a,b", 8, &o, err, sizeof err));
    EXPECT_STREQ(o.trace_path, "/tmp/a,b");
}

// The delays go, what the ECU waits for stays; later settings win.
TEST(SimOptions, ZeroDelayKeepsTheTimeOuts)
{
    sim_options o;
    sim_default_options(&o);
    // Clears what slows the conversation down. The time-outs must stay, because an ECU that waited
    // for no time could not be answered.
    sim_zero_delays(&o);
    for (uint32_t delay : {o.byte_us, o.w1_us, o.w2_us, o.w3_us, o.first_block_us, o.gap_us, o.response_us})
        EXPECT_EQ(delay, 0u);
    sim_options defaults;
    sim_default_options(&defaults);
    EXPECT_EQ(o.w4_us, defaults.w4_us);
    EXPECT_EQ(o.resync_us, defaults.resync_us);
    EXPECT_EQ(o.resync_count, defaults.resync_count);
    EXPECT_EQ(o.ack_timeout_us, defaults.ack_timeout_us);

    sim_options set;
    sim_default_options(&set);
    char err[100];
    // Order counts: zero_delay clears the gap first, then gap=5 sets it to 5000 us while the other
    // delays stay at 0. The other way round the gap would be lost.
    ASSERT_TRUE(sim_parse_options("zero_delay=1,gap=5", &set, err, sizeof err)) << err;
    EXPECT_EQ(set.gap_us, 5000u);
    EXPECT_EQ(set.response_us, 0u);
    EXPECT_EQ(set.byte_us, 0u);
    EXPECT_EQ(set.first_block_us, 0u);
    EXPECT_EQ(set.w4_us, defaults.w4_us);
}

TEST(SimOptions, RejectsNonsenseAndKeepsTheOldValue)
{
    sim_options o;
    sim_default_options(&o);
    char err[100];
    // This many characters leave no room for the terminating NUL. The string is a named variable
    // because the table below keeps a pointer into it.
    const std::string long_path = "trace=" + std::string(SIM_PATH_SIZE, 'x');
    // Several entries lie just past a limit: key1=256 and xor=0x100 exceed a byte, byte=4294967296
    // is 2^32, and gap=4294968 fits as milliseconds but not after the factor 1000. The rest are
    // missing parts, unknown names, stray characters and words that match only in part.
    const char *bad[] = {"gap",
                         "gap=",
                         "gap=x",
                         "speed=9",
                         "w1=12ms",
                         "key1=256",
                         "silent=ident:1",
                         "silent=engine:0:0",
                         "odd=ram:0:300",
                         "wrong=ram:x:1",
                         "silent=ram:0:",
                         "gap=-1",
                         "gap=4294968",
                         "byte=4294967296",
                         "gap=0x",
                         "gap= 1",
                         "echo=2",
                         "zero_delay=0",
                         "xor=0x100",
                         "fault_turn=",
                         "fault_turn=1",
                         "fault_turn=ECU",
                         "fault_turn=ecus",
                         long_path.c_str()};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(sim_parse_options(text, &o, err, sizeof err));
        EXPECT_NE(err[0], '\0');
    }
    // All the bad texts went through the same `o`, so a value changed by any of them in the
    // members below would still show here.
    sim_options defaults;
    sim_default_options(&defaults);
    EXPECT_EQ(o.gap_us, defaults.gap_us);
    EXPECT_EQ(o.byte_us, defaults.byte_us);
    EXPECT_EQ(o.key1, defaults.key1);
    EXPECT_EQ(o.echo, defaults.echo);
    EXPECT_EQ(o.silent_from.kind, SIM_AT_NONE);
    EXPECT_FALSE(o.fault_turn_ecu);
    EXPECT_STREQ(o.trace_path, "");
    EXPECT_TRUE(sim_parse_options("", &o, err, sizeof err));
    // Empty items, as before a leading or after a trailing comma, are passed over and not taken
    // for errors.
    EXPECT_TRUE(sim_parse_options(",gap=1,", &o, err, sizeof err));
}

TEST(SimOptions, EverySettingIsFoundByItsName)
{
    // Compares addresses, not names, so two entries sharing a name would fail too: the search
    // could return just one of them.
    for (const sim_setting &s : SIM_SETTINGS)
        EXPECT_EQ(sim_find_setting(s.name, std::strlen(s.name)), &s) << s.name;
    // The name counts by the length given, and that must match in full: "ga" is not enough for
    // gap, and "gapx" is too much.
    EXPECT_EQ(sim_find_setting("gap", 2), nullptr);
    EXPECT_EQ(sim_find_setting("gapx", 4), nullptr);
}

}  // namespace
