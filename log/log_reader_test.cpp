/*
 * Runs the pass log reader over logs held in strings, and once over a temporary file, and checks
 * the rows, the end result, the message and the warning it gives back. Most tests build a log from
 * test_log_header() and test_log_row(), alter it with replace_all(), row_with() or arranged(), and
 * hand it to read_text(), which opens a reader and drains it through read_all() into a
 * read_result. The readers are static objects that are opened afresh for each log, so nothing of
 * one log may show in the next. Sound logs are compared field by field. Malformed ones come from
 * tables in which each case names the text and the message it must lead to.
 */
#include "log/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log_test_support.h"

namespace {

// What one whole reading gave, copied out of the reader so that it stays valid when the same
// reader is opened on another log. The rows read before an error are kept, so a test can tell how
// far the reading came.
struct read_result {
    std::vector<log_row> rows;
    // LOG_END or LOG_ERROR once read_all() has returned. LOG_ROW cannot stand here, since that is
    // the value that keeps its loop going.
    log_result end = LOG_END;
    std::string message;
    std::string warning;
    bool alarm_column = false;
};

// Takes rows until the reader returns something other than LOG_ROW. One log_row serves for every
// call and is copied into the vector each time. The message, the warning and the alarm flag are
// fetched after the loop, because the note about a cut last line or empty last lines is only there
// after LOG_END.
read_result read_all(log_reader *reader)
{
    read_result result;
    log_row row{};
    log_result r;
    while ((r = log_read_row(reader, &row)) == LOG_ROW)
        result.rows.push_back(row);
    result.end = r;
    result.message = reader->message;
    result.warning = reader->warning;
    result.alarm_column = reader->alarm_column;
    return result;
}

// Reads a log from memory. The reader holds a pointer to the text and not a copy, so a temporary
// passed in is enough: it lives until this call has returned, and the result holds copies alone.
// The reader is static because its chunk and line buffers take several kilobytes, and opening it
// must reset whatever the last log left, a failure included.
read_result read_text(const std::string &text)
{
    static log_reader reader;
    log_reader_open_memory(&reader, text.data(), text.size());
    return read_all(&reader);
}

// A log of three sound passes: values from RAM bytes, each kind of faults
// field, a clear.
std::string three_passes()
{
    // The same test_pass is changed from row to row, so what is not set again carries over: the
    // third row keeps the 255 in ram_2000[7] from the second. test_values_from_ram() has to follow
    // each change of the bytes and come before test_log_row(), or the value columns would not
    // agree with the RAM columns. The ms and pass numbers must rise, as the reader refuses a log
    // in which they run back or repeat.
    std::string log = test_log_header();
    test_pass p;
    p.ram_2000[1] = 85;  // 850 rpm
    p.ram_2000[2] = 200;
    p.ram_2010[0] = 200;  // 14.1 V
    p.ram_2010[4] = 92;   // 0.45 V
    test_values_from_ram(&p);
    log += test_log_row(p);
    p.ms = 153;
    p.pass = 2;
    p.faults = "1C:04:00:00:3 05:00:00:00:70";
    p.ram_2000[7] = 255;  // advance -113
    test_values_from_ram(&p);
    log += test_log_row(p);
    p.ms = 310;
    p.pass = 3;
    p.faults = "none";
    p.failed = 2;
    p.cleared = true;
    log += test_log_row(p);
    return log;
}

TEST(LogReader, ReadsEveryFieldOfSoundRows)
{
    read_result r = read_text(three_passes());
    ASSERT_EQ(r.end, LOG_END) << r.message;
    // An assertion and not an expectation, because the lines below index the rows and would run
    // past the vector if one were absent.
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.warning, "");

    const log_row &first = r.rows[0];
    EXPECT_EQ(first.line, 2);
    EXPECT_STREQ(first.time_text, "2026-12-21T08:00:00.000+01:00");
    EXPECT_EQ(first.time.year, 2026);
    EXPECT_EQ(first.time.month, 12);
    EXPECT_EQ(first.time.day, 21);
    EXPECT_EQ(first.time.hour, 8);
    EXPECT_EQ(first.time.offset_minutes, 60);
    EXPECT_EQ(first.ms, 0);
    EXPECT_EQ(first.pass, 1);
    // The value column itself is read, not worked out again from the RAM bytes. Here the two
    // agree: byte 85 in ram_2000[1] stands beside 850 in revs_rpm.
    EXPECT_EQ(first.values[LIVE_REVS], 850);
    EXPECT_DOUBLE_EQ(first.values[LIVE_BATTERY], 14.1);
    EXPECT_DOUBLE_EQ(first.values[LIVE_LAMBDA], 0.45);
    EXPECT_EQ(first.values[LIVE_LAMBDA_INTEGRATOR], -102);
    EXPECT_EQ(first.ram_2000[1], 85);
    EXPECT_EQ(first.ram_2000[2], 200);
    EXPECT_EQ(first.ram_2010[0], 200);
    EXPECT_EQ(first.ram_2010[4], 92);
    EXPECT_EQ(first.failed, 0);
    EXPECT_EQ(first.faults_kind, LOG_FAULTS_NOT_READ);
    EXPECT_FALSE(first.cleared);

    const log_row &second = r.rows[1];
    EXPECT_EQ(second.line, 3);
    EXPECT_EQ(second.ms, 153);
    // The writer helper moves the time along with ms, so 153 ms after 08:00:00.000 gives the .153
    // here.
    EXPECT_STREQ(second.time_text, "2026-12-21T08:00:00.153+01:00");
    EXPECT_EQ(second.values[LIVE_IGNITION_ADVANCE], -113);
    ASSERT_EQ(second.faults_kind, LOG_FAULTS_READ);
    ASSERT_EQ(second.fault_count, 2u);
    EXPECT_EQ(second.faults[0].code, 0x1C);
    EXPECT_EQ(second.faults[0].status, 0x04);
    EXPECT_EQ(second.faults[0].count, 3);
    EXPECT_EQ(second.faults[1].code, 0x05);
    EXPECT_EQ(second.faults[1].status, 0x00);
    // Code and status are hexadecimal but the count is decimal: 70 is read as seventy, not as
    // 0x70, which would be 112.
    EXPECT_EQ(second.faults[1].count, 70);

    const log_row &third = r.rows[2];
    // The word none and an empty field both give a fault_count of 0, and faults_kind alone tells
    // them apart: none means that the memory was read and held nothing, an empty field, as on the
    // first row, that it was not read.
    EXPECT_EQ(third.faults_kind, LOG_FAULTS_EMPTY);
    EXPECT_EQ(third.fault_count, 0u);
    EXPECT_EQ(third.failed, 2);
    EXPECT_TRUE(third.cleared);
}

