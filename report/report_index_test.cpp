#include "report/report_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "log/log_test_support.h"
#include "report/report_data.h"
#include "report/report_test_support.h"

namespace {

// The index's row of a log's text, read as corvane-report reads it.
index_drive drive_of(const std::string &log, const char *name = "drive.csv")
{
    take_log(log);
    index_drive drive{};
    drive.log_name = name;
    index_drive_from_report(&drive);
    return drive;
}

std::string page_of(const std::vector<index_drive> &drives, const char *folder = "drives")
{
    FILE *file = tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return "";
    EXPECT_TRUE(write_index_page(file, folder, drives, "9.9.9"));
    std::string text = read_whole(file);
    fclose(file);
    return text;
}

// A drive read at a first pass of the given time column.
index_drive dated(const char *name, const char *time)
{
    std::string log = log_of(steady_passes(3));
    const std::string first = test_log_time(0);
    log.replace(log.find(first), first.size(), time);
    return drive_of(log, name);
}

TEST(ReportIndex, SumsUpADriveAsItsRowShowsIt)
{
    std::vector<test_pass> list = steady_passes(40);
    list[0].ecu_id = "0261204947|1267357092|V4.2 R1002";
    list[0].source = "port";
    list[10].values[LIVE_WATER_TEMP] = 104;
    list[19].faults = "1C:04:00:00:3 05:00:00:00:70 0B:00:00:00:1 25:02:00:00:1 1C:01:00:00:2";
    list[25].failed = 2;
    list[25].values[LIVE_REVS] = NAN;  // a failed pass counts for no highest
    const index_drive d = drive_of(log_of(list));
    EXPECT_TRUE(d.read);
    EXPECT_EQ(d.passes, 40);
    EXPECT_EQ(d.length_ms, 39 * 150);
    EXPECT_STREQ(d.start, test_log_time(0).c_str());
    EXPECT_STREQ(d.ecu_id[2], "V4.2 R1002");
    EXPECT_EQ(d.source, LOG_SOURCE_PORT);
    EXPECT_TRUE(d.have_values);
    EXPECT_DOUBLE_EQ(d.highest_revs, 800 + 10 * 39);
    EXPECT_DOUBLE_EQ(d.highest_water_temp, 104);
    // The screen's lines without the record's count; a code without a
    // wording by its numbers; past the first few, a count.
    EXPECT_EQ(d.fault_count, 5u);
    const std::vector<std::string> named = {"Lambda sensor open circuit", "Crank sensor open cicuit",
                                            "code 11 (0x0B), status 0x00", "Battery voltage under minimum"};
    EXPECT_EQ(d.fault_lines, named);
    const std::string page = page_of({d});
    EXPECT_TRUE(contains(page, "Battery voltage under minimum<br>and 1 more</td>"));
    EXPECT_TRUE(contains(page, "<td class=\"number\">1190</td><td class=\"number\">104</td>"));
    EXPECT_TRUE(contains(page, "<td class=\"number\">5.8 s</td><td class=\"number\">40</td>"));
}

TEST(ReportIndex, SaysWhatTheFaultReadsAndValuesDidNotGive)
{
    struct blank_case {
        const char *what;
        const char *faults;  // on the first pass
        bool failed;         // every pass failed
        const char *faults_cell;
        const char *values_cells;
    };
    const blank_case cases[] = {
        {"no fault read", "", false, "<td>not read</td>", "<td class=\"number\">980</td>"},
        {"an empty memory", "none", false, "<td>none</td>", "<td class=\"number\">980</td>"},
        {"no sound pass", "none", true, "<td>none</td>",
         "<td class=\"number\">&#8212;</td><td class=\"number\">&#8212;</td>"},
    };
    for (const blank_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<test_pass> list = steady_passes(19);
        list[0].faults = c.faults;
        for (test_pass &p : list)
            if (c.failed) {
                p.failed = 1;
                p.values[LIVE_REVS] = NAN;
            }
        const std::string page = page_of({drive_of(log_of(list))});
        EXPECT_TRUE(contains(page, c.faults_cell)) << page;
        EXPECT_TRUE(contains(page, c.values_cells)) << page;
    }
}

// Newest first by the moment in UTC, whatever offset each log was written
// at; a log that was not read, or holds no pass, after them by name.
TEST(ReportIndex, ListsTheNewestDriveFirst)
{
    index_drive broken{};
    broken.log_name = "a-broken.csv";
    broken.problem = "not read: line 1 is not the header of a pass log";
    index_drive empty = drive_of(test_log_header(), "b-empty.csv");
    std::vector<index_drive> drives = {
        broken,
        dated("z-morning.csv", "2027-01-04T08:15:02.000Z"),
        // 08:30 at UTC+01:00 is 07:30 UTC: earlier than the one above.
        dated("y-earlier.csv", "2027-01-04T08:30:00.000+01:00"),
        empty,
        // 03:00 at UTC-05:00 is 08:00 UTC: between the two.
        dated("x-west.csv", "2027-01-04T03:00:00.000-05:00"),
    };
    index_sort(drives);
    std::vector<std::string> order;
    for (const index_drive &d : drives)
        order.push_back(d.log_name);
    EXPECT_EQ(order, (std::vector<std::string>{"z-morning.csv", "x-west.csv", "y-earlier.csv", "a-broken.csv",
                                               "b-empty.csv"}));
    const std::string page = page_of(drives);
    EXPECT_TRUE(contains(page, "<p>3 drives, the newest first;"));
    EXPECT_TRUE(contains(page, "<li>a-broken.csv: not read: line 1 is not the header of a pass log</li>"));
    EXPECT_TRUE(contains(page, "<li>b-empty.csv: the log holds no passes</li>"));
}

// A second or a millisecond apart, each offset counted in full: the order
// is the moments', not their texts' nor their names'.
TEST(ReportIndex, OrdersDrivesAMomentApartWhateverTheirZone)
{
    std::vector<index_drive> drives = {
        dated("z-utc.csv", "2027-01-04T08:15:00.000Z"),
        dated("y-east.csv", "2027-01-04T09:15:02.000+01:00"),  // 08:15:02 UTC
        dated("a-late-ms.csv", "2027-01-04T08:15:00.999Z"),
        dated("x-west.csv", "2027-01-04T03:15:01.000-05:00"),  // 08:15:01 UTC
    };
    index_sort(drives);
    std::vector<std::string> order;
    for (const index_drive &d : drives)
        order.push_back(d.log_name);
    EXPECT_EQ(order, (std::vector<std::string>{"y-east.csv", "x-west.csv", "a-late-ms.csv", "z-utc.csv"}));
}

// Each drive leads to its page by a link that any name survives, and the
// names are shown as text.
TEST(ReportIndex, LinksEachPageWhateverItsName)
{
    index_drive d = dated("it's <one> & #2.csv", "2027-01-04T08:15:02.000Z");
    d.page_name = "it's <one> & #2 \xC3\xA9%.html";
    index_drive without = dated("2027-01-04T091502Z.csv", "2027-01-04T09:15:02.000Z");
    without.problem = "no page: cannot write drives/2027-01-04T091502Z.html: No space left on device";
    const std::string page = page_of({without, d}, "<drives>");
    EXPECT_TRUE(contains(page, "<a href=\"it%27s%20%3Cone%3E%20%26%20%232%20%C3%A9%25.html\">2027-01-04"));
    EXPECT_TRUE(contains(page, "<span class=\"note\">it&#39;s &lt;one&gt; &amp; #2.csv</span>"));
    EXPECT_TRUE(contains(page, "<title>&lt;drives&gt; &#8212; Corvane drives</title>"));
    // A drive without its page is listed with why, and links nowhere.
    EXPECT_TRUE(contains(page, "<tr><td>2027-01-04 09:15:02 (UTC)<br><span class=\"note\">2027-01-04T091502Z.csv"
                               "</span><br><span class=\"problem\">no page: cannot write"));
    EXPECT_EQ(page.find("<a href", page.find("<tr><td>2027-01-04 09:15:02")), page.find("<a href=\"it%27s"));
    EXPECT_TRUE(contains(page_of({}), "<p>The folder holds no logs (files ending in .csv).</p>"));
}

}  // namespace
