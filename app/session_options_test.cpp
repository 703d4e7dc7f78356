// Whole runs with the screen's options against the simulated engine on the
// virtual clock: the bell once a crossing of an alarm's limit, the log's
// alarm column, the peaks and their restart with r, imperial units on the
// screen over a metric log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/wall_clock-fake.h"

namespace {

constexpr uint64_t SECOND_US = 1000000;

class SessionWithOptions : public SessionOnSimulator {
protected:
    void SetUp() override
    {
        SessionOnSimulator::SetUp();
        fake_files_reset();
        fake_wall_clock_set(wall_time{2026, 12, 21, 14, 3, 7, 123, 60, 0});
    }

    // corvane ARGS... sim, quit at `quit_s` seconds of virtual time.
    int run(std::vector<std::string> args, double quit_s)
    {
        fake_console_queue_key_at_us(static_cast<uint64_t>(quit_s * SECOND_US), 'q');
        start_simulator();
        args.emplace_back("sim");
        return run_corvane(args);
    }

    // The fields of each row of the log, after its header.
    static std::vector<std::vector<std::string>> log_rows(const char *path)
    {
        std::vector<std::vector<std::string>> rows;
        const std::string content = fake_files_content(path);
        size_t at = content.find("\r\n") + 2;
        while (at < content.size()) {
            const size_t end = content.find("\r\n", at);
            std::vector<std::string> fields;
            size_t from = at;
            for (;;) {
                const size_t comma = content.find(',', from);
                if (comma == std::string::npos || comma > end) {
                    fields.push_back(content.substr(from, end - from));
                    break;
                }
                fields.push_back(content.substr(from, comma - from));
                from = comma + 1;
            }
            rows.push_back(fields);
            at = end + 2;
        }
        return rows;
    }

    // The lowest and highest of the revs' peaks field (row 5, column 28).
    static std::pair<int, int> revs_peaks()
    {
        const std::string field = fake_console_row(5).substr(28, 11);
        const size_t slash = field.find('/');
        EXPECT_NE(slash, std::string::npos) << field;
        return {atoi(field.substr(0, slash).c_str()), atoi(field.substr(slash + 1).c_str())};
    }
};

// The simulated engine revs into the red at 32 s of its minute for a few
// passes: one bell, however many passes stay past the limit, and each of
// them named in the log.
TEST_F(SessionWithOptions, BellRingsOnceACrossingAndTheLogNamesEveryPassPastTheLimit)
{
    ASSERT_EQ(run({"--alarm", "revs_rpm>6000", "--log", "drive.csv"}, 40), 0);
    EXPECT_EQ(fake_console_bells(), 1u);

    const auto rows = log_rows("drive.csv");
    ASSERT_GT(rows.size(), 100u);
    int past = 0;
    int crossings = 0;
    bool before = false;
    for (const auto &fields : rows) {
        ASSERT_EQ(fields.size(), 22u);
        const bool now = fields[21] == "revs_rpm>6000";
        EXPECT_EQ(now, atoi(fields[3].c_str()) > 6000) << fields[3];
        past += now ? 1 : 0;
        crossings += now && !before ? 1 : 0;
        before = now;
    }
    EXPECT_GT(past, 1);
    EXPECT_EQ(crossings, 1);
}

TEST_F(SessionWithOptions, AlarmsThatNeverCrossRingNothingAndAddNoColumnWithoutAlarms)
{
    ASSERT_EQ(run({"--alarm", "air_temp_c>60", "--log", "drive.csv"}, 20), 0);
    EXPECT_EQ(fake_console_bells(), 0u);
    for (const auto &fields : log_rows("drive.csv"))
        EXPECT_EQ(fields.back(), "");

    SetUp();
    ASSERT_EQ(run({"--peaks", "--units", "imperial", "--log", "drive.csv"}, 20), 0);
    for (const auto &fields : log_rows("drive.csv"))
        ASSERT_EQ(fields.size(), 21u);
}

// A value past its limit from the first pass crosses it there: one bell in
// each run, and a run without the alarm after one with it shows the value
// as ever.
TEST_F(SessionWithOptions, EachRunStartsItsAlarmsAnew)
{
    for (int run_number = 0; run_number < 2; ++run_number) {
        SetUp();
        ASSERT_EQ(run({"--alarm", "air_temp_c>20"}, 10), 0);
        EXPECT_EQ(fake_console_bells(), 1u) << run_number;
        EXPECT_EQ(fake_console_attribute_at(16, 6), 0xA0) << run_number;  // black on green
    }
    SetUp();
    ASSERT_EQ(run({}, 10), 0);
    EXPECT_EQ(fake_console_bells(), 0u);
    EXPECT_EQ(fake_console_row(6).substr(0, 26), "Air temp:       22 degrees");
    EXPECT_EQ(fake_console_attribute_at(16, 6), COLOUR_GREEN);
}

// r after the spike starts the peaks anew: the highest revs is then the
// idle's, where without it the spike's red stays.
TEST_F(SessionWithOptions, RestartKeyStartsThePeaksAnewOnlyWithPeaks)
{
    ASSERT_EQ(run({"--peaks"}, 40), 0);
    const std::pair<int, int> kept = revs_peaks();
    EXPECT_GT(kept.second, 6500);
    EXPECT_EQ(fake_console_attribute_at(28 + static_cast<int>(std::to_string(kept.first).size()) + 1, 5), COLOUR_RED);

    SetUp();
    fake_console_queue_key_at_us(36 * SECOND_US, 'r');
    ASSERT_EQ(run({"--peaks"}, 40), 0);
    const std::pair<int, int> restarted = revs_peaks();
    EXPECT_LT(restarted.second, 6000);
    EXPECT_GE(restarted.second, restarted.first);

    // Without --peaks there is no field, and r does nothing to the screen.
    SetUp();
    fake_console_queue_key_at_us(36 * SECOND_US, 'r');
    ASSERT_EQ(run({}, 40), 0);
    EXPECT_EQ(fake_console_row(5).substr(26, 14), std::string(14, ' '));
}

// The screen in degrees F and mph; the log keeps the metric numbers.
TEST_F(SessionWithOptions, ImperialScreenOverAMetricLog)
{
    ASSERT_EQ(run({"--units", "imperial", "--log", "drive.csv"}, 20), 0);
    const auto rows = log_rows("drive.csv");
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string> &last = rows.back();
    auto fahrenheit = [](const std::string &celsius) {
        return std::to_string(static_cast<int>(std::lround(atoi(celsius.c_str()) * 1.8 + 32))) + " deg F ";
    };
    auto mph = [](const std::string &kph) {
        return std::to_string(static_cast<int>(std::lround(atoi(kph.c_str()) * 0.621371))) + " mph ";
    };
    EXPECT_EQ(fake_console_row(5).substr(56, fahrenheit(last[4]).size()), fahrenheit(last[4]));
    EXPECT_EQ(fake_console_row(6).substr(16, fahrenheit(last[5]).size()), fahrenheit(last[5]));
    EXPECT_EQ(fake_console_row(9).substr(16, mph(last[11]).size()), mph(last[11]));
    EXPECT_EQ(fake_console_row(6).substr(40, 26),
              "Throttle:       " + last[6] + " degrees" + std::string(26 - 16 - last[6].size() - 8, ' '));
}

}  // namespace