// Every value the screen can print reads back as the number printed.
TEST(LogReader, ReadsBackEveryPrintedValue)
{
    // One row for each value a byte can take, with all 17 RAM bytes set to it, so each value
    // column passes through whatever its byte can produce, negative numbers included. ms and pass
    // rise with the byte to satisfy the reader's order check.
    std::string log = test_log_header();
    std::vector<test_pass> passes;
    for (int byte = 0; byte < 256; ++byte) {
        test_pass p;
        p.ms = byte;
        p.pass = byte + 1;
        for (uint8_t &b : p.ram_2000)
            b = static_cast<uint8_t>(byte);
        for (uint8_t &b : p.ram_2010)
            b = static_cast<uint8_t>(byte);
        test_values_from_ram(&p);
        passes.push_back(p);
        log += test_log_row(p);
    }
    read_result r = read_text(log);
    ASSERT_EQ(r.end, LOG_END) << r.message;
    ASSERT_EQ(r.rows.size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        for (int id = 0; id < LIVE_VALUES; ++id) {
            char printed[32];
            char read_back[32];
            // Both numbers go through the same formatter and the texts are compared. The log
            // carries the rounded, printed figure, so the number read back may differ from the
            // unrounded one in its last digits and still print alike. The double from the row is
            // cast to float to take the same path as the original.
            format_live_value(id, passes[i].values[id], printed, sizeof printed);
            format_live_value(id, static_cast<float>(r.rows[i].values[id]), read_back, sizeof read_back);
            EXPECT_STREQ(read_back, printed) << "byte " << i << ", value " << id;
        }
    }
}

// Replaces each occurrence and goes on behind the text just put in, so that a replacement which
// contains the searched text is not found again. Turning a comma into quote, comma, quote depends
// on that. The text searched for must not be empty, since an empty one is found at each position
// and the loop would not end.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every field in quotes, a doubled quote nowhere needed, LF line ends: the
// same rows.
TEST(LogReader, TakesQuotedFieldsAndLfLineEnds)
{
    std::string plain = three_passes();
    // Each comma closes one quoted field and opens the next, and each line end does the same
    // across lines. The line a,b with its CRLF thus becomes "a","b", then the CRLF, then the
    // opening quote of the next line. The quote in front opens the very first field.
    std::string quoted = "\"" + replace_all(replace_all(plain, ",", "\",\""), "\r\n", "\"\r\n\"");
    quoted.erase(quoted.size() - 1);  // the quote opened after the last line end
    // Three variants: plain with LF, quoted with CRLF, quoted with LF. Plain with CRLF is what the
    // other tests read.
    for (const std::string &text : {replace_all(plain, "\r\n", "\n"), quoted, replace_all(quoted, "\r\n", "\n")}) {
        read_result r = read_text(text);
        ASSERT_EQ(r.end, LOG_END) << r.message << "\n" << text;
        ASSERT_EQ(r.rows.size(), 3u);
        EXPECT_EQ(r.rows[1].fault_count, 2u);
        EXPECT_EQ(r.rows[2].line, 4);
        EXPECT_TRUE(r.rows[2].cleared);
    }
}

// A last line cut anywhere (a pulled cable, a killed run) is skipped with a
// warning naming it; the rows before it all arrive.
TEST(LogReader, SkipsACutLastLineWithAWarning)
{
    std::string log = three_passes();
    // The log's final CRLF begins at size - 2, so a search that starts at size - 3 finds the line
    // end before it. Adding 2 steps over that one to the first byte of the last line.
    size_t last_line = log.rfind("\r\n", log.size() - 3) + 2;
    // The cuts run from one byte of the last line left to the whole line without its CRLF (cut =
    // size - 2). A cut at last_line itself would leave a complete log of two rows and no warning.
    // The cut that leaves the CR but not the LF is tried after the loop.
    for (size_t cut = last_line + 1; cut < log.size() - 1; ++cut) {
        read_result r = read_text(log.substr(0, cut));
        ASSERT_EQ(r.end, LOG_END) << "cut at " << cut << ": " << r.message;
        EXPECT_EQ(r.rows.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(r.warning, "line 4 is cut short (no line end): skipped") << "cut at " << cut;
    }
    // Without its LF the line is cut too; whole, nothing is said.
    EXPECT_EQ(read_text(log.substr(0, log.size() - 1)).rows.size(), 2u);
    EXPECT_EQ(read_text(log).warning, "");
}

// The identification, the source and the fault records' aux bytes come
// back as written; a row without them says so.
TEST(LogReader, ReadsTheIdentificationSourceAndAuxBytes)
{
    std::string log = test_log_header();
    test_pass p;
    // The two records have different aux bytes, with FF in aux1 and 00 in aux2 of the second, so
    // that swapped or shared bytes would be noticed.
    p.faults = "1C:04:9A:0B:3 05:00:FF:00:70";
    p.ecu_id = "0261204947|1267357092|V4.2 R1002";
    p.source = "simulator";
    log += test_log_row(p);
    p.ms = 150;
    p.pass = 2;
    // The second row leaves the identification and the source empty, as the console does after the
    // first row. One log_row is used for all rows, so this also shows that texts from the row
    // before are cleared.
    p.ecu_id = "";
    p.source = "";
    log += test_log_row(p);
    read_result r = read_text(log);
    ASSERT_EQ(r.end, LOG_END) << r.message;
    ASSERT_EQ(r.rows.size(), 2u);
    const log_row &first = r.rows[0];
    EXPECT_STREQ(first.ecu_id[0], "0261204947");
    EXPECT_STREQ(first.ecu_id[1], "1267357092");
    EXPECT_STREQ(first.ecu_id[2], "V4.2 R1002");
    EXPECT_EQ(first.source, LOG_SOURCE_SIMULATOR);
    ASSERT_EQ(first.fault_count, 2u);
    EXPECT_EQ(first.faults[0].aux1, 0x9A);
    EXPECT_EQ(first.faults[0].aux2, 0x0B);
    EXPECT_EQ(first.faults[1].aux1, 0xFF);
    EXPECT_EQ(first.faults[1].aux2, 0x00);
    EXPECT_EQ(first.faults[1].count, 70);
    EXPECT_STREQ(r.rows[1].ecu_id[0], "");
    EXPECT_EQ(r.rows[1].source, LOG_SOURCE_NOT_SAID);

    const std::pair<const char *, log_source> sources[] = {
        {"port", LOG_SOURCE_PORT}, {"replay", LOG_SOURCE_REPLAY}, {"simulator", LOG_SOURCE_SIMULATOR}};
    // Checks both directions: the name the writer would use for a source, and the source the
    // reader makes of that name.
    for (const auto &source : sources) {
        EXPECT_STREQ(log_source_name(source.second), source.first);
        // Source is the last column, so the word is matched together with its comma and line end.
        // Only the first row carries it. The second row must still be read, hence the count of 2.
        read_result one = read_text(replace_all(log, ",simulator\r\n", std::string(",") + source.first + "\r\n"));
        ASSERT_EQ(one.rows.size(), 2u) << one.message;
        EXPECT_EQ(one.rows[0].source, source.second);
    }
    // A silent ECU's frames leave empty texts.
    read_result silent = read_text(replace_all(log, "0261204947|1267357092|V4.2 R1002", "||"));
    ASSERT_EQ(silent.rows.size(), 2u) << silent.message;
    EXPECT_STREQ(silent.rows[0].ecu_id[2], "");
}

// Two passes of Corvane 1.0.0's log.
std::string first_form_log()
{
    // Written out in full instead of being built by the test helpers, which write today's form. It
    // has 19 columns, which are today's 21 without ecu_id and source. The RAM fields hold two
    // digits for each byte: 0055C8... is 00, 55, C8, so the third byte is C8.
    return "time,ms,pass,revs_rpm,water_temp_c,air_temp_c,throttle_deg,air_flow_m3h,ignition_advance_deg,injector_ms,"
           "battery_v,speed_kph,lambda_v,lambda_integrator_pct,ram_2000,ram_2010,failed,faults,cleared\r\n"
           "2026-12-21T14:03:07.123+01:00,0,1,850,90,30,0,12,10,2.7,13.8,0,0.45,0,0055C800000000000000,C80000005C0000,"
           "0,,0\r\n"
           "2026-12-21T14:03:07.276+01:00,153,2,850,90,30,0,12,10,2.7,13.8,0,0.45,0,0055C80000000000FF00,"
           "C80000005C0000,"
           "0,1C:04:3 05:00:70,1\r\n";
}

// Logs of Corvane 1.0.0 stay readable: RAM bytes as bare hex digits, records
// without their aux bytes, no identification.
TEST(LogReader, ReadsTheFirstFormOfTheLog)
{
    const std::string log = first_form_log();
    read_result r = read_text(log);
    ASSERT_EQ(r.end, LOG_END) << r.message;
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].ram_2000[2], 0xC8);
    EXPECT_EQ(r.rows[1].ram_2000[8], 0xFF);
    EXPECT_EQ(r.rows[0].ram_2010[4], 0x5C);
    EXPECT_EQ(r.rows[0].source, LOG_SOURCE_NOT_SAID);
    ASSERT_EQ(r.rows[1].fault_count, 2u);
    EXPECT_EQ(r.rows[1].faults[0].code, 0x1C);
    // A record of this form has no aux bytes, and the reader must fill in 0 instead of leaving
    // whatever the row held.
    EXPECT_EQ(r.rows[1].faults[0].aux1, 0);
    EXPECT_EQ(r.rows[1].faults[1].count, 70);
    EXPECT_TRUE(r.rows[1].cleared);

    // The first form's fields are its own: the new RAM form is refused in it.
    read_result mixed = read_text(replace_all(log, "0055C800000000000000", "00 55 C8 00 00 00 00 00 00 00"));
    EXPECT_EQ(mixed.message, "line 2: ram_2000 is \"00 55 C8 00 00 00 00 00 00 00\", not 20 upper-case hex digits");
    // Only the first row is followed by 2026, so only it gets two more empty fields: 19 + 2 = 21.
    // That is the number of columns in today's form, but each row is held to the count of its own
    // header.
    read_result extra = read_text(replace_all(log, ",0\r\n2026", ",0,,\r\n2026"));
    EXPECT_EQ(extra.message, "line 2 has 21 fields, not 19");
}

