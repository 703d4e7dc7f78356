// Whole runs with a log against the simulated ECU on the virtual clock and
// the fake files: each row holds what the screen showed when its pass
// ended, the run is the same as one without a log but for row 20, a file
// that cannot be made stops the run before it starts, and a write that
// fails stops only the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/corvane.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "log/log_reader.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/serial-fake.h"
#include "platform/trace.h"
#include "platform/wall_clock-fake.h"
#include "protocol/frame.h"
#include "sim/sim.h"
#include "sim/sim_port.h"

namespace {

const char LOG[] = "drive.csv";
const char HEADER[] = "time,ms,pass,revs_rpm,water_temp_c,air_temp_c,throttle_deg,air_flow_m3h,ignition_advance_deg,"
                      "injector_ms,battery_v,speed_kph,lambda_v,lambda_integrator_pct,ram_2000,ram_2010,failed,faults,"
                      "cleared,ecu_id,source\r\n";

// Where each value stands on the screen: its line's column and row; the
// number itself starts 16 columns in, after the label's tabs.
struct value_place {
    int column;
    int row;
};
const value_place VALUE_PLACES[] = {{0, 5}, {40, 5}, {0, 6}, {40, 6}, {0, 7}, {40, 7},
                                    {0, 8}, {40, 8}, {0, 9}, {40, 9}, {0, 10}};
static_assert(sizeof VALUE_PLACES / sizeof VALUE_PLACES[0] == LIVE_VALUES, "a place for every live value");

// A row as the file got it, with the screen at that moment.
struct seen_row {
    std::string text;
    std::vector<std::string> screen;
};
std::vector<seen_row> seen;
unsigned other_writes;

void remember_write(const std::string &path, const char *data, size_t size)
{
    if (path != LOG)
        return;
    std::string text(data, size);
    if (text.rfind("time,", 0) == 0) {
        ++other_writes;
        return;
    }
    seen_row r{text, {}};
    for (int row = 0; row < FAKE_CONSOLE_ROWS; ++row)
        r.screen.push_back(fake_console_row(row));
    seen.push_back(r);
}

std::vector<std::string> fields_of(const std::string &row)
{
    std::string line = row.substr(0, row.size() >= 2 ? row.size() - 2 : 0);
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.push_back("");
    return fields;
}

std::string screen_number(const std::vector<std::string> &screen, int id)
{
    const value_place &p = VALUE_PLACES[id];
    std::string rest = screen[p.row].substr(p.column + 16);
    return rest.substr(0, rest.find(' '));
}

// hh:mm:ss.mmm of an ISO time as milliseconds into the day.
long long day_ms(const std::string &time)
{
    int h = 0, m = 0, s = 0, ms = 0;
    sscanf(time.c_str() + 11, "%d:%d:%d.%d", &h, &m, &s, &ms);
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

class SessionWithLog : public SessionOnSimulator {
protected:
    void SetUp() override
    {
        SessionOnSimulator::SetUp();
        fake_files_reset();
        fake_wall_clock_set(wall_time{2026, 12, 21, 14, 3, 7, 123, 60, 0});
        fake_files_set_write_hook(remember_write);
        seen.clear();
        other_writes = 0;
    }
    void TearDown() override
    {
        SessionOnSimulator::TearDown();
        fake_files_set_write_hook(nullptr);
    }

    int run(const char *log, const char *port = "sim")
    {
        start_simulator();
        return corvane_run(port, log);
    }
};

TEST_F(SessionWithLog, EveryRowHoldsWhatTheScreenShowedWhenItsPassEnded)
{
    fake_console_queue_key_at_poll(22, 'd');
    fake_console_queue_key_at_poll(46, 'q');
    ASSERT_EQ(run(LOG), 0);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();

    const std::string content = fake_files_content(LOG);
    ASSERT_EQ(content.substr(0, sizeof HEADER - 1), HEADER);
    ASSERT_EQ(seen.size(), 44u);  // 46 polls less the "d" and the "q"
    EXPECT_EQ(sim_get_stats().ram_reads, 2 * seen.size());
    // One write a row, each a whole row, and the file is exactly those.
    std::string rows;
    for (const seen_row &r : seen) {
        ASSERT_GE(r.text.size(), 2u);
        EXPECT_EQ(r.text.find("\r\n"), r.text.size() - 2) << r.text;
        rows += r.text;
    }
    EXPECT_EQ(content, HEADER + rows);
    EXPECT_FALSE(fake_files_is_open(LOG));
    EXPECT_GE(fake_files_syncs(LOG), 1u);

    const std::vector<std::string> first = fields_of(seen[0].text);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        const std::vector<std::string> f = fields_of(seen[i].text);
        ASSERT_EQ(f.size(), 21u) << seen[i].text;
        EXPECT_EQ(f[2], std::to_string(i + 1));
        // The wall clock and the monotonic clock agree on how far the run got.
        EXPECT_NEAR(static_cast<double>(day_ms(f[0]) - day_ms(first[0])), std::stod(f[1]), 1.0);
        for (int id = 0; id < LIVE_VALUES; ++id)
            EXPECT_EQ(f[3 + id], screen_number(seen[i].screen, id)) << "value " << id;
        EXPECT_EQ(f[14].size(), 29u);
        EXPECT_EQ(f[15].size(), 20u);
        EXPECT_EQ(f[16], "0");
        // The simulated ECU's identification and the source, on the first row only.
        EXPECT_EQ(f[19], i == 0 ? "0261204947|1267357092|V4.2 R1002" : "");
        EXPECT_EQ(f[20], i == 0 ? "simulator" : "");

        const bool fault_pass = (i + 1) % 20 == 0;
        if (!fault_pass) {
            EXPECT_EQ(f[17], "");
        } else if (f[17] == "none") {
            for (int row = FIRST_FAULT_ROW; row < FIRST_FAULT_ROW + FAULT_ROWS; ++row)
                EXPECT_EQ(seen[i].screen[row].substr(0, 68), std::string(68, ' ')) << row;
        } else {
            // Each record as the log has it makes the line the screen shows.
            std::istringstream records(f[17]);
            std::string record;
            for (int k = 0; records >> record; ++k) {
                unsigned code = 0, status = 0, aux1 = 0, aux2 = 0, count = 0;
                ASSERT_EQ(sscanf(record.c_str(), "%2X:%2X:%2X:%2X:%u", &code, &status, &aux1, &aux2, &count), 5)
                    << record;
                if (k >= FAULT_ROWS)
                    continue;
                error_record r{static_cast<uint8_t>(code), static_cast<uint8_t>(status), 0, 0,
                               static_cast<uint8_t>(count)};
                char line[LINE_BUFFER_SIZE];
                format_fault_line(line, r);
                EXPECT_EQ(seen[i].screen[FIRST_FAULT_ROW + k].substr(0, strlen(line)), line) << record;
            }
        }
        // The "d" came between passes 21 and 22.
        EXPECT_EQ(f[18], i == 21 ? "1" : "0");
    }
    EXPECT_EQ(
        fields_of(seen[19].text)[17],
        "1C:04:00:00:3 2D:08:00:00:70 05:00:00:00:12 E1:02:00:00:64 25:02:00:00:1 C8:00:00:00:200 0D:00:00:00:80");
    EXPECT_EQ(fields_of(seen[39].text)[17], "none");
    // The last row's RAM bytes are the ones the screen was drawn from.
    char hex[64] = "";
    for (uint8_t b : ram_area_2000)
        snprintf(hex + strlen(hex), sizeof hex - strlen(hex), "%s%02X", hex[0] == '\0' ? "" : " ", b);
    EXPECT_EQ(fields_of(seen.back().text)[14], hex);

    EXPECT_EQ(fake_console_row(20).substr(0, 40), "Logging to drive.csv: 44 passes written ");
    EXPECT_EQ(fake_console_attribute_at(0, 20), COLOUR_GREEN);
    EXPECT_EQ(fake_console_row(22).substr(0, 6), "Bye...");

    // The reader the report and the replay share takes the file as it is.
    log_reader reader;
    log_reader_open_memory(&reader, content.data(), content.size());
    log_row row{};
    size_t read = 0;
    log_result result = LOG_ROW;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW) {
        ASSERT_LT(read, seen.size());
        EXPECT_EQ(row.pass, static_cast<int64_t>(read + 1));
        EXPECT_EQ(row.faults_kind, (read + 1) % 20 != 0 ? LOG_FAULTS_NOT_READ
                                   : read + 1 == 20     ? LOG_FAULTS_READ
                                                        : LOG_FAULTS_EMPTY);
        EXPECT_EQ(row.cleared, read == 21);
        ++read;
    }
    EXPECT_EQ(result, LOG_END) << reader.message;
    EXPECT_STREQ(reader.warning, "");
    EXPECT_EQ(read, seen.size());
}

