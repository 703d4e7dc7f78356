// The Windows serial port on kernel32, run under wine: which names open,
// how serial_settings lands in the DCB, and how a read that cannot be served
// still takes its time-out (on the virtual clock).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock-fake.h"
#include "platform/serial.h"
#include "platform/serial_test_support.h"
#include "platform/win32.h"

namespace {

// A scratch file in the temporary folder, removed at the end of the test.
struct scratch_file {
    std::string path;

    // The handle is closed before the constructor returns, so that open() can later take the file
    // with no sharing.
    explicit scratch_file(const std::string &content)
    {
        char folder[MAX_PATH];
        char name[MAX_PATH];
        GetTempPathA(sizeof folder, folder);
        // The 0 lets Windows pick an unused name and create the file at once, which reserves the
        // name; the CREATE_ALWAYS below then opens that same file and empties it.
        GetTempFileNameA(folder, "cvn", 0, name);
        path = name;
        HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
    }
    // Windows will not delete a file held open without delete sharing, so a handle from open()
    // must be closed before the scratch_file goes out of scope.
    ~scratch_file() { DeleteFileA(path.c_str()); }

    // Opens with share mode 0, so a second open fails while any other handle to the file remains.
    // The caller owns the handle. With GENERIC_WRITE alone the handle refuses reads, which is how
    // the DeadPortRead tests obtain a failing port.
    HANDLE open(DWORD access) const
    {
        return CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    DWORD size() const
    {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
            // A value that no test file can have, so that a missing file is not taken for an empty
            // one.
            return 0xFFFFFFFFu;
        }
        return data.nFileSizeLow;
    }
};

TEST(SerialOpen, RefusesEverythingThatIsNotASerialLine)
{
    scratch_file file("");
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    struct name_case {
        const char *what;
        std::string name;
        serial_open_reason failure;
    };
    // Names with nothing behind them expect SERIAL_NO_DEVICE; names of something that exists but
    // is no serial line expect SERIAL_NOT_SERIAL.
    const name_case cases[] = {
        {"a port that does not exist", "\\\\.\\com200", SERIAL_NO_DEVICE},
        {"a character device that is no serial line", "NUL", SERIAL_NOT_SERIAL},
        {"a file", file.path, SERIAL_NOT_SERIAL},
        {"a folder", folder, SERIAL_NOT_SERIAL},
        {"an empty name", "", SERIAL_NO_DEVICE},
    };
    for (const name_case &c : cases) {
        // Starts at a value no row expects, so a refusal that leaves the reason unset fails the
        // check below.
        serial_open_reason why = SERIAL_OPENED;
        uint32_t code = 0;
        EXPECT_EQ(serial_open(c.name.c_str(), &why, &code), nullptr) << c.what;
        EXPECT_EQ(why, c.failure) << c.what << ", error " << code;
    }
    EXPECT_EQ(serial_open_named(nullptr), nullptr);
    // The file was not written, and the refused handle was closed again:
    // the exclusive open would stop the file being opened or removed.
    EXPECT_EQ(file.size(), 0u);
    HANDLE again = file.open(GENERIC_READ | GENERIC_WRITE);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

// Zeroes the record as bytes, any padding included, because the round trip below compares whole
// records with memcmp.
serial_settings all_clear_settings()
{
    serial_settings s;
    std::memset(&s, 0, sizeof s);
    return s;
}

// Each setting reaches its own DCB field and nothing else.
TEST(SerialSettings, EachFieldReachesItsOwnDcbField)
{
    struct field_case {
        const char *field;
        std::function<void(serial_settings &)> set;
        std::function<bool(const DCB &)> is_set;
    };
    // Every row sets a value other than zero, since a row whose value is zero would already hold
    // in a cleared DCB and fail the cross-check of the other rows. There is one row for each
    // member of serial_settings, so a new member needs a row here.
    const std::vector<field_case> cases = {
        {"BaudRate", [](serial_settings &s) { s.baud_rate = 4800; }, [](const DCB &d) { return d.BaudRate == 4800; }},
        {"fBinary", [](serial_settings &s) { s.binary = true; }, [](const DCB &d) { return d.fBinary == 1; }},
        {"fParity", [](serial_settings &s) { s.parity_check = true; }, [](const DCB &d) { return d.fParity == 1; }},
        {"fOutxCtsFlow", [](serial_settings &s) { s.outx_cts_flow = true; },
         [](const DCB &d) { return d.fOutxCtsFlow == 1; }},
        {"fOutxDsrFlow", [](serial_settings &s) { s.outx_dsr_flow = true; },
         [](const DCB &d) { return d.fOutxDsrFlow == 1; }},
        {"fDtrControl", [](serial_settings &s) { s.dtr_control = SERIAL_DTR_CONTROL_HANDSHAKE; },
         [](const DCB &d) { return d.fDtrControl == DTR_CONTROL_HANDSHAKE; }},
        {"fDsrSensitivity", [](serial_settings &s) { s.dsr_sensitivity = true; },
         [](const DCB &d) { return d.fDsrSensitivity == 1; }},
        {"fTXContinueOnXoff", [](serial_settings &s) { s.tx_continue_on_xoff = true; },
         [](const DCB &d) { return d.fTXContinueOnXoff == 1; }},
        {"fOutX", [](serial_settings &s) { s.out_x = true; }, [](const DCB &d) { return d.fOutX == 1; }},
        {"fInX", [](serial_settings &s) { s.in_x = true; }, [](const DCB &d) { return d.fInX == 1; }},
        {"fErrorChar", [](serial_settings &s) { s.error_char = true; }, [](const DCB &d) { return d.fErrorChar == 1; }},
        {"fNull", [](serial_settings &s) { s.null_strip = true; }, [](const DCB &d) { return d.fNull == 1; }},
        {"fRtsControl", [](serial_settings &s) { s.rts_control = SERIAL_RTS_CONTROL_TOGGLE; },
         [](const DCB &d) { return d.fRtsControl == RTS_CONTROL_TOGGLE; }},
        {"fAbortOnError", [](serial_settings &s) { s.abort_on_error = true; },
         [](const DCB &d) { return d.fAbortOnError == 1; }},
        {"ByteSize", [](serial_settings &s) { s.byte_size = 8; }, [](const DCB &d) { return d.ByteSize == 8; }},
        {"Parity", [](serial_settings &s) { s.parity = SERIAL_SPACEPARITY; },
         [](const DCB &d) { return d.Parity == SPACEPARITY; }},
        {"StopBits", [](serial_settings &s) { s.stop_bits = SERIAL_TWOSTOPBITS; },
         [](const DCB &d) { return d.StopBits == TWOSTOPBITS; }},
    };
    for (const field_case &c : cases) {
        serial_settings settings = all_clear_settings();
        c.set(settings);
        DCB dcb;
        std::memset(&dcb, 0, sizeof dcb);
        serial_settings_to_dcb(&settings, &dcb);
        EXPECT_TRUE(c.is_set(dcb)) << c.field;
        // No other field moved.
        for (const field_case &other : cases) {
            // Rows are told apart by address, which works because both loops go over the same
            // vector by reference.
            if (&other != &c) {
                EXPECT_FALSE(other.is_set(dcb)) << c.field << " also set " << other.field;
            }
        }
        // The way back starts from a cleared record too, so a field that is lost, or that lands in
        // another member, makes the bytes differ.
        serial_settings back = all_clear_settings();
        serial_settings_from_dcb(&dcb, &back);
        EXPECT_EQ(std::memcmp(&back, &settings, sizeof back), 0) << c.field;
    }
}

TEST(SerialSettings, FieldsNotNamedKeepWhatThePortReported)
{
    // The K-line line settings, written over a DCB whose every bit is set.
    serial_settings kline = all_clear_settings();
    // The members not assigned here stay false and must still be written: their DCB bits start at
    // 1 and are expected to be 0 below.
    kline.baud_rate = 4800;
    kline.binary = true;
    kline.dtr_control = SERIAL_DTR_CONTROL_DISABLE;
    kline.tx_continue_on_xoff = true;
    kline.rts_control = SERIAL_RTS_CONTROL_DISABLE;
    kline.byte_size = 8;
    kline.parity = SERIAL_NOPARITY;
    kline.stop_bits = SERIAL_ONESTOPBIT;

    DCB dcb;
    std::memset(&dcb, 0xFF, sizeof dcb);
    serial_settings_to_dcb(&kline, &dcb);

    // From here to wReserved1 are the DCB fields with no counterpart in serial_settings; they must
    // still hold all ones. DCBlength is among them, so the conversion does not fill in the
    // record's size.
    EXPECT_EQ(dcb.DCBlength, 0xFFFFFFFFu);
    // The unary plus makes a plain value of the bit-field, to which a reference cannot bind
    // directly. The field is 17 bits wide, so all ones reads 0x1FFFF.
    EXPECT_EQ(+dcb.fDummy2, 0x1FFFFu);
    EXPECT_EQ(dcb.wReserved, 0xFFFF);
    EXPECT_EQ(dcb.XonLim, 0xFFFF);
    EXPECT_EQ(dcb.XoffLim, 0xFFFF);
    // These fields are plain char; where that is signed, 0xFF would read as -1 and not equal 255
    // without the cast.
    EXPECT_EQ(static_cast<uint8_t>(dcb.XonChar), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(dcb.XoffChar), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(dcb.ErrorChar), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(dcb.EofChar), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(dcb.EvtChar), 0xFF);
    EXPECT_EQ(dcb.wReserved1, 0xFFFF);

    EXPECT_EQ(dcb.BaudRate, 4800u);
    EXPECT_EQ(+dcb.fBinary, 1u);
    EXPECT_EQ(+dcb.fParity, 0u);
    EXPECT_EQ(+dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(+dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(+dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(+dcb.fDsrSensitivity, 0u);
    EXPECT_EQ(+dcb.fTXContinueOnXoff, 1u);
    EXPECT_EQ(+dcb.fOutX, 0u);
    EXPECT_EQ(+dcb.fInX, 0u);
    EXPECT_EQ(+dcb.fErrorChar, 0u);
    EXPECT_EQ(+dcb.fNull, 0u);
    EXPECT_EQ(+dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(+dcb.fAbortOnError, 0u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
}

// A handle that is no port stands in for one whose device has gone: reads
// on it fail or end at once, as on a pulled USB cable.
class DeadPortRead : public ::testing::Test {
protected:
    void SetUp() override { fake_clock_reset(); }
};

TEST_F(DeadPortRead, WaitsOutTheTimeOutInsteadOfReturningAtOnce)
{
    struct read_case {
        const char *what;
        const char *content;
        DWORD access;
        serial_timeouts timeouts;
        uint32_t count;
        bool ok;
        uint32_t got;
        std::vector<uint32_t> sleeps;
    };
    // The expected sleep is the total time-out, constant + count * multiplier: six bytes with {0,
    // 10, 2000} give 2000 + 6 * 10 = 2060 ms. With all time-outs zero a refused read is still
    // expected to end, after 2000 ms. An empty file gives a successful read of 0 bytes, which also
    // waits. Once at least one byte has come there is no sleep, even when 2 of 6 arrived.
    const read_case cases[] = {
        {"read refused, one byte", "", GENERIC_WRITE, {0, 0, 2000, 0, 0}, 1, false, 0, {2000}},
        {"read refused, six bytes with a per-byte time-out",
         "",
         GENERIC_WRITE,
         {0, 10, 2000, 0, 0},
         6,
         false,
         0,
         {2060}},
        {"read refused, time-outs all zero", "", GENERIC_WRITE, {0, 0, 0, 0, 0}, 1, false, 0, {2000}},
        {"nothing to read", "", GENERIC_READ, {0, 0, 2000, 0, 0}, 1, true, 0, {2000}},
        {"a byte there", "AB", GENERIC_READ, {0, 0, 2000, 0, 0}, 1, true, 1, {}},
        {"fewer bytes than asked", "AB", GENERIC_READ, {0, 0, 2000, 0, 0}, 6, true, 2, {}},
    };
    for (const read_case &c : cases) {
        // SetUp runs once for the whole test, so the sleeps of the previous row are cleared here.
        fake_clock_reset();
        scratch_file file(c.content);
        HANDLE handle = file.open(c.access);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.what;
        // The result is not checked, as the handle is a file and no port; the read is still
        // expected to go by these numbers, as the 2060 row shows.
        serial_set_timeouts(handle, &c.timeouts);
        uint8_t dest[8];
        // The fill byte occurs in no row's content, and 8 bytes leave room behind the largest
        // count of 6, so dest[c.got] is always inside the array.
        std::memset(dest, 0xEE, sizeof dest);
        // No row expects 99, so the count must be written even when the read fails.
        uint32_t got = 99;
        EXPECT_EQ(serial_read(handle, dest, c.count, &got), c.ok) << c.what;
        EXPECT_EQ(got, c.got) << c.what;
        EXPECT_EQ(fake_clock_sleeps(), c.sleeps) << c.what;
        EXPECT_EQ(std::memcmp(dest, c.content, c.got), 0) << c.what;
        EXPECT_EQ(dest[c.got], 0xEE) << c.what << ": the rest of the destination was touched";
        CloseHandle(handle);
    }
}

TEST_F(DeadPortRead, DeadlineCountsFromTheStartOfTheRead)
{
    scratch_file file("");
    HANDLE handle = file.open(GENERIC_WRITE);
    serial_timeouts timeouts{0, 0, 2000, 0, 0};
    serial_set_timeouts(handle, &timeouts);
    // Moves the clock 123.456 ms between setting the time-outs and reading. A deadline counted
    // from the setting would leave about 1877 ms to sleep instead of the full 2000.
    fake_clock_advance_us(123456);
    uint8_t byte = 0;
    uint32_t got = 0;
    serial_read(handle, &byte, 1, &got);
    EXPECT_EQ(fake_clock_sleeps(), std::vector<uint32_t>{2000});
    CloseHandle(handle);
}

TEST_F(DeadPortRead, NoPortAtAll)
{
    // The starting values differ from the expected ones, so both counts must be set to 0 on
    // failure, while the byte must stay as it was.
    uint8_t byte = 0x5A;
    uint32_t got = 7;
    uint32_t written = 7;
    EXPECT_FALSE(serial_read(nullptr, &byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(byte, 0x5A);
    // This test sets no time-outs, so it checks that the read slept once and not for how long.
    EXPECT_EQ(fake_clock_sleeps().size(), 1u);
    EXPECT_FALSE(serial_write(nullptr, &byte, 1, &written));
    EXPECT_EQ(written, 0u);
    serial_settings settings = all_clear_settings();
    serial_timeouts timeouts{};
    EXPECT_FALSE(serial_get_settings(nullptr, &settings));
    EXPECT_FALSE(serial_set_settings(nullptr, &settings));
    EXPECT_FALSE(serial_get_timeouts(nullptr, &timeouts));
    EXPECT_FALSE(serial_set_break(nullptr));
    EXPECT_FALSE(serial_clear_break(nullptr));
    // 15 is all four purge flags together: 0x1 + 0x2 + 0x4 + 0x8.
    EXPECT_FALSE(serial_purge(nullptr, 15));
    EXPECT_FALSE(serial_close(nullptr));
}

}  // namespace
