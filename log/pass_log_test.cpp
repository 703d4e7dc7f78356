// The pass log on the fake platform: the header and the columns of a row
// from known RAM bytes and fault records, the refusals of a file that
// cannot be made, a write that fails in the run, row 20 and the flushes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "diag/pass.h"
#include "log/log_alarm.h"
#include "log/log_reader.h"
#include "log/pass_log.h"
#include "platform/clock-fake.h"
#include "platform/console-fake.h"
#include "platform/console.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/wall_clock-fake.h"

namespace {

// Spelled out here and not built from log_field_names, so a renamed or moved column fails a test.
// The positions the tests use follow from it: time, ms and pass are 0 to 2, the eleven values 3 to
// 13, the RAM areas 14 and 15, then failed 16, faults 17, cleared 18, ecu_id 19 and source 20.
const char HEADER[] = "time,ms,pass,revs_rpm,water_temp_c,air_temp_c,throttle_deg,air_flow_m3h,ignition_advance_deg,"
                      "injector_ms,battery_v,speed_kph,lambda_v,lambda_integrator_pct,ram_2000,ram_2010,failed,faults,"
                      "cleared,ecu_id,source\r\n";

// Splits without any quoting rule, which holds as the writer turns a comma or a quote in the
// identification texts into '?'. An empty text gives no parts at all, not one empty part.
std::vector<std::string> split(const std::string &text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    // std::getline gives no part after a final separator. Rows after the first end in two commas,
    // for an empty ecu_id and an empty source, so without this they would count 20 fields and not
    // 21.
    if (!text.empty() && text.back() == by)
        parts.push_back("");
    return parts;
}

// The rows after the header, each without its CRLF.
std::vector<std::string> rows_of(const std::string &content)
{
    std::vector<std::string> rows;
    size_t at = content.find("\r\n");
    // `at` stands on the CRLF that ends the line before, at first the header's. Content without a
    // CRLF gives no rows.
    while (at != std::string::npos) {
        size_t next = content.find("\r\n", at + 2);
        // A last row without its CRLF, as a disk that fills may leave it, is not counted as a row.
        if (next == std::string::npos)
            break;
        // The 2 steps over the CRLF at `at`: in "h\r\nab\r\n" at is 1 and next is 5, so two
        // characters are taken from position 3, "ab".
        rows.push_back(content.substr(at + 2, next - at - 2));
        at = next;
    }
    return rows;
}

// Takes off the blanks with which draw_status fills the row to 79 columns, so that a test can
// compare the words alone.
std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The log keeps its state in variables of its own file, not in an object, so whatever one test
// leaves there the next would meet. SetUp puts the fakes back and TearDown ends the log and its
// settings. Tests that run a table of cases call SetUp again for each case that needs fresh fakes.
class PassLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_console_reset();
        fake_files_reset();
        // 14:03:07.123 at an offset of 60 minutes and no extra seconds, so a row would carry
        // +01:00. Tests that need another moment set it after SetUp, or it would be overwritten.
        fake_wall_clock_set(wall_time{2026, 12, 21, 14, 3, 7, 123, 60, 0});
        console = console_open();
        pass = pass_record{};
        // Both areas are handed over at their full length, so the pass starts with a number in
        // each of the eleven value fields. A pass without whole replies would leave them empty.
        const uint8_t zeros[RAM_2000_BYTES] = {};
        pass_take_ram(&pass, zeros, RAM_2000_BYTES, zeros, RAM_2010_BYTES);
    }
    void TearDown() override
    {
        // Closes and removes a log the test left open, also when an ASSERT ended the test early.
        // It does nothing when the log has already stopped or closed.
        pass_log_discard();
        pass_log_sync_each_row(false);
        // The log holds only a pointer to the alarms, and a test's own array is gone once its body
        // returns. The pointer and the count must be cleared before the next test creates a log.
        pass_log_alarms(nullptr, 0);
    }

    // Makes a log ready for its first pass. The log keeps the path pointer and not a copy, and
    // reads it again for row 20 and for the discard, so the characters must live as long as the
    // log is in use.
    void create(const char *path = "drive.csv")
    {
        char message[320];
        // ASSERT_TRUE returns from this helper only. The calling test goes on, and its own checks
        // then fail as well.
        ASSERT_TRUE(pass_log_create(path, message, sizeof message)) << message;
        // Comes before the first pass because only the first row carries the identification and
        // the source. pass_log_create does not reset these two, so without this call they would be
        // those of the log before.
        pass_log_begin(LOG_SOURCE_PORT, ecu_identification{});
    }

    // The fields of the last row of the file.
    std::vector<std::string> last_row(const char *path = "drive.csv")
    {
        // Reads the whole file again at each call, so it shows the newest row. With no row yet it
        // returns no fields, which the tests' size check reports before a field is indexed.
        std::vector<std::string> rows = rows_of(fake_files_content(path));
        return rows.empty() ? std::vector<std::string>() : split(rows.back(), ',');
    }

    os_handle console = nullptr;
    // The pass each row is written from.
    pass_record pass{};
};