// With a log the run is the same on the line and on the screen, row 20
// aside.
TEST_F(SessionWithLog, RunIsTheSameAsWithoutALogButForRowTwenty)
{
    struct outcome {
        std::string trace;
        std::vector<std::string> rows;
        std::vector<std::vector<uint16_t>> colours;
        std::vector<fake_console_write> writes;
        std::string files;
        unsigned folder_syncs;
    };
    auto one_run = [this](const char *log) {
        SetUp();
        char message[200] = "";
        EXPECT_TRUE(trace_create(SIM_TRACE, "sim.trace", message, sizeof message)) << message;
        fake_console_queue_key_at_poll(22, 'd');
        fake_console_queue_key_at_poll(46, 'q');
        EXPECT_EQ(run(log), 0);
        outcome o;
        trace_close(SIM_TRACE);
        o.trace = fake_files_content("sim.trace");
        o.files = fake_files_names();
        o.folder_syncs = fake_files_folder_syncs("");
        for (int row = 0; row < FAKE_CONSOLE_ROWS; ++row) {
            o.rows.push_back(fake_console_row(row));
            o.colours.push_back(fake_console_row_attributes(row));
        }
        for (const fake_console_write &w : fake_console_writes())
            if (w.row != 20)
                o.writes.push_back(w);
        return o;
    };
    const outcome plain = one_run(nullptr);
    // Nothing written but the simulator's trace.
    EXPECT_EQ(plain.files, "sim.trace");
    const outcome logged = one_run(LOG);
    EXPECT_EQ(logged.files, std::string(LOG) + " sim.trace");
    // Each new file's name is made durable with its folder, once.
    EXPECT_EQ(plain.folder_syncs, 1u);
    EXPECT_EQ(logged.folder_syncs, 2u);

    EXPECT_GT(plain.trace.size(), 1000u);
    EXPECT_EQ(plain.trace, logged.trace);
    for (int row = 0; row < FAKE_CONSOLE_ROWS; ++row) {
        if (row == 20)
            continue;
        EXPECT_EQ(plain.rows[row], logged.rows[row]) << row;
        EXPECT_EQ(plain.colours[row], logged.colours[row]) << row;
    }
    EXPECT_EQ(plain.rows[20], std::string(80, ' '));
    ASSERT_EQ(plain.writes.size(), logged.writes.size());
    for (size_t i = 0; i < plain.writes.size(); ++i) {
        EXPECT_EQ(plain.writes[i].text, logged.writes[i].text) << i;
        EXPECT_EQ(plain.writes[i].column, logged.writes[i].column) << i;
        EXPECT_EQ(plain.writes[i].row, logged.writes[i].row) << i;
        EXPECT_EQ(plain.writes[i].attribute, logged.writes[i].attribute) << i;
    }
}