// Three passes that differ in every field: the identification and source
// on the first, a pass without its 0x2010 reply and with records, a clear.
std::string varied_passes()
{
    // The rows differ so that expect_same_drive() can notice a field taken from the wrong column
    // or left over from another row. Three equal rows would hide both.
    std::string log = test_log_header();
    test_pass p;
    p.ram_2000[1] = 85;
    p.ram_2010[0] = 200;
    test_values_from_ram(&p);
    p.ecu_id = "0261204947|1267357092|V4.2 R1002";
    p.source = "port";
    log += test_log_row(p);
    p.ms = 153;
    p.pass = 2;
    p.ecu_id = "";
    p.source = "";
    // The values from LIVE_BATTERY to the last are those that go without the second reply. NaN
    // makes the writer leave their fields empty, and the reader turns these back into NaN.
    for (int id = LIVE_BATTERY; id < LIVE_VALUES; ++id)
        p.values[id] = std::nanf("");
    p.failed = 1;
    p.faults = "1C:04:9A:0B:3 05:00:FF:00:70";
    log += test_log_row(p);
    p.ms = 310;
    p.pass = 3;
    p.ram_2000[7] = 255;
    // Needed to replace the NaN values of the pass before with numbers; the third row would
    // otherwise still have empty fields.
    test_values_from_ram(&p);
    p.failed = 0;
    p.faults = "none";
    p.cleared = true;
    log += test_log_row(p);
    return log;
}

// The columns of a log moved about: reversed, or not, then columns the
// reader does not know put in, each at its place in the line as it grows.
struct arrangement {
    // Shown only when a check fails, to tell which arrangement was read.
    const char *name;
    // Applied before the columns are added, so the places below count from the front of the
    // reversed line.
    bool reversed;
    std::vector<std::pair<size_t, std::string>> added;  // place, name
    // How the warning must begin. An empty text means that there must be no warning at all.
    const char *warning;
};

// The log (of fields without quotes, CRLF line ends) arranged so; the
// columns put in hold a quoted comma and quote on every row.
std::string arranged(const std::string &log, const arrangement &a)
{
    // Takes the log apart line by line and puts each line together again. The log must end with
    // its CRLF: without one, find() returns npos, and npos + 2 wraps round to 1, so the loop would
    // start over.
    std::string out;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        const std::string line = log.substr(at, end - at);
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t comma = line.find(',', from);
            // On the last field comma is npos, and npos - from is still far longer than the line,
            // so substr() takes all that is left.
            fields.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        if (a.reversed)
            std::reverse(fields.begin(), fields.end());
        // Columns go in one after another, so each place counts those already put in. A place past
        // the end, such as 99, is held to the current size and appends. The line at offset 0 is
        // the header and gets the name. Every other line gets a quoted field that reads as a, "b"
        // once its quotes are undone, so a reader that split at each comma would count too many
        // fields.
        for (const auto &added : a.added)
            fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(std::min(added.first, fields.size())),
                          at == 0 ? added.second : "\"a, \"\"b\"\"\"");
        for (size_t f = 0; f < fields.size(); ++f)
            out += (f == 0 ? "" : ",") + fields[f];
        out += "\r\n";
        at = end + 2;
    }
    return out;
}