TEST_F(PassLog, FileBeginsWithTheHeaderAlone)
{
    create();
    // The header is written by the create itself, before any pass, and the first row comes only
    // with pass_log_pass.
    EXPECT_EQ(fake_files_content("drive.csv"), HEADER);
    EXPECT_TRUE(fake_files_is_open("drive.csv"));
    EXPECT_TRUE(pass_log_active());
}

// The value columns are the numbers the screen's lines print, range choice
// and single-precision rounding included.
TEST_F(PassLog, ValueColumnsAreTheScreensNumbers)
{
    // `a` holds the bytes of the area at 0x2000 and `b` those at 0x2010. `values` is the eleven
    // value fields joined by commas, as they stand in the row.
    struct ram_case {
        const char *name;
        std::vector<uint8_t> a;
        std::vector<uint8_t> b;
        const char *values;
        const char *ram_2000;
        const char *ram_2010;
    };
    // The second and third cases stand on the two sides of the range switches: the leading bytes
    // 62 and 255 give 2550 revs, while 63 and 7 give 2520. The first and last cases take the bytes
    // to their two ends, where revs run from 0 to 10200.
    const ram_case cases[] = {
        {"all zero, as after a silent line",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0},
         "0,-33,-33,0,0,78,0.0,0.0,0,0.00,-102",
         "00 00 00 00 00 00 00 00 00 00",
         "00 00 00 00 00 00 00"},
        {"fine bytes just below each range switch",
         {62, 255, 214, 215, 3, 31, 5, 105, 2, 13},
         {100, 255, 0, 0, 102, 0, 126},
         "2550,105,106,1,1,0,0.1,7.1,255,0.50,-1",
         "3E FF D6 D7 03 1F 05 69 02 0D",
         "64 FF 00 00 66 00 7E"},
        {"coarse bytes from each range switch",
         {63, 7, 244, 0, 12, 32, 0, 106, 3, 0},
         {170, 1, 0, 0, 204, 0, 130},
         "2520,125,-33,5,51,-1,1.2,12.0,1,1.00,1",
         "3F 07 F4 00 0C 20 00 6A 03 00",
         "AA 01 00 00 CC 00 82"},
        {"every byte at its top",
         {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {255, 255, 255, 255, 255, 255, 255},
         "10200,125,125,106,408,-113,97.9,18.0,255,1.25,101",
         "FF FF FF FF FF FF FF FF FF FF",
         "FF FF FF FF FF FF FF"},
    };
    // One log serves all the cases: each adds a row, and last_row picks the one just written.
    create();
    for (const ram_case &c : cases) {
        SCOPED_TRACE(c.name);
        pass_take_ram(&pass, c.a.data(), c.a.size(), c.b.data(), c.b.size());
        pass_log_pass(console, pass);
        std::vector<std::string> f = last_row();
        // An ASSERT and not an EXPECT, since the lines below index the fields and must not run on
        // a short row.
        ASSERT_EQ(f.size(), 21u);
        std::string values;
        // Fields 3 to 13 are joined again, so one comparison covers all eleven and a failure
        // prints them side by side.
        for (int i = 3; i < 14; ++i)
            values += (i > 3 ? "," : "") + f[i];
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(f[14], c.ram_2000);
        EXPECT_EQ(f[15], c.ram_2010);
    }
}

// The RAM columns hold the bytes the ECU sent and no more: a short reply's
// few, none from a silent ECU.
TEST_F(PassLog, RamColumnsHoldTheBytesThatCame)
{
    struct came_case {
        const char *name;
        size_t received_2000;
        size_t received_2010;
        const char *ram_2000;
        const char *ram_2010;
    };
    // The received counts alone decide what is printed: 3 of the ten bytes give "3F 07 F4", and a
    // count of 0 leaves the field empty between its commas. The silent case comes after two with
    // bytes in the same pass, so it also shows that nothing of an earlier reply reaches the row.
    const came_case cases[] = {
        {"both whole", 10, 7, "3F 07 F4 00 0C 20 00 6A 03 00", "AA 01 00 00 CC 00 82"},
        {"a short first reply", 3, 7, "3F 07 F4", "AA 01 00 00 CC 00 82"},
        {"a silent ECU", 0, 0, "", ""},
    };
    const uint8_t a[10] = {63, 7, 244, 0, 12, 32, 0, 106, 3, 0};
    const uint8_t b[7] = {170, 1, 0, 0, 204, 0, 130};
    create();
    for (const came_case &c : cases) {
        SCOPED_TRACE(c.name);
        pass_take_ram(&pass, a, c.received_2000, b, c.received_2010);
        pass_log_pass(console, pass);
        const std::vector<std::string> f = last_row();
        ASSERT_EQ(f.size(), size_t{LOG_FIELDS});
        EXPECT_EQ(f[LOG_RAM_2000], c.ram_2000);
        EXPECT_EQ(f[LOG_RAM_2010], c.ram_2010);
    }
}