TEST_F(SessionWithLog, FileThatCannotBeMadeEndsTheRunBeforeTheConsoleOrThePort)
{
    struct refusal_case {
        const char *name;
        void (*arrange)();
        const char *path;
        const char *message;
    };
    const refusal_case cases[] = {
        {"an existing file", [] { fake_files_put("drive.csv", "yesterday's drive\r\n"); }, "drive.csv",
         "corvane: the log file 'drive.csv' exists already; a log never replaces a file\n"},
        {"a missing folder", [] {}, "logs/drive.csv",
         "corvane: cannot create the log file 'logs/drive.csv': No such file or directory\n"},
        {"a folder", [] { fake_files_add_folder("logs"); }, "logs",
         "corvane: cannot create the log file 'logs': Is a directory\n"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        const bool existed = fake_files_exists(c.path);
        const std::string before = fake_files_content(c.path);
        EXPECT_EQ(run(c.path), 1);
        EXPECT_EQ(fake_files_exists(c.path), existed);
        EXPECT_EQ(fake_files_content(c.path), before);
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), c.message);
        EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
        EXPECT_EQ(fake_console_output(), "");
        EXPECT_EQ(fake_console_open_count(), 0);
        EXPECT_EQ(fake_console_title(), "");
        EXPECT_EQ(sim_get_stats().state, SIM_ASLEEP);
        EXPECT_FALSE(sim_port_is_open());
    }
}