// Every field of every row alike, an empty value (NaN) alike an empty one.
void expect_same_drive(const read_result &read, const read_result &expected, const std::string &what)
{
    // A failed assertion leaves this function only, and the calling test goes on with its next
    // arrangement.
    ASSERT_EQ(read.end, LOG_END) << what << ": " << read.message;
    ASSERT_EQ(read.rows.size(), expected.rows.size()) << what;
    for (size_t i = 0; i < read.rows.size(); ++i) {
        const log_row &a = read.rows[i];
        const log_row &b = expected.rows[i];
        SCOPED_TRACE(what + ", row " + std::to_string(i));
        EXPECT_EQ(a.line, b.line);
        EXPECT_STREQ(a.time_text, b.time_text);
        EXPECT_EQ(a.time.offset_minutes, b.time.offset_minutes);
        EXPECT_EQ(a.ms, b.ms);
        EXPECT_EQ(a.pass, b.pass);
        // NaN is not equal to itself, so two empty values need a test of their own besides the
        // plain comparison.
        for (int id = 0; id < LIVE_VALUES; ++id)
            EXPECT_TRUE(a.values[id] == b.values[id] || (std::isnan(a.values[id]) && std::isnan(b.values[id])))
                << "value " << id << ": " << a.values[id] << ", not " << b.values[id];
        EXPECT_EQ(0, memcmp(a.ram_2000, b.ram_2000, sizeof a.ram_2000));
        EXPECT_EQ(0, memcmp(a.ram_2010, b.ram_2010, sizeof a.ram_2010));
        EXPECT_EQ(a.failed, b.failed);
        EXPECT_EQ(a.faults_kind, b.faults_kind);
        // Must hold before the records are compared, as the loop below uses one count to index
        // both rows.
        ASSERT_EQ(a.fault_count, b.fault_count);
        for (size_t f = 0; f < a.fault_count; ++f)
            EXPECT_EQ(0, memcmp(&a.faults[f], &b.faults[f], sizeof a.faults[f])) << "record " << f;
        EXPECT_EQ(a.cleared, b.cleared);
        // Compares the arrays whole, so the bytes behind the end of each text count as well.
        EXPECT_EQ(0, memcmp(a.ecu_id, b.ecu_id, sizeof a.ecu_id));
        EXPECT_EQ(a.source, b.source);
    }
}

// Each column is the field its name says, wherever it stands; a column the
// reader does not know (a later version's, a data tool's row index) is
// skipped, whatever it holds, and named once in the warning. Both forms.
TEST(LogReader, ReadsTheColumnsByTheirNamesInAnyOrder)
{
    // The places refer to lines of 21 or 19 fields, depending on the form of the log. Place 99 is
    // the end in both, and 0, 5 and 10 lie inside both.
    const arrangement arrangements[] = {
        {"reversed", true, {}, ""},
        {"reversed, with a later version's column", true, {{5, "boost_kpa"}}, "line 1: column 'boost_kpa' is not read"},
        {"a row index without a name first", false, {{0, ""}}, "line 1: column 1 (no name) is not read"},
        {"three columns not read",
         true,
         {{0, ""}, {10, "a"}, {99, "b"}},
         "line 1: columns 1 (no name), 'a' and 'b' are not read"},
        {"two without a name: no name twice", false, {{0, ""}, {99, ""}}, "line 1: columns 1 (no name) and "},
    };
    for (const std::string &log : {varied_passes(), first_form_log()}) {
        // The log in its own order is the yardstick: each arrangement of it must give the same
        // rows, line numbers included.
        const read_result expected = read_text(log);
        ASSERT_EQ(expected.end, LOG_END) << expected.message;
        for (const arrangement &a : arrangements) {
            const read_result r = read_text(arranged(log, a));
            expect_same_drive(r, expected, a.name);
            // Only the beginning is compared, because the number of a nameless last column depends
            // on the form: with two columns added it is 23 in today's log (21 + 2) and 21 in the
            // first form (19 + 2).
            EXPECT_EQ(r.warning.rfind(a.warning, 0), 0u) << a.name << ": " << r.warning;
            // An empty text is the beginning of any warning, so the check above would pass
            // whatever was said. This one makes sure that a warning is there exactly when one is
            // expected.
            EXPECT_EQ(a.warning[0] == '\0', r.warning.empty()) << a.name << ": " << r.warning;
        }
    }
    EXPECT_EQ(read_text(arranged(varied_passes(), {"", false, {{0, ""}, {99, ""}}, ""})).warning,
              "line 1: columns 1 (no name) and 23 (no name) are not read");
}

// The note of the columns not read keeps to its room, their names cut and
// shown as a terminal shows them, and the note of the log's end follows it.
TEST(LogReader, NamesTheColumnsNotReadWithinItsRoom)
{
    const std::string log = varied_passes();
    const std::string long_name(50, 'x');
    // The string is put together from pieces because a hex escape takes in all the hex digits
    // after it: written in one, \x01 and the letter a would become a single byte. The \xC3\xA9
    // pair is one character in UTF-8 but two bytes, and so shows as two question marks.
    const std::string odd_name = std::string("\x01") + "a" + "\xC3\xA9" + "b";
    const std::pair<std::string, std::string> cases[] = {
        {arranged(log, {"", false, {{99, long_name}}, ""}),
         "line 1: column '" + long_name.substr(0, 32) + "...' is not read"},
        {arranged(log, {"", false, {{99, odd_name}}, ""}), "line 1: column '?a??b' is not read"},
        {arranged(log, {"", false, {{99, "x"}}, ""}) + "\r\n",
         "line 1: column 'x' is not read; line 5, the last, is empty: skipped"},
    };
    for (const auto &c : cases) {
        const read_result r = read_text(c.first);
        EXPECT_EQ(r.end, LOG_END) << r.message;
        EXPECT_EQ(r.rows.size(), 3u);
        EXPECT_EQ(r.warning, c.second);
    }
    // As many columns as a header may have, 43 of them not read, and a cut
    // last line: as many as fit are named, the rest counted, and the cut
    // line is still said.
    arrangement many{"", false, {}, ""};
    // Adds the names extra_21 to extra_63, which is 43 columns and fills the header to exactly 64,
    // the most it may have. Place 99 lies behind every column, so they stay in order.
    for (size_t i = LOG_FIELDS; i < LOG_MAX_COLUMNS; ++i)
        many.added.push_back({99, "extra_" + std::to_string(i)});
    std::string text = arranged(log, many);
    // Finds the start of the last line as the cut-line test does, keeps 40 bytes of it and drops
    // the rest with its line end.
    text.erase(text.rfind("\r\n", text.size() - 3) + 2 + 40);
    const read_result r = read_text(text);
    ASSERT_EQ(r.end, LOG_END) << r.message;
    EXPECT_EQ(r.rows.size(), 2u);
    // 11 columns are named and 32 counted, 43 together. The list stops early enough for the count
    // and the note on the cut line to fit into the message's 256 bytes as well.
    EXPECT_EQ(r.warning, "line 1: columns 'extra_21', 'extra_22', 'extra_23', 'extra_24', 'extra_25', 'extra_26', "
                         "'extra_27', 'extra_28', 'extra_29', 'extra_30', 'extra_31' and 32 more are not read; line 4 "
                         "is cut short (no line end): skipped");
}

