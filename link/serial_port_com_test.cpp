// The six-byte key read on a real COM port whose time-outs were first set to
// what other programs leave behind. Run under wine by
// tools/e2e/wine_key_read.sh: the port named by CORVANE_COM_PORT
// ("\\.\com6") is a pseudo-terminal whose far side, tools/e2e/key_bytes_pty.py,
// stands in for the interface and the ECU. It answers CUE_SYNC_ONLY with the
// sync byte alone and CUE_SPLIT with the sync byte and, some hundreds of
// milliseconds later, the other five; every other byte it echoes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/line.h"
#include "link/serial_port.h"
#include "link/wakeup.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace {

constexpr uint8_t CUE_SYNC_ONLY = 0xC1;
constexpr uint8_t CUE_SPLIT = 0xC6;
// Longer than the far side's pause in a split answer: whatever a failed
// case left on its way has arrived when the next one purges.
constexpr uint32_t SETTLE_MS = 600;
constexpr uint32_t PURGE_ALL =
    SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR;
// What tmp holds where the read put nothing.
constexpr char UNTOUCHED = 'x';

struct leftover_case {
    const char *what;
    serial_timeouts left;
};
const leftover_case LEFTOVERS[] = {
    {"a 5 ms interval", {5, 0, 0, 0, 0}},
    // Windows returns as soon as one byte is there; wine takes it as a plain
    // total time-out.
    {"return on the first byte", {0xFFFFFFFFu, 0xFFFFFFFFu, 100, 0, 0}},
    {"a long per-byte allowance", {0, 500, 0, 0, 0}},
    // Each field its own value: the port reports them back only when each
    // reaches its own field of the driver's record.
    {"every field set", {7, 300, 13, 17, 19}},
};

// The first six bytes of tmp in hexadecimal, "55 01 8A 55 01 8A".
std::string first_six(const char *tmp)
{
    std::string out;
    for (int i = 0; i < 6; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", static_cast<unsigned>(static_cast<uint8_t>(tmp[i])));
        out += hex;
    }
    return out;
}

class KeyReadOnAComPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *name = std::getenv("CORVANE_COM_PORT");
        ASSERT_NE(name, nullptr) << "CORVANE_COM_PORT names no port";
        port_name = name;
        std::memset(tmp, UNTOUCHED, sizeof tmp);
    }

    void TearDown() override
    {
        if (port_handle != nullptr)
            line_close(port_handle);
        port_handle = nullptr;
    }

    // Opens the port, leaves the time-outs another program might have set,
    // then configures it as the console's open does; the line is clean
    // afterwards.
    void open_with_leftovers(const serial_timeouts &left)
    {
        port_handle = line_open(port_name);
        ASSERT_NE(port_handle, nullptr) << port_name << " does not open";
        ASSERT_TRUE(line_set_timeouts(port_handle, &left));
        serial_timeouts reported{};
        ASSERT_TRUE(line_get_timeouts(port_handle, &reported));
        ASSERT_EQ(std::memcmp(&reported, &left, sizeof left), 0) << "the port does not report the leftovers";
        configure_serial_port(port_handle, 4800);
        clock_sleep_ms(SETTLE_MS);
        line_purge(port_handle, PURGE_ALL);
    }

    // Asks the far side for its answer, then runs the handshake; returns
    // how long the handshake took, in milliseconds.
    uint64_t handshake_after(uint8_t cue)
    {
        line_write(port_handle, &cue, 1, &bytes_written);
        uint64_t started = clock_now_us();
        key_byte_handshake(nullptr, tmp);
        uint64_t took_ms = (clock_now_us() - started) / 1000;
        std::printf("\n");
        return took_ms;
    }

    const char *port_name = nullptr;
    char tmp[128];
};

TEST_F(KeyReadOnAComPort, WaitsForAllSixBytesAndAnswersKeyByteTwo)
{
    for (const leftover_case &c : LEFTOVERS) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open_with_leftovers(c.left));
        handshake_after(CUE_SPLIT);
        // 55 01 8A 55 01 8A came; key byte 2 was answered with 0x75 and
        // its echo read back into position 0.
        EXPECT_EQ(first_six(tmp), "75 01 75 55 01 8A");
        EXPECT_EQ(bytes_read, 1u) << "no echo of the answer";
        TearDown();
    }
}

TEST_F(KeyReadOnAComPort, OneByteAloneWaitsOutTheWholeTimeOut)
{
    for (const leftover_case &c : LEFTOVERS) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_NO_FATAL_FAILURE(open_with_leftovers(c.left));
        uint64_t took_ms = handshake_after(CUE_SYNC_ONLY);
        std::printf("%s: the read took %llu ms\n", c.what, static_cast<unsigned long long>(took_ms));
        // About two seconds: not cut short by an interval time-out, not
        // stretched by a per-byte one. The upper bound leaves room for a
        // busy machine.
        EXPECT_GE(took_ms, 1900u);
        EXPECT_LT(took_ms, 3500u);
        // The sync byte alone, and no answer ("78" is the untouched 'x').
        EXPECT_EQ(first_six(tmp), "55 78 78 78 78 78");
        TearDown();
    }
}

}  // namespace