TEST_F(SessionWithLog, PortThatDoesNotOpenLeavesNoLogBehind)
{
    fake_serial_set_open_fails(true);
    EXPECT_EQ(run(LOG, "7"), 1);
    EXPECT_NE(fake_console_output().find("Unable to open serial port; quiting."), std::string::npos);
    EXPECT_FALSE(fake_files_exists(LOG));
}

TEST_F(SessionWithLog, FullDiskStopsTheLogAndTheConsoleGoesOn)
{
    // Room for the header and a few rows.
    fake_files_set_capacity(sizeof HEADER - 1 + 5 * 150);
    fake_console_queue_key_at_poll(45, 'q');
    ASSERT_EQ(run(LOG), 0);

    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    EXPECT_EQ(sim_get_stats().ram_reads, 2u * 44);
    EXPECT_EQ(sim_get_stats().fault_reads, 12u);  // two reads of five frames and the end frame
    const std::string row20 = fake_console_row(20);
    EXPECT_EQ(row20.rfind("Log stopped after ", 0), 0u) << row20;
    EXPECT_NE(row20.find(" passes: No space left on device (drive.csv)"), std::string::npos) << row20;
    EXPECT_EQ(fake_console_attribute_at(0, 20), COLOUR_RED);
    EXPECT_EQ(fake_console_row(22).substr(0, 6), "Bye...");
    EXPECT_FALSE(fake_files_is_open(LOG));
    // The rows that went in are whole, numbered from 1; only the last may be cut.
    const std::string content = fake_files_content(LOG);
    size_t whole = 0;
    for (size_t at = content.find("\r\n"); at != std::string::npos; at = content.find("\r\n", at + 2))
        ++whole;
    EXPECT_EQ(whole - 1, seen.size());
    EXPECT_EQ(row20.find("after " + std::to_string(seen.size()) + " passes"), 12u) << row20;
    EXPECT_GE(seen.size(), 4u);
}

// A trace that the disk stops: said on row 12 in red with the passes it
// holds and why, drawn again after every pass; the run goes on as before,
// and the file ends on its last whole line. A disk full from the start
// stops it in the wake-up, before any pass.
TEST_F(SessionWithLog, AFullDiskStopsTheTraceOnItsRowAndTheRunGoesOn)
{
    auto one_run = [this](bool traced, size_t capacity) {
        SetUp();
        fake_files_set_capacity(capacity);
        fake_console_queue_key_at_poll(45, 'q');
        start_simulator();
        EXPECT_EQ(traced ? run_corvane({"--trace", "t.txt", "sim"}) : run_corvane({"sim"}), 0);
        std::vector<std::string> rows;
        for (int row = 0; row < FAKE_CONSOLE_ROWS; ++row)
            rows.push_back(fake_console_row(row));
        return rows;
    };
    struct disk_case {
        size_t capacity;
        int fewest;  // passes the row may name
        int most;
    };
    // Room for the wake-up and some passes; for the header and a line.
    const disk_case cases[] = {{20000, 2, 43}, {100, 0, 0}};
    for (const disk_case &c : cases) {
        SCOPED_TRACE(c.capacity);
        const std::vector<std::string> plain = one_run(false, c.capacity);
        const std::vector<std::string> traced = one_run(true, c.capacity);
        EXPECT_EQ(sim_get_stats().ram_reads, 2u * 44);
        const std::string row12 = traced[12];
        EXPECT_EQ(row12.rfind("Trace stopped after ", 0), 0u) << row12;
        EXPECT_NE(row12.find(c.most == 0 ? " 0 passes: No space left on device (t.txt)"
                                         : " passes: No space left on device (t.txt)"),
                  std::string::npos)
            << row12;
        EXPECT_EQ(fake_console_attribute_at(0, 12), COLOUR_RED);
        const int passes = atoi(row12.c_str() + strlen("Trace stopped after "));
        EXPECT_GE(passes, c.fewest);
        EXPECT_LE(passes, c.most);
        for (int row = 0; row < FAKE_CONSOLE_ROWS; ++row) {
            if (row != 12) {
                EXPECT_EQ(traced[row], plain[row]) << row;
            }
        }
        EXPECT_EQ(plain[12], std::string(80, ' '));
        const std::string trace = fake_files_content("t.txt");
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), '\n');
        size_t events = 0;
        char why[200] = "";
        EXPECT_TRUE(trace_check(trace.data(), trace.size(), &events, why, sizeof why)) << why;
        // Every pass the row names is in the file: its second RAM reply's end.
        size_t replies = 0;
        for (size_t at = trace.find(" in 03 end\n"); at != std::string::npos; at = trace.find(" in 03 end\n", at + 1))
            ++replies;
        EXPECT_GE(replies, 2u * passes);
    }
}