// A value drawn from an area whose reply did not come whole has no number
// on the screen, and none in the log: its field is empty, the others are
// the screen's numbers.
TEST_F(PassLog, ValueFieldsOfAnAreaWithoutItsReplyAreEmpty)
{
    struct area_case {
        const char *name;
        bool whole_2000;
        bool whole_2010;
        const char *values;
    };
    // The expected texts show which area each value is drawn from: the first seven, revs to
    // injector time, from 0x2000, and the last four, battery to lambda integrator, from 0x2010.
    // Empty fields keep their commas, so "neither" is ten commas for eleven fields and no column
    // moves.
    const area_case cases[] = {
        {"both came", true, true, "2520,125,-33,5,51,-1,1.2,12.0,1,1.00,1"},
        {"0x2000 did not", false, true, ",,,,,,,12.0,1,1.00,1"},
        {"0x2010 did not", true, false, "2520,125,-33,5,51,-1,1.2,,,,"},
        {"neither", false, false, ",,,,,,,,,,"},
    };
    const uint8_t a[10] = {63, 7, 244, 0, 12, 32, 0, 106, 3, 0};
    const uint8_t b[7] = {170, 1, 0, 0, 204, 0, 130};
    create();
    for (const area_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A reply that is not whole lacks just its last byte here, 9 of 10 or 6 of 7. That is
        // enough to empty all the values of its area, even those whose own bytes came.
        pass_take_ram(&pass, a, c.whole_2000 ? sizeof a : sizeof a - 1, b, c.whole_2010 ? sizeof b : sizeof b - 1);
        pass_log_pass(console, pass);
        std::vector<std::string> f = last_row();
        ASSERT_EQ(f.size(), size_t{LOG_FIELDS});
        std::string values;
        for (int i = LOG_FIRST_VALUE; i < LOG_RAM_2000; ++i)
            values += (i > LOG_FIRST_VALUE ? "," : "") + f[i];
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(PassLog, TimeIsLocalWithMillisecondsAndOffsetAndMsCountsFromTheFirstPass)
{
    // `set` is the wall clock at the start of the case. The first advance runs between the create
    // and the first row, the second between the two rows, and the fake wall clock moves on with
    // the fake clock.
    struct time_case {
        wall_time set;
        uint64_t first_after_us;
        uint64_t second_after_us;
        const char *first_time;
        const char *second_time;
        const char *second_ms;
    };
    // Fractions are cut, not rounded: 1234500 microseconds give 1234 ms, and 07.123 becomes
    // 08.357. The next two cases carry the date over a month's end and over 29 February. 23:59 is
    // the last offset written as such. With 24:59 the time turns to UTC: 14:03:07 less 24:59 is
    // 13:04:07 the day before. Seconds in the offset count too: 14:03:07 at -03:30:45 is
    // 17:33:52Z.
    const time_case cases[] = {
        {{2026, 12, 21, 14, 3, 7, 123, 60, 0},
         0,
         1234500,
         "2026-12-21T14:03:07.123+01:00",
         "2026-12-21T14:03:08.357+01:00",
         "1234"},
        {{2027, 6, 30, 23, 59, 59, 999, -330, 0},
         250000,
         2000,
         "2027-07-01T00:00:00.249-05:30",
         "2027-07-01T00:00:00.251-05:30",
         "2"},
        {{2028, 2, 29, 0, 0, 0, 0, 0, 0},
         0,
         86400000000ull,
         "2028-02-29T00:00:00.000+00:00",
         "2028-03-01T00:00:00.000+00:00",
         "86400000"},
        {{2026, 12, 21, 14, 3, 7, 123, 23 * 60 + 59, 0},
         0,
         1000,
         "2026-12-21T14:03:07.123+23:59",
         "2026-12-21T14:03:07.124+23:59",
         "1"},
        // Offsets the form +hh:mm cannot carry: the moment in UTC.
        {{2026, 12, 21, 14, 3, 7, 123, 24 * 60 + 59, 0},
         0,
         1000,
         "2026-12-20T13:04:07.123Z",
         "2026-12-20T13:04:07.124Z",
         "1"},
        {{2026, 3, 1, 20, 0, 0, 0, -(24 * 60 + 59), 0},
         0,
         1000,
         "2026-03-02T20:59:00.000Z",
         "2026-03-02T20:59:00.001Z",
         "1"},
        {{2026, 12, 21, 14, 3, 7, 123, -(3 * 60 + 30), -45},
         0,
         1000,
         "2026-12-21T17:33:52.123Z",
         "2026-12-21T17:33:52.124Z",
         "1"},
        {{2026, 1, 1, 0, 0, 10, 0, 0, 30}, 0, 1000, "2025-12-31T23:59:40.000Z", "2025-12-31T23:59:40.001Z", "1"},
    };
    for (const time_case &c : cases) {
        SCOPED_TRACE(c.first_time);
        SetUp();
        fake_wall_clock_set(c.set);
        create();
        // In the second case 250 ms pass between the create and the first row, yet its ms column
        // must be "0": the count starts at the first pass and not when the file was made.
        fake_clock_advance_us(c.first_after_us);
        pass_log_pass(console, pass);
        std::vector<std::string> first = last_row();
        fake_clock_advance_us(c.second_after_us);
        pass_log_pass(console, pass);
        std::vector<std::string> second = last_row();
        ASSERT_EQ(first.size(), 21u);
        ASSERT_EQ(second.size(), 21u);
        EXPECT_EQ(first[0], c.first_time);
        EXPECT_EQ(first[1], "0");
        EXPECT_EQ(first[2], "1");
        EXPECT_EQ(second[0], c.second_time);
        EXPECT_EQ(second[1], c.second_ms);
        EXPECT_EQ(second[2], "2");
        // What the writer puts down the reader takes.
        const std::string content = fake_files_content("drive.csv");
        // Static, so all the cases share one reader, and opening it on new content must start it
        // afresh each time.
        static log_reader reader;
        log_reader_open_memory(&reader, content.data(), content.size());
        log_row row{};
        EXPECT_EQ(log_read_row(&reader, &row), LOG_ROW) << reader.message;
        EXPECT_STREQ(row.time_text, c.first_time);
        EXPECT_EQ(log_read_row(&reader, &row), LOG_ROW) << reader.message;
        // After the two rows the reader must meet the end and not an error, so both forms of the
        // time column, with an offset and with Z, are ones it accepts.
        EXPECT_EQ(log_read_row(&reader, &row), LOG_END) << reader.message;
        // Closes the log before the next SetUp resets the fake files, so that no open log is left
        // pointing at a file that is gone.
        pass_log_discard();
    }
}

TEST_F(PassLog, FaultsColumnHoldsTheRecordsAsRead)
{
    struct fault_case {
        const char *name;
        bool read;
        std::vector<error_record> records;
        const char *faults;
    };
    // An empty field means the error memory was not read, "none" that it was read and held
    // nothing. A record is four bytes in hex and its count in decimal: 0x1C, 0x04, 0, 0 and 3 give
    // "1C:04:00:00:3". The last case fills the ten records a row has room for, with counts up to
    // three digits.
    const fault_case cases[] = {
        {"a pass without a fault read", false, {{0x1C, 0x04, 0, 0, 3}}, ""},
        {"an empty memory", true, {}, "none"},
        {"two records", true, {{0x1C, 0x04, 0, 0, 3}, {0x05, 0x00, 9, 9, 70}}, "1C:04:00:00:3 05:00:09:09:70"},
        {"an empty record the ECU sent", true, {{0x00, 0x00, 0, 0, 0}}, "00:00:00:00:0"},
        {"ten records, counts to 255",
         true,
         {{1, 0, 0, 0, 0},
          {2, 1, 0, 0, 1},
          {3, 2, 0, 0, 63},
          {4, 4, 0, 0, 64},
          {0x2D, 8, 0, 0, 99},
          {0xC8, 0xFF, 0, 0, 100},
          {0xE1, 0x10, 0, 0, 128},
          {0xE5, 0x80, 0, 0, 200},
          {0xFE, 0x03, 0, 0, 254},
          {0xFF, 0xAA, 0, 0, 255}},
         "01:00:00:00:0 02:01:00:00:1 03:02:00:00:63 04:04:00:00:64 2D:08:00:00:99 C8:FF:00:00:100 E1:10:00:00:128 "
         "E5:80:00:00:200 FE:03:00:00:254 FF:AA:00:00:255"},
    };
    create();
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.name);
        pass.faults_read = c.read;
        pass.fault_count = c.read ? c.records.size() : 0;
        // Copied also when the pass did not read the faults, so the first case shows that a record
        // lying in the pass stays out of the row while faults_read is false.
        for (size_t i = 0; i < c.records.size(); ++i)
            pass.faults[i] = c.records[i];
        pass_log_pass(console, pass);
        std::vector<std::string> f = last_row();
        ASSERT_EQ(f.size(), 21u);
        EXPECT_EQ(f[17], c.faults);
    }
}