// An editor's last line end leaves an empty line: read, with a warning.
TEST(LogReader, TakesEmptyLinesAtTheEndWithAWarning)
{
    const std::string log = three_passes();
    const std::pair<std::string, const char *> cases[] = {
        {log + "\r\n", "line 5, the last, is empty: skipped"},
        {log + "\n", "line 5, the last, is empty: skipped"},
        {log + "\r\n\r\n\n", "line 5 and the 2 after it, the last, are empty: skipped"},
    };
    for (const auto &c : cases) {
        read_result r = read_text(c.first);
        EXPECT_EQ(r.end, LOG_END) << r.message;
        EXPECT_EQ(r.rows.size(), 3u);
        EXPECT_EQ(r.warning, c.second);
    }
}

// The times the writer puts down where the zone's offset does not fit
// +hh:mm come back in UTC.
TEST(LogReader, ReadsATimeInUtc)
{
    std::string log = three_passes();
    // Only the second row changes, so the log mixes both ways of writing a time. 08:00 at +01:00
    // is the same moment as 07:00Z.
    log = replace_all(log, "2026-12-21T08:00:00.153+01:00", "2026-12-21T07:00:00.153Z");
    read_result r = read_text(log);
    ASSERT_EQ(r.end, LOG_END) << r.message;
    EXPECT_STREQ(r.rows[1].time_text, "2026-12-21T07:00:00.153Z");
    // The hour is kept as written and not converted to the zone of the rows around it.
    EXPECT_EQ(r.rows[1].time.hour, 7);
    EXPECT_EQ(r.rows[1].time.offset_minutes, 0);
}

struct malformed_case {
    const char *name;
    // A std::string and not a C string, since one case holds a zero byte that would end a C string
    // early.
    std::string text;
    // How the message must begin. Several cases stop before the example of a sound field that the
    // reader adds, which other cases give in full.
    const char *message;
};

// Builds a log of the header and one row, the first of three_passes(), with one field replaced.
// Fields count from 0 in the order the test header writes them, so LOG_TIME is the first. The
// value goes in as it stands, without quoting, so a case can bring its own quotes or change the
// number of fields: a lone comma as the source makes 22 of them instead of 21.
std::string row_with(int field, const std::string &value)
{
    std::string line = three_passes();
    size_t start = line.find("\r\n") + 2;
    std::string row = line.substr(start, line.find("\r\n", start) - start);
    size_t at = 0;
    // Steps over one comma for each field in front of the wanted one. This relies on the row
    // having no quoted commas and at least that many fields, since a comma not found would send
    // the search back to the start.
    for (int f = 0; f < field; ++f)
        at = row.find(',', at) + 1;
    // The last field has no comma behind it, so npos then means to replace up to the end of the
    // row.
    size_t end = row.find(',', at);
    row.replace(at, end == std::string::npos ? std::string::npos : end - at, value);
    return test_log_header() + row + "\r\n";
}