// An ECU fallen silent in the first reply of pass 3 fails that pass's second
// RAM request, then both of every pass and the fault read's request: the
// column counts each, as the screen's messages do.
TEST_F(SessionWithLog, FailedColumnCountsTheRequestsTheEcuLeftUnanswered)
{
    char err[128];
    ASSERT_TRUE(sim_parse_options("silent=ram:4:0", &options, err, sizeof err)) << err;
    fake_console_queue_key_at_poll(23, 'q');
    ASSERT_EQ(run(LOG), 0);
    ASSERT_EQ(seen.size(), 22u);
    unsigned ram_failures = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        const std::vector<std::string> f = fields_of(seen[i].text);
        ASSERT_EQ(f.size(), 21u);
        const unsigned failed = static_cast<unsigned>(std::stoul(f[16]));
        // From the silent reply on, no byte came: none is written.
        EXPECT_EQ(f[14].empty(), i >= 2) << f[14];
        EXPECT_EQ(f[15].empty(), i >= 2) << f[15];
        if (i < 3) {
            EXPECT_EQ(failed, i == 2 ? 1u : 0u);
            ram_failures += failed;
            continue;
        }
        EXPECT_EQ(failed, f[17].empty() ? 2u : 3u);
        ram_failures += 2;
    }
    EXPECT_EQ(fields_of(seen[19].text)[17], "none");
    const std::string &out = fake_console_output();
    unsigned messages = 0;
    for (size_t at = out.find("Error in ram address frame tx"); at != std::string::npos;
         at = out.find("Error in ram address frame tx", at + 1))
        ++messages;
    EXPECT_EQ(messages, ram_failures);
}

// A "d" reaches an ECU that answers and one that has dropped the session
// (it answers no frame until a new wake-up): only the clear the ECU
// acknowledged is a clear in the log.
TEST_F(SessionWithLog, ClearedOnlyWhereTheEcuAcknowledgedTheClear)
{
    struct clear_case {
        const char *name;
        const char *settings;
        const char *cleared;
    };
    const clear_case cases[] = {
        {"an ECU that answers", "", "1"},
        {"an ECU fallen silent before the clear", "silent=ram:6:0", "0"},
    };
    for (const clear_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        char err[128];
        ASSERT_TRUE(sim_parse_options(c.settings, &options, err, sizeof err)) << err;
        fake_console_queue_key_at_poll(5, 'd');
        fake_console_queue_key_at_poll(8, 'q');
        ASSERT_EQ(run(LOG), 0);
        ASSERT_EQ(seen.size(), 6u);
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(fields_of(seen[i].text)[18], i == 4 ? c.cleared : "0") << "pass " << i + 1;
        TearDown();
    }
}

}  // namespace