TEST_F(PassLog, FailedAndClearedAreThePasssOwn)
{
    create();
    // The log takes the pass as const and resets nothing in it, so the test sets the count anew
    // before each row.
    pass.failed_exchanges = 2;
    pass_log_pass(console, pass);
    EXPECT_EQ(last_row()[16], "2");
    EXPECT_EQ(last_row()[18], "0");
    // A clear the ECU did not acknowledge cleared nothing.
    pass.failed_exchanges = 1;
    // The request stays set for the rest of the test. The column must follow clear_acknowledged
    // alone, so this row still says 0 and the next one says 1.
    pass.clear_asked = true;
    pass_log_pass(console, pass);
    EXPECT_EQ(last_row()[16], "1");
    EXPECT_EQ(last_row()[18], "0");
    pass.failed_exchanges = 0;
    pass.clear_acknowledged = true;
    pass_log_pass(console, pass);
    EXPECT_EQ(last_row()[18], "1");
    EXPECT_EQ(rows_of(fake_files_content("drive.csv")).size(), 3u);
}

TEST_F(PassLog, FileThatCannotBeCreatedIsRefusedAndNothingIsTouched)
{
    struct refusal_case {
        const char *name;
        void (*arrange)();
        const char *path;
        const char *message;
    };
    // 251 characters, of which the message shows 120: the first 39 (the folder "/media/usb/" and
    // 28 letters), three dots and the last 78 (68 letters and "/drive.csv"). Both strings must
    // outlive the table, which holds only pointers into them.
    const std::string long_path = "/media/usb/" + std::string(230, 'd') + "/drive.csv";
    const std::string long_message = "cannot create the log file '/media/usb/" + std::string(28, 'd') + "..." +
                                     std::string(68, 'd') + "/drive.csv': No such file or directory";
    // Most cases fail when the file is opened. The full disk fails later: the file is created, but
    // its 100 bytes cannot hold the header, so the create has to remove the file again. In the odd
    // name the escape and the line feed each turn into one '?'.
    const refusal_case cases[] = {
        {"an existing file", [] { fake_files_put("drive.csv", "keep me\n"); }, "drive.csv",
         "the log file 'drive.csv' exists already; a log never replaces a file"},
        {"a missing folder", [] {}, "logs/drive.csv",
         "cannot create the log file 'logs/drive.csv': No such file or directory"},
        {"a folder", [] { fake_files_add_folder("logs"); }, "logs",
         "cannot create the log file 'logs': Is a directory"},
        {"no permission", [] { fake_files_deny_permission(true); }, "drive.csv",
         "cannot create the log file 'drive.csv': Permission denied"},
        {"a read-only file system", [] { fake_files_set_read_only(true); }, "drive.csv",
         "cannot create the log file 'drive.csv': Read-only file system"},
        {"a disk too full for the header", [] { fake_files_set_capacity(100); }, "drive.csv",
         "cannot write the log file 'drive.csv': No space left on device"},
        {"control bytes in the name", [] { fake_files_put("a\x1b[2J\n.csv", ""); }, "a\x1b[2J\n.csv",
         "the log file 'a?[2J?.csv' exists already; a log never replaces a file"},
        // The reason after a long name is never cut off: the name is
        // shortened in the middle, its start and its end kept.
        {"a long path to a missing folder", [] {}, long_path.c_str(), long_message.c_str()},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        // Taken after the case has been arranged, so an existing file has to keep its "keep me"
        // and a file that was not there must still be missing after the refusal.
        const std::string before = fake_files_content(c.path);
        const bool existed = fake_files_exists(c.path);
        char message[320];
        EXPECT_FALSE(pass_log_create(c.path, message, sizeof message));
        EXPECT_STREQ(message, c.message);
        EXPECT_FALSE(pass_log_active());
        EXPECT_EQ(fake_files_exists(c.path), existed);
        EXPECT_EQ(fake_files_content(c.path), before);
        EXPECT_FALSE(fake_files_is_open(c.path));
        // With no log every other call keeps off the screen and the files.
        pass_log_draw(console);
        // A refused create leaves the log neither active nor stopped, so these calls return before
        // they touch the console.
        pass_log_pass(console, pass);
        pass_log_close(console);
        EXPECT_TRUE(fake_console_writes().empty());
        EXPECT_EQ(trimmed(fake_console_row(20)), "");
    }
}