// A pass whose reply fell short or never came wrote the bytes that came:
// as many pairs as there are, none in an empty field, zeros after them.
TEST(LogReader, ReadsTheRamBytesThatCame)
{
    struct bytes_case {
        const char *name;
        const char *field;
        // The number of bytes in the field, which alone tells a zero the ECU sent from a zero that
        // fills up the array.
        size_t received;
        std::vector<uint8_t> bytes;
    };
    const bytes_case cases[] = {
        {"every byte",
         "06 16 4B 56 00 0D 64 58 09 FF",
         10,
         {0x06, 0x16, 0x4B, 0x56, 0x00, 0x0D, 0x64, 0x58, 0x09, 0xFF}},
        {"three bytes of a short reply", "06 16 4B", 3, {0x06, 0x16, 0x4B, 0, 0, 0, 0, 0, 0, 0}},
        {"one byte", "FF", 1, {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"none from a silent ECU", "", 0, std::vector<uint8_t>(10, 0)},
    };
    for (const bytes_case &c : cases) {
        SCOPED_TRACE(c.name);
        const read_result got = read_text(row_with(LOG_RAM_2000, c.field));
        ASSERT_EQ(got.rows.size(), 1u) << got.message;
        EXPECT_EQ(got.rows[0].ram_2000_received, c.received);
        EXPECT_EQ(std::vector<uint8_t>(got.rows[0].ram_2000, got.rows[0].ram_2000 + 10), c.bytes);
        // The other area keeps its own count: a short ram_2000 leaves the 7 bytes of ram_2010 as
        // they were.
        EXPECT_EQ(got.rows[0].ram_2010_received, 7u);
    }
    // Exactly one space stands between two bytes and none at either end. The bare digits 0616
    // belong to the first form and are refused under a header of the second.
    for (const char *malformed : {"06 16 4B ", " 06", "06  16", "0616"}) {
        SCOPED_TRACE(malformed);
        EXPECT_EQ(read_text(row_with(LOG_RAM_2010, malformed)).rows.size(), 0u);
    }
}

// The table behind RefusesAMalformedLogNamingTheLine: a name to show on failure, the log, and how
// the message must begin. A new check in the reader, or new wording of a message, needs its case
// here.
std::vector<malformed_case> malformed_cases()
{
    const std::string header = test_log_header();
    const std::string log = three_passes();
    // Holds everything after the header, all three rows with their line ends. Put behind an empty
    // line, it shows that such a line is refused when rows follow it, while empty lines at the
    // very end are only warned of.
    const std::string second_row = log.substr(log.find("\r\n") + 2);
    // The first row alone, without its line end, so that a case can add fields to it before
    // closing the line.
    const std::string first_row = second_row.substr(0, second_row.find("\r\n"));
    // A header with a 22nd column the reader does not know. Its content is skipped, but its quotes
    // and its place in the count are still checked: a row of 21 fields is refused under it.
    const std::string with_boost = replace_all(header, ",source", ",source,boost");
    // One record here and ten more from the loop make 11, one above the 10 that a row can hold.
    std::string eleven_records = "01:00:00:00:1";
    for (int i = 0; i < 10; ++i)
        eleven_records += " 01:00:00:00:1";
    // A few cases turn on which check comes first. A wrong form outranks a number too long:
    // 1234567890.0 as revs is no whole number, while 1234567890 is too large. A header with
    // neither ecu_id nor source is judged as the first form, so only cleared is missing from it,
    // but without source alone it is the second form and lacks that. A last line without its end
    // is skipped only if the fields before the cut are sound: 4x followed by a comma is refused.
    // Bytes that cannot be printed appear as question marks in the message.
    return {
        {"empty file", "", "line 1: no header: the log is empty"},
        {"another header", replace_all(header, "revs_rpm", "rpm"),
         "line 1 is not the header of a pass log: it has no column 'revs_rpm'"},
        {"header short of a field", replace_all(header, ",source", ""),
         "line 1 is not the header of a pass log: it has no column 'source'"},
        {"the first form's header short of a field", replace_all(header, ",cleared,ecu_id,source", ""),
         "line 1 is not the header of a pass log: it has no column 'cleared'"},
        {"header with a byte-order mark", "\xEF\xBB\xBF" + header,
         "line 1 begins with a byte-order mark; a pass log has none"},
        {"header cut", header.substr(0, 30), "line 1, the header, is cut short (no line end)"},
        {"a quote left open in a column not read", with_boost + first_row + ",\"7\r\n",
         "line 2: the quoted field 22 (boost) has no closing quote on its line"},
        {"a row without the column not read", with_boost + first_row + "\r\n", "line 2 has 21 fields, not 22"},
        {"a quote opened in a field past the header's", header + first_row + ",\"x\r\n",
         "line 2: a quoted field has no closing quote on its line"},
        {"a cut last line of more fields than the header", log + first_row + ",x,y", "line 5 has more than 21 fields"},
        {"a bad field of a column moved", arranged(row_with(LOG_MS, "12a"), {"", true, {}, ""}),
         "line 2: ms is \"12a\", not a whole number"},
        {"ms not a number", row_with(LOG_MS, "12a"), "line 2: ms is \"12a\", not a whole number"},
        {"negative pass", row_with(LOG_PASS, "-1"), "line 2: pass is \"-1\", not a whole number"},
        {"empty ms", row_with(LOG_MS, ""), "line 2: ms is \"\", not a whole number"},
        {"ms of 19 digits", row_with(LOG_MS, "1234567890123456789"),
         "line 2: ms is \"1234567890123456789\": too large (at most 18 digits)"},
        {"failed of 19 digits", row_with(LOG_FAILED, "1234567890123456789"),
         "line 2: failed is \"1234567890123456789\": too large (at most 18 digits)"},
        {"revs of ten digits", row_with(LOG_FIRST_VALUE + LIVE_REVS, "1234567890"),
         "line 2: revs_rpm is \"1234567890\": too large (at most 9 digits)"},
        {"battery of ten whole digits", row_with(LOG_FIRST_VALUE + LIVE_BATTERY, "-1234567890.5"),
         "line 2: battery_v is \"-1234567890.5\": too large (at most 9 digits)"},
        {"a long number in another form", row_with(LOG_FIRST_VALUE + LIVE_REVS, "1234567890.0"),
         "line 2: revs_rpm is \"1234567890.0\", not a whole number"},
        {"a negative pass of many digits", row_with(LOG_PASS, "-1234567890123456789"),
         "line 2: pass is \"-1234567890123456789\", not a whole number"},
        {"revs with a decimal", row_with(LOG_FIRST_VALUE + LIVE_REVS, "850.0"),
         "line 2: revs_rpm is \"850.0\", not a whole number"},
        {"battery without its decimal", row_with(LOG_FIRST_VALUE + LIVE_BATTERY, "14"),
         "line 2: battery_v is \"14\", not a number with one decimal"},
        {"lambda with one decimal", row_with(LOG_FIRST_VALUE + LIVE_LAMBDA, "0.4"),
         "line 2: lambda_v is \"0.4\", not a number with two decimals"},
        {"injector in words", row_with(LOG_FIRST_VALUE + LIVE_INJECTOR, "two"),
         "line 2: injector_ms is \"two\", not a number with one decimal"},
        {"a value with a comma for its decimal", row_with(LOG_FIRST_VALUE + LIVE_BATTERY, "\"14,1\""),
         "line 2: battery_v is \"14,1\", not a number with one decimal"},
        {"ram_2000 short of a digit", row_with(LOG_RAM_2000, "00 55 C8 00 00 00 00 00 00 0"),
         "line 2: ram_2000 is \"00 55 C8 00 00 00 00 00 00 0\", not 10 bytes or fewer such as 06 16 4B 00 00 00 00 00 "
         "00 00"},
        {"ram_2000 in lower case", row_with(LOG_RAM_2000, "00 55 c8 00 00 00 00 00 00 00"),
         "line 2: ram_2000 is \"00 55 c8 00 00 00 00 00 00 00\", not 10 bytes or fewer"},
        {"ram_2000 in the first form's digits", row_with(LOG_RAM_2000, "0055C800000000000000"),
         "line 2: ram_2000 is \"0055C800000000000000\", not 10 bytes or fewer"},
        {"ram_2000 two spaces apart", row_with(LOG_RAM_2000, "00 55 C8 00 00 00 00 00 00  0"),
         "line 2: ram_2000 is \"00 55 C8 00 00 00 00 00 00  0\", not 10 bytes or fewer"},
        {"ram_2010 too long", row_with(LOG_RAM_2010, "C8 00 00 00 5C 00 00 00"),
         "line 2: ram_2010 is \"C8 00 00 00 5C 00 00 00\", not 7 bytes or fewer such as 00 80 00 00 00 00 00"},
        {"time without its offset", row_with(LOG_TIME, "2026-12-21T08:00:00.000"),
         "line 2: time is \"2026-12-21T08:00:00.000\", not a time such as 2026-12-21T14:03:07.123+01:00"},
        {"time in month 13", row_with(LOG_TIME, "2026-13-21T08:00:00.000+01:00"),
         "line 2: time is \"2026-13-21T08:00:00.000+01:00\", not a time"},
        {"29 February of a common year", row_with(LOG_TIME, "2027-02-29T08:00:00.000+01:00"),
         "line 2: time is \"2027-02-29T08:00:00.000+01:00\", not a time"},
        {"time with Z and an offset", row_with(LOG_TIME, "2026-12-21T08:00:00.000Z+01:00"), "line 2: time is"},
        {"time with z", row_with(LOG_TIME, "2026-12-21T08:00:00.000z"), "line 2: time is"},
        {"an offset of 24 hours", row_with(LOG_TIME, "2026-12-21T08:00:00.000+24:00"), "line 2: time is"},
        {"a record of the first form", row_with(LOG_FAULTS, "1C:04:3"), "line 2: faults is \"1C:04:3\""},
        {"ecu_id with two texts", row_with(LOG_ECU_ID, "0261204947|V4.2"), "line 2: ecu_id is \"0261204947|V4.2\""},
        {"ecu_id with four texts", row_with(LOG_ECU_ID, "a|b|c|d"), "line 2: ecu_id is \"a|b|c|d\""},
        {"ecu_id text of 13 bytes", row_with(LOG_ECU_ID, "0261204947123||"), "line 2: ecu_id is"},
        {"ecu_id with a control byte", row_with(LOG_ECU_ID, "a\x01||"), "line 2: ecu_id is \"a?||\""},
        {"source unknown", row_with(LOG_SOURCE, "car"),
         "line 2: source is \"car\", not empty, port, simulator or replay"},
        {"a doubled quote in a number field", row_with(LOG_FIRST_VALUE + LIVE_REVS, "\"1\"\"2\""),
         "line 2: revs_rpm is \"1\"\"2\", not a whole number"},
        {"a quote left open before the last rows", replace_all(log, ",2,none,", ",2,\"none,"),
         "line 4: the quoted field 18 (faults) has no closing quote on its line"},
        {"a quote left open in the first row", replace_all(log, ",0,,0,,\r\n", ",0,,0,,\"\r\n"),
         "line 2: the quoted field 21 (source) has no closing quote on its line"},
        {"a quote left open at the end", log + "\"2026",
         "line 5: the quoted field 1 (time) has no closing quote on its line"},
        {"an empty line before the last", log + "\r\n" + second_row, "line 5 is empty"},
        {"record without a count", row_with(LOG_FAULTS, "1C:04"),
         "line 2: faults is \"1C:04\", not empty, none or records such as 1C:04:00:00:3 05:00:12:34:70"},
        {"count above a byte", row_with(LOG_FAULTS, "1C:04:00:00:256"), "line 2: faults is \"1C:04:00:00:256\""},
        {"records two spaces apart", row_with(LOG_FAULTS, "1C:04:00:00:3  05:00:00:00:70"),
         "line 2: faults is \"1C:04:00:00:3  05:00:00:00:70\""},
        {"a space after the records", row_with(LOG_FAULTS, "1C:04:00:00:3 "), "line 2: faults is \"1C:04:00:00:3 \""},
        {"None", row_with(LOG_FAULTS, "None"), "line 2: faults is \"None\""},
        {"eleven records", row_with(LOG_FAULTS, eleven_records), "line 2: faults holds more than 10 records"},
        {"cleared 2", row_with(LOG_CLEARED, "2"), "line 2: cleared is \"2\", not 0 or 1"},
        {"a field short, with its line end", header + "2026-12-21T08:00:00.000+01:00,0,1\r\n",
         "line 2 has 3 fields, not 21"},
        {"a field too many", row_with(LOG_SOURCE, ","), "line 2 has 22 fields, not 21"},
        {"an empty line", header + "\r\n" + second_row, "line 2 is empty"},
        {"a carriage return alone", replace_all(log, ",none,", ",none\r,"),
         "line 4: a carriage return not followed by a line feed"},
        {"a quote inside a plain field", row_with(LOG_FAULTS, "no\"ne"),
         "line 2: a quote inside a field that does not begin with one"},
        {"text after a closing quote", row_with(LOG_FAULTS, "\"none\"x"),
         "line 2: a closing quote followed by something other than a comma or the line end"},
        {"a line too long", row_with(LOG_FAULTS, "\"" + std::string(1100, 'x') + "\""),
         "line 2 is longer than 1024 bytes"},
        {"a zero byte in a field", row_with(LOG_CLEARED, std::string("0\0", 2)), "line 2: cleared is \"0?\""},
        {"ms running back", replace_all(log, ",310,3,", ",152,3,"),
         "line 4: ms 152 is less than 153 on the line before"},
        {"a pass repeated", replace_all(log, ",310,3,", ",310,2,"),
         "line 4: pass 2 does not follow pass 2 on the line before"},
        {"a cut line with a bad field before the cut", log + "2026-12-21T08:00:00.500+01:00,4x,",
         "line 5: ms is \"4x\", not a whole number"},
        {"a quoted line end", header + "\"2026-12-21\r\nT08\",0",
         "line 2: the quoted field 1 (time) has no closing quote on its line"},
    };
}

TEST(LogReader, RefusesAMalformedLogNamingTheLine)
{
    for (const malformed_case &c : malformed_cases()) {
        // The same static reader is opened for each case right after it failed on the one before,
        // so opening it must clear the failure.
        read_result r = read_text(c.text);
        EXPECT_EQ(r.end, LOG_ERROR) << c.name;
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << c.name << ": " << r.message;
    }
}

// A header is refused by the column that makes it wrong, in so many words.
TEST(LogReader, RefusesAHeaderNamingTheColumn)
{
    const std::string header = test_log_header();
    const std::string not_a_header = "line 1 is not the header of a pass log: ";
    std::string too_many = header;
    // Adds one column on each turn in front of the header's only line end. From 21 to 64 inclusive
    // that is 44 columns, and 21 + 44 = 65 is one more than allowed.
    for (size_t i = LOG_FIELDS; i <= LOG_MAX_COLUMNS; ++i)
        too_many = replace_all(too_many, "\r\n", ",c" + std::to_string(i) + "\r\n");
    // Names must match in case: MS is an unknown column, so replacing ms and pass with it leaves
    // two missing, given as 'ms' and 1 other. A name that comes twice is refused even if the
    // reader does not know it, as with x, although several columns without a name are let through
    // elsewhere. When no known column is found at all, the message shows the first field instead
    // of listing what is missing.
    const std::pair<std::string, std::string> cases[] = {
        {replace_all(header, ",source", ",source,ms"), "line 1 names the column 'ms' twice: fields 2 and 22"},
        {replace_all(header, "time,", "x,time,x,"), "line 1 names the column 'x' twice: fields 1 and 3"},
        {replace_all(header, ",ecu_id", ""), not_a_header + "it has no column 'ecu_id'"},
        {replace_all(header, ",source", ""), not_a_header + "it has no column 'source'"},
        {replace_all(header, "time,ms,", ""), not_a_header + "it has no column 'time' and 1 other"},
        {replace_all(header, ",ms,pass,", ",MS,"), not_a_header + "it has no column 'ms' and 1 other"},
        {replace_all(header, ",cleared,ecu_id,source", ""), not_a_header + "it has no column 'cleared'"},
        {"a,b,c\r\n", not_a_header + "field 1 is \"a\", not \"time\""},
        {"\r\n", not_a_header + "field 1 is \"\", not \"time\""},
        {too_many, "line 1 has more than 64 fields"},
    };
    for (const auto &c : cases) {
        // A sound row follows each header, so the refusal must come from the header and not from a
        // log without rows. Here the whole message is compared, not just its beginning.
        const read_result r = read_text(c.first + test_log_row(test_pass{}));
        EXPECT_EQ(r.end, LOG_ERROR) << c.first;
        EXPECT_EQ(r.message, c.second) << c.first;
    }
}

// An empty value field is a value the pass did not get: NaN, and the
// fields beside it are read as ever.
TEST(LogReader, TakesAnEmptyValueFieldAsNoValue)
{
    test_pass p;
    // The fields left empty are the values from LIVE_BATTERY to the last; those before it keep
    // numbers, and so do the columns behind them.
    for (int id = LIVE_BATTERY; id < LIVE_VALUES; ++id)
        p.values[id] = std::nanf("");
    p.failed = 2;
    const read_result r = read_text(test_log_header() + test_log_row(p));
    ASSERT_EQ(r.end, LOG_END) << r.message;
    ASSERT_EQ(r.rows.size(), 1u);
    for (int id = 0; id < LIVE_VALUES; ++id) {
        // The log holds rounded decimals and the pass holds floats, so the numbers are compared
        // within 0.01 and not for equality.
        if (id < LIVE_BATTERY)
            EXPECT_NEAR(r.rows[0].values[id], p.values[id], 0.01) << id;
        else
            EXPECT_TRUE(std::isnan(r.rows[0].values[id])) << id;
    }
    EXPECT_EQ(r.rows[0].failed, 2);
    // A blank is no empty field.
    const read_result blank = read_text(row_with(LOG_FIRST_VALUE + LIVE_REVS, " "));
    EXPECT_EQ(blank.end, LOG_ERROR);
}

TEST(LogReader, StaysFailedAfterAnError)
{
    static log_reader reader;
    // A sound row follows the bad one. A reader that forgot its failure would return it as LOG_ROW
    // on the second call. The text has to outlive both calls, as the reader points into it.
    std::string text = row_with(LOG_MS, "x") + test_log_row(test_pass{});
    log_reader_open_memory(&reader, text.data(), text.size());
    log_row row{};
    EXPECT_EQ(log_read_row(&reader, &row), LOG_ERROR);
    EXPECT_EQ(log_read_row(&reader, &row), LOG_ERROR);
}

// From a file, in chunks of the reader's own size: rows that straddle its
// chunks arrive whole, and a cut last line is found at the file's end.
TEST(LogReader, ReadsAFileAcrossItsChunks)
{
    std::string log = test_log_header();
    test_pass p;
    // 200 rows run well past the 4096 bytes of one chunk. The longer ms numbers and the record on
    // every twentieth row vary the length of the rows, so chunks end at different places within
    // them.
    for (int i = 0; i < 200; ++i) {
        p.ms = i * 150;
        p.pass = i + 1;
        p.faults = i % 20 == 19 ? "2C:01:00:00:4" : "";
        log += test_log_row(p);
    }
    // The cut line is sound as far as it goes: ms 30000 is above the 29850 of the last whole row
    // (199 * 150), and pass 201 follows 200.
    log += "2026-12-21T08:00:30.000+01:00,30000,201,850,9";
    // tmpfile() opens the file for update in binary mode, which the reader asks for, so the CRLF
    // line ends arrive unchanged.
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(log.data(), 1, log.size(), file), log.size());
    // Brings the position back to the start; C also requires a repositioning like this between
    // writing to a stream and reading from it.
    rewind(file);
    static log_reader reader;
    log_reader_open_file(&reader, file);
    read_result r = read_all(&reader);
    // The reader does not close the file. It is closed before the checks, so a failed assertion
    // cannot leave it open.
    fclose(file);
    ASSERT_EQ(r.end, LOG_END) << r.message;
    ASSERT_EQ(r.rows.size(), 200u);
    for (size_t i = 0; i < r.rows.size(); ++i) {
        EXPECT_EQ(r.rows[i].ms, static_cast<int64_t>(i) * 150);
        EXPECT_EQ(r.rows[i].fault_count, i % 20 == 19 ? 1u : 0u);
    }
    EXPECT_EQ(r.warning, "line 202 is cut short (no line end): skipped");
}

}  // namespace