TEST_F(PassLog, RowTwentyCountsThePassesInGreenInsideTheRow)
{
    // Fills the screen with '#', so that a cell the log does not write can be told from one it
    // fills with a blank. The console is opened again because the reset came after SetUp opened
    // it.
    fake_console_reset('#');
    console = console_open();
    create();
    pass_log_draw(console);
    // Only the first 79 columns are taken: the '#' left in the last one would keep trimmed from
    // removing the blanks before it.
    EXPECT_EQ(trimmed(fake_console_row(20).substr(0, 79)), "Logging to drive.csv: 0 passes written");
    pass_log_pass(console, pass);
    EXPECT_EQ(trimmed(fake_console_row(20).substr(0, 79)), "Logging to drive.csv: 1 pass written");
    pass_log_pass(console, pass);
    EXPECT_EQ(trimmed(fake_console_row(20).substr(0, 79)), "Logging to drive.csv: 2 passes written");
    EXPECT_EQ(fake_console_attribute_at(0, 20), COLOUR_GREEN);
    // Column 78 lies well beyond the words, so this shows that the padding is drawn in the colour
    // as well.
    EXPECT_EQ(fake_console_attribute_at(78, 20), COLOUR_GREEN);
    // Column 79 is never written, so the cursor stays on row 20.
    EXPECT_EQ(fake_console_row(20)[79], '#');
    EXPECT_EQ(fake_console_row(21), std::string(80, '#'));
}

TEST_F(PassLog, WriteThatFailsStopsTheLogWithTheReasonInRed)
{
    struct failure_case {
        const char *name;
        // Takes the size of the file so far, which is known only once two rows are in it. The
        // full-disk case adds 40 bytes to it, less than a row, so the third row can be written
        // only in part.
        void (*arrange)(size_t header_and_two_rows);
        const char *line;
        const char *reason;
    };
    const failure_case cases[] = {
        {"the disk fills in the third row", [](size_t size) { fake_files_set_capacity(size + 40); },
         "Log stopped after 2 passes: No space left on device (drive.csv)", "No space left on device"},
        {"an I/O error on the third row", [](size_t) { fake_files_fail_write_from(1); },
         "Log stopped after 2 passes: Input/output error (drive.csv)", "Input/output error"},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        create();
        pass_log_pass(console, pass);
        pass_log_pass(console, pass);
        const std::string two_rows = fake_files_content("drive.csv");
        c.arrange(two_rows.size());
        pass_log_pass(console, pass);
        EXPECT_FALSE(pass_log_active());
        EXPECT_FALSE(fake_files_is_open("drive.csv"));
        // The count is 2 although three passes were handed over, as a row is counted only after
        // its write succeeds.
        EXPECT_EQ(trimmed(fake_console_row(20)), c.line);
        EXPECT_STREQ(pass_log_stop_reason(), c.reason);
        EXPECT_EQ(fake_console_attribute_at(0, 20), COLOUR_RED);
        // What was written stays; nothing more is tried.
        const std::string after = fake_files_content("drive.csv");
        // Only the beginning is compared, since a full disk may leave a piece of the third row
        // behind the two whole ones.
        EXPECT_EQ(after.substr(0, two_rows.size()), two_rows);
        // A stopped log must not try the file again: neither a further pass nor the close adds a
        // write, and the red line on row 20 stays as it was.
        const unsigned writes = fake_files_writes();
        pass_log_pass(console, pass);
        pass_log_close(console);
        EXPECT_EQ(fake_files_writes(), writes);
        EXPECT_EQ(fake_files_content("drive.csv"), after);
        EXPECT_EQ(trimmed(fake_console_row(20)), c.line);
    }
}

TEST_F(PassLog, RowTwentyKeepsLongAndOddNamesInsideItAndPrintable)
{
    const std::string long_name = std::string(150, 'x') + "/" + std::string(40, 'y') + "-drive.csv";
    struct name_case {
        std::string path;
        std::string logging_line;
    };
    // The words around the name take 27 of the 79 columns, which leaves 52 for it: 16 characters,
    // three dots and the last 33. Each byte that is not printable ASCII becomes one '?', so the
    // two bytes of a UTF-8 letter show as two.
    const name_case cases[] = {
        {long_name, "Logging to " + std::string(16, 'x') + "..." + std::string(23, 'y') + "-drive.csv: 1 pass written"},
        {"esc\x1b[2J\r\nbell\a\x7f.csv", "Logging to esc?[2J??bell??.csv: 1 pass written"},
        {"f\xc3\xbcr.csv", "Logging to f??r.csv: 1 pass written"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.logging_line);
        SetUp();
        // The long name contains a slash, and a create in a folder that does not exist is refused.
        if (c.path == long_name)
            fake_files_add_folder(std::string(150, 'x'));
        create(c.path.c_str());
        pass_log_pass(console, pass);
        EXPECT_EQ(trimmed(fake_console_row(20)), c.logging_line);
        fake_files_fail_write_from(1);
        pass_log_pass(console, pass);
        const std::string stopped = trimmed(fake_console_row(20));
        // rfind from position 0 tests for a beginning. How the name is shortened on this line is
        // left open, and only its closing bracket is checked.
        EXPECT_EQ(stopped.rfind("Log stopped after 1 pass: Input/output error (", 0), 0u) << stopped;
        EXPECT_EQ(stopped.back(), ')');
        // Goes through all the writes since SetUp, so both the green line and the red one are held
        // to the width and to printable characters.
        for (const fake_console_write &w : fake_console_writes()) {
            EXPECT_LE(w.text.size(), 79u);
            for (char ch : w.text)
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << static_cast<int>(static_cast<unsigned char>(ch));
        }
        EXPECT_EQ(fake_console_cursor_row(), 20);
    }
}