namespace {

// A log of a run with alarms: the first row of three_passes() with the
// alarm field after it.
std::string with_alarm_field(const std::string &field)
{
    // The first row is cut out without its line end so that the alarm field can go in as the last
    // column, where test_log_header(true) has its name. The field is not quoted, so it must hold
    // no comma.
    const std::string log = three_passes();
    const size_t start = log.find("\r\n") + 2;
    const std::string row = log.substr(start, log.find("\r\n", start) - start);
    return test_log_header(true) + row + "," + field + "\r\n";
}

// The alarm column is known by its name: each alarm read back with its
// value, its side and its limit; a field that holds anything else is
// refused on its line. A log without the column reads as ever.
TEST(LogReader, AlarmColumnIsReadByNameAndItsAlarmsChecked)
{
    const read_result without = read_text(three_passes());
    ASSERT_EQ(without.rows.size(), 3u) << without.message;
    EXPECT_EQ(without.rows[0].alarm_count, 0u);
    EXPECT_FALSE(without.alarm_column);

    struct alarm_case {
        const char *field;
        // The text expected for each alarm in the order of the field; an empty list stands for a
        // pass with no alarm.
        std::vector<std::string> alarms;
    };
    const alarm_case good[] = {
        {"", {}},
        {"water_temp_c>105", {"water_temp_c>105"}},
        {"revs_rpm>6000 battery_v<12.5", {"revs_rpm>6000", "battery_v<12.5"}},
        {"lambda_integrator_pct<-10", {"lambda_integrator_pct<-10"}},
    };
    for (const alarm_case &c : good) {
        SCOPED_TRACE(c.field);
        const read_result got = read_text(with_alarm_field(c.field));
        ASSERT_EQ(got.rows.size(), 1u) << got.message;
        EXPECT_EQ(got.warning, "");
        ASSERT_EQ(got.rows[0].alarm_count, c.alarms.size());
        for (size_t i = 0; i < c.alarms.size(); ++i)
            EXPECT_EQ(got.rows[0].alarms[i].text, c.alarms[i]);
    }
    const read_result two = read_text(with_alarm_field("revs_rpm>6000 battery_v<12.5"));
    ASSERT_EQ(two.rows.size(), 1u);
    // The alarm's value is the index of the live value named, and the sign gives the side: > sets
    // below to false and < sets it to true, so battery_v<12.5 is below with a limit of 12.5.
    EXPECT_EQ(two.rows[0].alarms[0].value, LIVE_REVS);
    EXPECT_FALSE(two.rows[0].alarms[0].below);
    EXPECT_EQ(two.rows[0].alarms[1].value, LIVE_BATTERY);
    EXPECT_TRUE(two.rows[0].alarms[1].below);
    EXPECT_EQ(two.rows[0].alarms[1].limit, 12.5);

    // Found by its name wherever it stands, the first column too.
    const std::string log = with_alarm_field("water_temp_c>105");
    // Takes the header and the row apart, each without its CRLF, to move the alarm from last to
    // first. Cutting at the last comma removes exactly the alarm column, because its field has no
    // comma in it.
    const size_t row_at = log.find("\r\n") + 2;
    const std::string header = log.substr(0, row_at - 2);
    const std::string row = log.substr(row_at, log.size() - row_at - 2);
    const read_result first = read_text("alarm," + header.substr(0, header.rfind(',')) + "\r\n" + "water_temp_c>105," +
                                        row.substr(0, row.rfind(',')) + "\r\n");
    ASSERT_EQ(first.rows.size(), 1u) << first.message;
    EXPECT_TRUE(first.alarm_column);
    ASSERT_EQ(first.rows[0].alarm_count, 1u);
    EXPECT_STREQ(first.rows[0].alarms[0].text, "water_temp_c>105");

    // In turn: no limit, a name that is no live value, a space at the end, a space in front, two
    // spaces between alarms, a sign other than < or >, and a limit with an exponent. One bad alarm
    // refuses the whole row, also when a sound one stands beside it.
    for (const char *bad : {"water_temp_c>", "boost_kpa>150", "water_temp_c>105 ", " water_temp_c>105",
                            "water_temp_c>105  battery_v<12", "water_temp_c=105", "water_temp_c>1e2"}) {
        SCOPED_TRACE(bad);
        const read_result got = read_text(with_alarm_field(bad));
        EXPECT_EQ(got.rows.size(), 0u);
        EXPECT_EQ(got.message, std::string("line 2: alarm is \"") + bad +
                                   "\", not empty or alarms such as water_temp_c>105 battery_v<12");
    }
}

}  // namespace