TEST_F(PassLog, FlushThatFailsInTheRunStopsTheLog)
{
    create("a-rather-long-log-name.csv");
    pass_log_pass(console, pass);
    fake_files_fail_sync_from(1);
    // The age of the flush is counted from the create at first, so the full three seconds make the
    // second pass the one that flushes.
    fake_clock_advance_us(3000000);
    pass_log_pass(console, pass);
    // Two passes and not one: the second row was already written and counted when its flush
    // failed. A failed write would have left the count at 1.
    EXPECT_EQ(trimmed(fake_console_row(20)),
              "Log stopped after 2 passes: Input/output error (a-rather-long-log-name.csv)");
    EXPECT_FALSE(fake_files_is_open("a-rather-long-log-name.csv"));
}

// A system's reason can be a sentence: it keeps its start, the name its
// start and its end, and the row stays whole.
TEST_F(PassLog, LongReasonLeavesTheNameAFewCharacters)
{
    const std::string reason = "The request could not be performed because of an I/O device error on the "
                               "removable disk in drive E";
    create("a-rather-long-log-name.csv");
    pass_log_pass(console, pass);
    fake_files_fail_write_from(1, reason.c_str());
    pass_log_pass(console, pass);
    const std::string line = trimmed(fake_console_row(20));
    EXPECT_EQ(line.size(), 79u);
    // The parts add up to the whole row: 26 characters up to the reason, 30 of the reason with its
    // dots, 2 for the blank and the bracket, 20 of the name and 1 for the closing bracket make 79.
    EXPECT_EQ(line, "Log stopped after 1 pass: The request could not be pe... (a-rat...log-name.csv)");
}

TEST_F(PassLog, FlushedToDiskEveryFewSecondsAndAtTheEnd)
{
    create();
    // One microsecond short of the limit, so the first row brings no flush. The next microsecond
    // reaches 3000000 and the second row does, which also starts the count anew for the third.
    fake_clock_advance_us(2999999);
    pass_log_pass(console, pass);
    EXPECT_EQ(fake_files_syncs("drive.csv"), 0u);
    fake_clock_advance_us(1);
    pass_log_pass(console, pass);
    EXPECT_EQ(fake_files_syncs("drive.csv"), 1u);
    fake_clock_advance_us(1000000);
    pass_log_pass(console, pass);
    EXPECT_EQ(fake_files_syncs("drive.csv"), 1u);
    pass_log_close(console);
    // The close flushes whatever the age of the last flush, here one second.
    EXPECT_EQ(fake_files_syncs("drive.csv"), 2u);
    EXPECT_FALSE(fake_files_is_open("drive.csv"));
    EXPECT_FALSE(pass_log_active());
    EXPECT_EQ(rows_of(fake_files_content("drive.csv")).size(), 3u);
}

// A log that a power cut may end: the header and every row are on the disk
// before the next pass begins; the next log without the setting goes back
// to the few seconds.
TEST_F(PassLog, EachRowReachesTheDiskAtOnceWhereAsked)
{
    // Must come before the create, which flushes the header only when the setting is already on.
    // That flush is the first of the 1 + row counted below.
    pass_log_sync_each_row(true);
    create();
    EXPECT_EQ(fake_files_syncs("drive.csv"), 1u);
    for (unsigned row = 1; row <= 3; ++row) {
        pass_log_pass(console, pass);
        EXPECT_EQ(fake_files_syncs("drive.csv"), 1u + row);
    }
    EXPECT_STREQ(pass_log_stop_reason(), "");
    fake_files_fail_sync_from(1);
    pass_log_pass(console, pass);
    EXPECT_FALSE(pass_log_active());
    EXPECT_STREQ(pass_log_stop_reason(), "Input/output error");

    fake_files_fail_sync_from(0);
    // The setting outlives the log it was made for, so it has to be turned off for the next one.
    pass_log_sync_each_row(false);
    // Another name, because the stopped log's file is still there and a create refuses an existing
    // file. The create also empties the stop reason, which the next line checks.
    create("second.csv");
    EXPECT_STREQ(pass_log_stop_reason(), "");
    pass_log_pass(console, pass);
    EXPECT_EQ(fake_files_syncs("second.csv"), 0u);
}

TEST_F(PassLog, FlushThatFailsAtTheEndShowsOnRowTwenty)
{
    create();
    pass_log_pass(console, pass);
    fake_files_fail_sync_from(1);
    pass_log_close(console);
    EXPECT_EQ(trimmed(fake_console_row(20)), "Log stopped after 1 pass: Input/output error (drive.csv)");
    // A flush that fails at the close must still close the file, so the handle is not left open
    // when the run ends.
    EXPECT_FALSE(fake_files_is_open("drive.csv"));
}

TEST_F(PassLog, DiscardRemovesTheHeaderOnlyFile)
{
    create();
    pass_log_discard();
    EXPECT_FALSE(fake_files_exists("drive.csv"));
    EXPECT_FALSE(pass_log_active());
}

}  // namespace

namespace {

log_alarm alarm_of(const char *text)
{
    log_alarm alarm{};
    char why[160];
    // An EXPECT, because an ASSERT can only stand in a function that returns nothing. After a
    // failed parse the test is marked failed and goes on with the alarm as it stands.
    EXPECT_TRUE(log_alarm_parse(text, strlen(text), &alarm, why, sizeof why)) << why;
    return alarm;
}

// With alarms the header ends with the alarm column and each row names the
// alarms past their limit, in the order given; a value that did not come is
// past none.
TEST_F(PassLog, AlarmColumnNamesTheAlarmsPastTheirLimitOnTheRowsOfARunWithAlarms)
{
    const log_alarm alarms[] = {alarm_of("revs_rpm>6000"), alarm_of("water_temp_c>105"), alarm_of("battery_v<12")};
    // Given before the create, which decides by the count whether the header gets the alarm
    // column. The array must stay in place while rows are written, since the log reads the alarms
    // through the pointer.
    pass_log_alarms(alarms, 3);
    create();
    // sizeof counts the closing zero as well, so taking off 3 drops the CRLF, and the new column
    // goes in before the line end.
    EXPECT_EQ(fake_files_content("drive.csv"), std::string(HEADER).substr(0, sizeof HEADER - 3) + ",alarm\r\n");

    struct row_case {
        float revs;
        float water;
        float battery;
        bool area_2010_came;
        const char *alarm;
    };
    const row_case cases[] = {
        {850, 90, 13.8f, true, ""},
        {6000, 105, 12.0f, true, ""},  // at a limit is not past it
        {6010, 106, 11.9f, true, "revs_rpm>6000 water_temp_c>105 battery_v<12"},
        {850, 106, 14.0f, true, "water_temp_c>105"},
        {850, 90, 11.9f, false, ""},  // the battery did not come
    };
    for (const row_case &c : cases) {
        // Written straight into the pass, over the numbers from the RAM bytes, so that a value can
        // be put exactly at its limit. The RAM columns keep their zeros, which the alarms do not
        // look at.
        pass.values[LIVE_REVS] = c.revs;
        pass.values[LIVE_WATER_TEMP] = c.water;
        pass.values[LIVE_BATTERY] = c.battery;
        // From the battery on, the values are those of the area at 0x2010. In the last case 11.9
        // is below the limit of 12, and only the cleared flag keeps the alarm out of the row.
        for (int id = LIVE_BATTERY; id < LIVE_VALUES; ++id)
            pass.value_came[id] = c.area_2010_came;
        pass_log_pass(console, pass);
        const std::vector<std::string> fields = last_row();
        ASSERT_EQ(fields.size(), size_t{LOG_KNOWN_FIELDS}) << c.alarm;
        // With no alarm the row ends in a comma, and split turns that into a last empty field, so
        // back() is the alarm column and not the source.
        EXPECT_EQ(fields.back(), c.alarm);
    }
    // What the log holds, the reader takes back.
    log_reader reader;
    const std::string content = fake_files_content("drive.csv");
    log_reader_open_memory(&reader, content.data(), content.size());
    static log_row row;
    std::vector<std::string> read;
    // The loop ends at the end of the log and at an error alike. The empty message checked after
    // it is what tells the two apart.
    while (log_read_row(&reader, &row) == LOG_ROW) {
        std::string names;
        for (size_t i = 0; i < row.alarm_count; ++i)
            names += (i > 0 ? " " : "") + std::string(row.alarms[i].text);
        read.push_back(names);
    }
    EXPECT_STREQ(reader.message, "");
    EXPECT_STREQ(reader.warning, "");
    EXPECT_TRUE(reader.alarm_column);
    // All five rows come back, those without an alarm as empty texts, and the names keep the order
    // in which the alarms were given.
    EXPECT_EQ(read, (std::vector<std::string>{"", "", "revs_rpm>6000 water_temp_c>105 battery_v<12", "water_temp_c>105",
                                              ""}));
}

}  // namespace
