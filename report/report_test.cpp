#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "log/log_test_support.h"
#include "platform/file-fake.h"
#include "report/report_data.h"
#include "report/report_main.h"
#include "report/report_msl.h"
#include "report/report_page.h"
#include "report/report_test_support.h"
#include "tools/named_pipe.h"
#include "tools/scratch_folder.h"

namespace {

// --- Making a page ----------------------------------------------------------

std::string page_of_report(const char *log_name = "drive.csv", const char *warning = "")
{
    // The temporary file vanishes when it is closed. gtest's ASSERT macros can't be used in a
    // function that returns a value, so a null file is reported with EXPECT and then left by hand.
    FILE *file = tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return "";
    EXPECT_TRUE(write_report_page(file, log_name, warning, "9.9.9"));
    std::string page = read_whole(file);
    fclose(file);
    return page;
}

// The page for a log's text, read as corvane-report reads it.
std::string page_of_log(const std::string &log)
{
    const std::string warning = take_log(log);
    return page_of_report("drive.csv", warning.c_str());
}

// --- Reading the page's SVG back ---------------------------------------------

struct point {
    // A point turned back from SVG units to the log's own: seconds from the first pass, and the
    // value on its graph's axis.
    double seconds;
    double value;
};

// A colour band in the value's units. SVG's y grows downwards, so the bottom edge has the larger y
// but the smaller value.
struct band {
    std::string colour;
    double from;  // value at its bottom edge
    double to;    // at its top
};

struct graph {
    double low = 0;
    double high = 0;
    double seconds = 0;
    std::vector<std::vector<point>> lines;  // each polyline or lone point
    std::vector<band> bands;
    std::vector<double> clears;                         // seconds
    std::vector<std::pair<double, std::string>> ticks;  // the time axis: seconds and label
    std::string time_caption;
    std::vector<std::pair<double, std::string>> labels;  // the value axis: value and label, bottom up
};

// The value of one attribute in a tag, or an empty string when it is missing. The space before the
// name keeps "x" from matching the end of "cx".
std::string attribute(const std::string &tag, const std::string &name)
{
    size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
    // Steps over the space, the name, the equals sign and the opening quote: the name's length and
    // 3 more.
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

// A missing attribute fails the test here and then counts as 0, since strtod finds no number in an
// empty string. The checks after it still run.
double number_attribute(const std::string &tag, const std::string &name)
{
    std::string text = attribute(tag, name);
    EXPECT_FALSE(text.empty()) << name << " in " << tag;
    return strtod(text.c_str(), nullptr);
}

// Each tag of the svg that begins with `start`.
std::vector<std::string> tags(const std::string &svg, const std::string &start)
{
    // A tag is taken up to the next '>', so it holds the attributes but not the text that follows.
    // The search goes on one byte further each time, and no match comes twice.
    std::vector<std::string> found;
    for (size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1))
        found.push_back(svg.substr(at, svg.find('>', at) - at + 1));
    return found;
}

// The graph of one value, by its column name.
graph graph_of(const std::string &page, const char *column)
{
    graph g;
    size_t at = page.find(std::string("<h2 id=\"") + column + "\"");
    EXPECT_NE(at, std::string::npos) << column;
    if (at == std::string::npos)
        return g;
    at = page.find("<svg", at);
    std::string svg = page.substr(at, page.find("</svg>", at) - at);
    std::string head = svg.substr(0, svg.find('>'));
    g.low = number_attribute(head, "data-value-low");
    g.high = number_attribute(head, "data-value-high");
    g.seconds = number_attribute(head, "data-seconds");
    auto seconds_at = [&](double x) { return (x - PLOT_LEFT) / (PLOT_RIGHT - PLOT_LEFT) * g.seconds; };
    auto value_at = [&](double y) { return g.low + (PLOT_BOTTOM - y) / (PLOT_BOTTOM - PLOT_TOP) * (g.high - g.low); };
    for (const std::string &tag : tags(svg, "<polyline class=\"line\"")) {
        std::vector<point> line;
        const std::string points = attribute(tag, "points");
        const char *p = points.c_str();
        char *end = nullptr;
        for (;;) {
            double x = strtod(p, &end);
            if (end == p)
                break;
            double y = strtod(end + 1, &end);
            line.push_back({seconds_at(x), value_at(y)});
            p = end;
        }
        g.lines.push_back(line);
    }
    for (const std::string &tag : tags(svg, "<circle class=\"line\""))
        g.lines.push_back({{seconds_at(number_attribute(tag, "cx")), value_at(number_attribute(tag, "cy"))}});
    for (const std::string &tag : tags(svg, "<rect class=\"band ")) {
        double y = number_attribute(tag, "y");
        double height = number_attribute(tag, "height");
        std::string colour = attribute(tag, "class").substr(5);
        g.bands.push_back({colour, value_at(y + height), value_at(y)});
        EXPECT_DOUBLE_EQ(number_attribute(tag, "x"), PLOT_LEFT);
        EXPECT_DOUBLE_EQ(number_attribute(tag, "width"), PLOT_RIGHT - PLOT_LEFT);
    }
    for (const std::string &tag : tags(svg, "<line class=\"clear\""))
        g.clears.push_back(seconds_at(number_attribute(tag, "x1")));
    for (size_t tick = svg.find("<text class=\"tick\""); tick != std::string::npos;
         tick = svg.find("<text class=\"tick\"", tick + 1)) {
        const size_t text = svg.find('>', tick) + 1;
        g.ticks.emplace_back(seconds_at(number_attribute(svg.substr(tick, text - tick), "x")),
                             svg.substr(text, svg.find('<', text) - text));
    }
    for (size_t label = svg.find("<text x=\""); label != std::string::npos; label = svg.find("<text x=\"", label + 1)) {
        const size_t text = svg.find('>', label) + 1;
        const std::string tag = svg.substr(label, text - label);
        if (attribute(tag, "text-anchor") == "end")
            g.labels.emplace_back(value_at(number_attribute(tag, "y") - 4),
                                  svg.substr(text, svg.find('<', text) - text));
    }
    const size_t caption = svg.find(">time");
    if (caption != std::string::npos)
        g.time_caption = svg.substr(caption + 1, svg.find('<', caption) - caption - 1);
    return g;
}

// The fault table's rows, each as its cells' text.
std::vector<std::vector<std::string>> fault_rows(const std::string &page)
{
    std::vector<std::vector<std::string>> rows;
    size_t at = page.find("<table class=\"faults\">");
    if (at == std::string::npos)
        return rows;
    const size_t end = page.find("</table>", at);
    // A row is known by "<tr><td>", which passes over the heading row with its th cells. When
    // nothing more is found, npos is larger than end, and that stops the loop too.
    for (at = page.find("<tr><td>", at); at < end; at = page.find("<tr><td>", at)) {
        const size_t row_end = page.find("</tr>", at);
        std::vector<std::string> cells;
        for (size_t cell = page.find("<td>", at); cell < row_end; cell = page.find("<td>", cell)) {
            // Moves past the 4 characters of "<td>", which gives the start of the cell's text and
            // lets the next search find the following cell.
            cell += 4;
            const size_t cell_end = page.find("</td>", cell);
            cells.push_back(page.substr(cell, cell_end - cell));
        }
        rows.push_back(cells);
        at = row_end;
    }
    return rows;
}

// The numbers after `before` in the readout's data, up to the next ']'.
std::vector<double> readout_numbers(const std::string &page, const std::string &before)
{
    std::vector<double> numbers;
    size_t at = page.find(before);
    if (at == std::string::npos)
        return numbers;
    // strtod reads straight from the page's text. It skips line breaks and stops at the first
    // thing that is no number, here the ']'.
    const char *p = page.c_str() + at + before.size();
    for (;;) {
        char *end = nullptr;
        double value = strtod(p, &end);
        if (end == p)
            break;
        numbers.push_back(value);
        // Steps over a comma if there is one. Without it p stays at the ']' and the next strtod
        // takes nothing, which ends the loop.
        p = *end == ',' ? end + 1 : end;
    }
    return numbers;
}

// --- The graphs --------------------------------------------------------------

TEST(ReportGraph, PutsEveryPassWhereItWas)
{
    std::vector<test_pass> passes = steady_passes(10);
    // One pass with its own battery value shows that the graph keeps values with their passes:
    // pass 3 must read 12.4 and pass 4 the usual 13.8 again.
    passes[3].values[LIVE_BATTERY] = 12.4f;
    graph revs = graph_of(page_of_log(log_of(passes)), "revs_rpm");
    // Ten passes make nine steps of 0.15 s, so the axis is 1.35 s long and ends at the last pass.
    EXPECT_DOUBLE_EQ(revs.seconds, 1.35);
    EXPECT_LE(revs.low, 800);
    EXPECT_GE(revs.high, 890);
    ASSERT_EQ(revs.lines.size(), 1u);
    // Ten passes are far too few to thin, so each must have a point of its own, in order.
    ASSERT_EQ(revs.lines[0].size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        // The page rounds coordinates to hundredths of a unit. On a drive of 1.35 s that is about
        // 0.00001 s, so the tolerance leaves plenty of room.
        EXPECT_NEAR(revs.lines[0][i].seconds, 0.15 * static_cast<double>(i), 0.001) << "pass " << i;
        EXPECT_NEAR(revs.lines[0][i].value, 800 + 10.0 * static_cast<double>(i), 0.1) << "pass " << i;
    }
    graph battery = graph_of(page_of_log(log_of(passes)), "battery_v");
    ASSERT_EQ(battery.lines.size(), 1u);
    EXPECT_NEAR(battery.lines[0][3].value, 12.4, 0.001);
    EXPECT_NEAR(battery.lines[0][4].value, 13.8, 0.001);
}

// A drive of ten steady passes with some failed or a pause put in, and the runs of passes that
// must come out as separate lines, in time order.
struct gap_case {
    const char *name;
    std::vector<int> failed;  // passes with a failed request
    int pause_after;          // a pause after this pass, or -1
    int64_t pause_ms;
    std::vector<std::vector<int>> lines;  // the passes each line runs through
};

TEST(ReportGraph, BreaksTheLineWhereAPassFailedOrTheEcuWasSilent)
{
    // The pause comes on top of the usual 150 ms: 1800 makes a step of 1950 ms, which is under the
    // limit of 2 s and keeps the line whole, while 2100 makes 2250 ms and breaks it.
    const std::vector<gap_case> cases = {
        {"sound throughout", {}, -1, 0, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"one failed pass", {4}, -1, 0, {{0, 1, 2, 3}, {5, 6, 7, 8, 9}}},
        {"two failed passes apart", {2, 6}, -1, 0, {{0, 1}, {3, 4, 5}, {7, 8, 9}}},
        {"the first pass failed", {0}, -1, 0, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"the last pass failed", {9}, -1, 0, {{0, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {"a lone sound pass", {3, 5}, -1, 0, {{0, 1, 2}, {4}, {6, 7, 8, 9}}},
        {"a silence of 20 s", {}, 4, 20000, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}},
        {"a step of 1.95 s, under 2 s", {}, 4, 1800, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"a step of 2.25 s", {}, 4, 2100, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}},
    };
    for (const gap_case &c : cases) {
        std::vector<test_pass> passes = steady_passes(10);
        for (int f : c.failed) {
            // The zero is a valid number in the log. If the graph went by the values alone, the
            // line would drop to 0 here; the failed count has to keep the pass out.
            passes[f].failed = 1;
            passes[f].values[LIVE_REVS] = 0;  // a missing reply reads as zeros
        }
        // All passes after the pause move by the same amount, so one step grows and the others
        // stay at 150 ms. With 20000 the step from pass 4 to pass 5 is 20150 ms.
        if (c.pause_after >= 0)
            for (size_t i = static_cast<size_t>(c.pause_after) + 1; i < passes.size(); ++i)
                passes[i].ms += c.pause_ms;
        graph revs = graph_of(page_of_log(log_of(passes)), "revs_rpm");
        ASSERT_EQ(revs.lines.size(), c.lines.size()) << c.name;
        // Lone points were read after the polylines. In the case of the lone sound pass, pass 4
        // comes last from graph_of but is second in time, so the lines are sorted by their first
        // point.
        std::sort(revs.lines.begin(), revs.lines.end(),
                  [](const std::vector<point> &a, const std::vector<point> &b) { return a[0].seconds < b[0].seconds; });
        for (size_t l = 0; l < c.lines.size(); ++l) {
            ASSERT_EQ(revs.lines[l].size(), c.lines[l].size()) << c.name << ", line " << l;
            for (size_t i = 0; i < c.lines[l].size(); ++i) {
                const test_pass &p = passes[static_cast<size_t>(c.lines[l][i])];
                EXPECT_NEAR(revs.lines[l][i].seconds, static_cast<double>(p.ms) / 1000, 0.01) << c.name;
                EXPECT_NEAR(revs.lines[l][i].value, p.values[LIVE_REVS], 0.5) << c.name;
            }
        }
    }
}

// A pass whose values are empty (its reply did not come whole) is a gap in
// every graph, whether or not a request failed in it; the values it has
// are not drawn either, since the line would jump across the gap.
TEST(ReportGraph, APassWithoutItsValuesIsAGap)
{
    // The values go missing from this one on. Starting at the battery leaves the revs in the log,
    // and the revs graph must break all the same.
    for (int missing_from : {static_cast<int>(LIVE_REVS), static_cast<int>(LIVE_BATTERY)}) {
        SCOPED_TRACE(missing_from);
        std::vector<test_pass> passes = steady_passes(10);
        // NaN is how a test_pass says that the log's field is left empty.
        for (int id = missing_from; id < LIVE_VALUES; ++id)
            passes[4].values[id] = std::nanf("");
        const std::string page = page_of_log(log_of(passes));
        for (const char *name : {"revs_rpm", "battery_v"}) {
            graph g = graph_of(page, name);
            ASSERT_EQ(g.lines.size(), 2u) << name;
            std::sort(g.lines.begin(), g.lines.end(), [](const std::vector<point> &a, const std::vector<point> &b) {
                return a[0].seconds < b[0].seconds;
            });
            // Pass 4 is the gap: passes 0 to 3 make four points and passes 5 to 9 make five.
            EXPECT_EQ(g.lines[0].size(), 4u) << name;
            EXPECT_EQ(g.lines[1].size(), 5u) << name;
        }
        // No request failed: the summary says so.
        EXPECT_NE(page.find("<th>Failed requests</th><td>0 in 0 passes</td>"), std::string::npos);
    }
}

// A value field left empty (its RAM area's reply never came) reaches the
// report as no number: the lines break there as at a failed pass, and no
// "nan" reaches the page.
TEST(ReportGraph, BreaksTheLineWhereAValueIsMissing)
{
    // This test fills log_row by hand and skips the reader, so the NaN reaches report_data
    // directly.
    static log_row row;
    row = log_row{};
    // The 30 bytes are the 29 characters of the time and the terminating zero.
    memcpy(row.time_text, "2026-12-21T08:00:00.000+01:00", 30);
    report_begin();
    for (int i = 0; i < 10; ++i) {
        row.ms = 150 * i;
        row.pass = i + 1;
        // The row is reused, so all values are set anew for each pass. Otherwise the battery's NaN
        // of pass 4 would stay for the passes after it.
        for (double &value : row.values)
            value = 800 + 10 * i;
        if (i == 4)
            row.values[LIVE_BATTERY] = std::nan("");
        report_add_row(row);
    }
    std::string page = page_of_report();
    // The search covers the whole page, so the text, the graphs and the readout's data must all be
    // free of it.
    EXPECT_EQ(page.find("nan"), std::string::npos);
    for (const char *column : {"revs_rpm", "battery_v"}) {
        graph g = graph_of(page, column);
        ASSERT_EQ(g.lines.size(), 2u) << column;
        // Just the battery is missing in pass 4, yet both graphs lose that pass and draw nine
        // points in two lines.
        EXPECT_EQ(g.lines[0].size() + g.lines[1].size(), 9u) << column;
    }
}

// The MegaLogViewer file of a log's text: whether it was written, the file,
// and what was said of the log.
struct msl_result {
    bool written;
    std::string text;
    std::string message;
};

msl_result msl_of(const std::string &log)
{
    msl_result r{false, "", ""};
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    if (in == nullptr || out == nullptr)
        return r;
    EXPECT_EQ(fwrite(log.data(), 1, log.size(), in), log.size());
    char message[256] = "left over";
    r.written = write_msl(out, in, message, sizeof message);
    r.message = message;
    r.text = read_whole(out);
    fclose(in);
    fclose(out);
    return r;
}

// Every pass a line: its time in seconds from the log's first pass (a log
// whose first rows were cut off too), each value with the screen's
// decimals, the failed requests and the clear flag.
TEST(ReportMsl, WritesEveryPassWithTheScreensDecimals)
{
    std::vector<test_pass> passes = steady_passes(4);
    passes[0].ms = 5000;
    passes[1].ms = 5150;
    passes[1].cleared = true;
    passes[2].ms = 6000;
    passes[3].ms = 6998;
    passes[3].failed = 2;
    passes[3].values[LIVE_INJECTOR] = 12.5f;
    passes[3].values[LIVE_LAMBDA] = 0.9f;
    msl_result r = msl_of(log_of(passes));
    ASSERT_TRUE(r.written) << r.message;
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.text,
              "Time\tRPM\tCLT\tMAT\tThrottle\tAir Flow\tAdvance\tPW\tBatt V\tSpeed\tO2\tLambda Int\tFailed\tCleared\n"
              "s\trpm\tC\tC\tdeg\tm3/h\tdeg\tms\tV\tkm/h\tV\t%\trequests\tflag\n"
              "0.000\t800\t90\t30\t0\t12\t10\t2.7\t13.8\t0\t0.45\t0\t0\t0\n"
              "0.150\t810\t90\t30\t0\t12\t10\t2.7\t13.8\t0\t0.45\t0\t0\t1\n"
              "1.000\t820\t90\t30\t0\t12\t10\t2.7\t13.8\t0\t0.45\t0\t0\t0\n"
              "1.998\t830\t90\t30\t0\t12\t10\t12.5\t13.8\t0\t0.90\t0\t2\t0\n");
}

// A log that turns out malformed is no MegaLogViewer file: its line is said.
TEST(ReportMsl, RefusesAMalformedLogWithItsLine)
{
    std::string log = log_of(steady_passes(5));
    const size_t at = log.find(",13.8,", log.find("\r\n", log.find("\r\n") + 2));
    log.replace(at, 6, ",13.8V,");
    msl_result r = msl_of(log);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.message, "line 3: battery_v is \"13.8V\", not a number with one decimal");
}

// The MegaLogViewer file has no line for a pass whose values did not come:
// no "nan", no invented number, the passes around it as they were.
TEST(ReportMsl, APassWithoutItsValuesHasNoLine)
{
    std::vector<test_pass> passes = steady_passes(5);
    // All values of pass 2, at 300 ms, are left out. Its row still stands in the log with its
    // time.
    for (int id = 0; id < LIVE_VALUES; ++id)
        passes[2].values[id] = std::nanf("");
    const std::string log = log_of(passes);
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(log.data(), 1, log.size(), in), log.size());
    char message[256] = "";
    ASSERT_TRUE(write_msl(out, in, message, sizeof message)) << message;
    rewind(out);
    std::string text;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;)
        text.append(chunk, n);
    fclose(in);
    fclose(out);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    // Two heading lines and the four passes that have values.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 4) << text;
    // The line break before the time ties the match to the start of a line, and the tab ends the
    // time column: pass 1 is at 0.150 with 810 revs, pass 3 at 0.450 with 830.
    EXPECT_NE(text.find("\n0.150\t810"), std::string::npos) << text;
    EXPECT_NE(text.find("\n0.450\t830"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n0.300\t"), std::string::npos) << text;
}

// The silence is measured against the log's own pace: with passes 1.4 s
// apart (a slow adapter), a 3 s step is no silence, a 7.5 s one is.
TEST(ReportGraph, MeasuresSilenceAgainstTheUsualStep)
{
    std::vector<test_pass> passes = steady_passes(10);
    for (size_t i = 0; i < passes.size(); ++i)
        passes[i].ms = 1400 * static_cast<int64_t>(i);
    // Pass 4 is at 5600 ms and pass 5 now at 8600. The loop below sets the later passes 1400 ms
    // apart again, so a single step stands out.
    passes[5].ms = passes[4].ms + 3000;
    for (size_t i = 6; i < passes.size(); ++i)
        passes[i].ms = passes[i - 1].ms + 1400;
    EXPECT_EQ(graph_of(page_of_log(log_of(passes)), "revs_rpm").lines.size(), 1u);
    // This must follow the page just made, as it reads the rows that page was drawn from. The
    // limit is five of the log's usual steps: 5 x 1400 = 7000 ms.
    EXPECT_EQ(report_silent_step(), 7000);
    // Pass 5 and all after it move on by 4500, so the odd step grows from 3000 to 7500 ms, just
    // over the limit of 7000, and the line breaks in two.
    for (size_t i = 5; i < passes.size(); ++i)
        passes[i].ms += 4500;
    EXPECT_EQ(graph_of(page_of_log(log_of(passes)), "revs_rpm").lines.size(), 2u);
}

// The usual step is the one half the steps reach: with four steps of 100 ms
// and six of 200 ms it is 200 ms, and the key says so; a log of one pass
// has none.
TEST(ReportGraph, TheUsualStepIsTheMedianOne)
{
    struct median_case {
        const char *name;
        std::vector<int64_t> steps;
        int64_t median;
    };
    const std::vector<median_case> cases = {
        {"one pass", {}, 0},
        {"four short, six long", {100, 100, 200, 200, 100, 200, 200, 100, 200, 200}, 200},
        {"five short, five long", {100, 200, 100, 200, 100, 200, 100, 200, 100, 200}, 100},
        {"a pause longer than the counts", {150, 150, 150, 20000, 150}, 150},
    };
    for (const median_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<test_pass> passes = steady_passes(static_cast<int>(c.steps.size()) + 1);
        for (size_t i = 0; i < c.steps.size(); ++i)
            passes[i + 1].ms = passes[i].ms + c.steps[i];
        const std::string page = page_of_log(log_of(passes));
        EXPECT_EQ(report_median_step(), c.median);
        if (c.median > 0)
            EXPECT_TRUE(contains(page, "five times the usual " + std::to_string(c.median) + " ms between passes"));
        else
            EXPECT_TRUE(contains(page, "(the ECU silent: at least 2 s, with no usual step between passes to go by)"));
        EXPECT_FALSE(contains(page, "the usual 0 ms"));
    }
}

// Thinned, a bucket keeps the lowest and highest of every pass it takes:
// where a bucket of one pass is merged with the next, the next one's spike
// stays, and requests to clear close together are all counted.
TEST(ReportGraph, MergedBucketsKeepEveryPassesExtremesAndClears)
{
    // 1000 passes 150 ms apart: buckets of 256 ms, each of one or two passes.
    for (int spike : {500, 501, 502, 503}) {
        SCOPED_TRACE(spike);
        std::vector<test_pass> passes = steady_passes(1000);
        for (test_pass &p : passes)
            p.values[LIVE_REVS] = 900;
        passes[static_cast<size_t>(spike)].values[LIVE_REVS] = 3000;
        passes[static_cast<size_t>(spike) + 100].values[LIVE_REVS] = 400;
        for (int i = 700; i < 704; ++i)
            passes[static_cast<size_t>(i)].cleared = true;
        const std::string page = page_of_log(log_of(passes));
        graph revs = graph_of(page, "revs_rpm");
        ASSERT_EQ(revs.lines.size(), 1u);
        double highest = 0;
        double lowest = 1e9;
        for (const point &p : revs.lines[0]) {
            highest = std::max(highest, p.value);
            lowest = std::min(lowest, p.value);
        }
        EXPECT_NEAR(highest, 3000, 1);
        EXPECT_NEAR(lowest, 400, 1);
        // Each mark says how many more it stands for.
        int clears = 0;
        for (size_t at = page.find("<title>clear request"); at != std::string::npos;
             at = page.find("<title>clear request", at + 1)) {
            const std::string title = page.substr(at, page.find("</title>", at) - at);
            const size_t more = title.find(" and ");
            clears += 1 + (more == std::string::npos ? 0 : std::atoi(title.c_str() + more + 5));
        }
        EXPECT_EQ(clears, 4 * LIVE_VALUES);
    }
}

// The two values that stretch a graph's axis, and the bands expected over it. The zeros at the
// outer ends only fill the place; the test puts the axis's own ends there.
struct band_case {
    const char *column;
    float low;
    float high;
    std::vector<band> bands;  // bottom to top; the ends are the axis's
};

TEST(ReportGraph, DrawsTheScreensColourBandsBehindTheLine)
{
    const std::vector<band_case> cases = {
        {"battery_v",
         10.5f,
         15.5f,
         {{"red", 0, 12}, {"yellow", 12, 13}, {"green", 13, 14}, {"yellow", 14, 14.5}, {"red", 14.5, 0}}},
        {"revs_rpm",
         300,
         7000,
         {{"red", 0, 500}, {"yellow", 500, 800}, {"green", 800, 6000}, {"yellow", 6000, 6500}, {"red", 6500, 0}}},
        {"water_temp_c", 20, 130, {{"green", 0, 105}, {"yellow", 105, 125}, {"red", 125, 0}}},
        // A cold start: the axis reaches below zero, the bands still up to its top.
        {"water_temp_c", -10, 130, {{"green", 0, 105}, {"yellow", 105, 125}, {"red", 125, 0}}},
        {"air_temp_c", 20, 40, {{"green", 0, 0}}},
        {"speed_kph", 0, 120, {{"green", 0, 0}}},
    };
    for (const band_case &c : cases) {
        int id = 0;
        while (strcmp(log_field_names[LOG_FIRST_VALUE + id], c.column) != 0)
            ++id;
        std::vector<test_pass> passes = steady_passes(2);
        passes[0].values[id] = c.low;
        passes[1].values[id] = c.high;
        graph g = graph_of(page_of_log(log_of(passes)), c.column);
        ASSERT_EQ(g.bands.size(), c.bands.size()) << c.column;
        for (size_t i = 0; i < c.bands.size(); ++i) {
            EXPECT_EQ(g.bands[i].colour, c.bands[i].colour) << c.column << ", band " << i;
            double from = i == 0 ? g.low : c.bands[i].from;
            double to = i + 1 == c.bands.size() ? g.high : c.bands[i].to;
            EXPECT_NEAR(g.bands[i].from, from, 0.0005 * (g.high - g.low)) << c.column << ", band " << i;
            EXPECT_NEAR(g.bands[i].to, to, 0.0005 * (g.high - g.low)) << c.column << ", band " << i;
        }
        EXPECT_LE(g.low, c.low);
        EXPECT_GE(g.high, c.high);
    }
}

// A day of passes thinned to the graph's width: one pass's spike up and
// one pass's dip down are still drawn at their time, and the points stay
// within two a bucket.
TEST(ReportGraph, ThinningKeepsAOnePassSpike)
{
    // 500000 passes 160 ms apart make about 22 hours. SPIKE and DIP are single passes far from
    // either end.
    constexpr int PASSES = 500000;
    constexpr int SPIKE = 312345;
    constexpr int DIP = 77777;
    static log_row row;
    row = log_row{};
    memcpy(row.time_text, "2026-12-21T08:00:00.000+01:00", 30);
    report_begin();
    for (int i = 0; i < PASSES; ++i) {
        // The small jitter makes the steps uneven. Time still runs forward: where i % 7 falls from
        // 6 to 0, the step is 154 ms.
        row.ms = 160 * static_cast<int64_t>(i) + i % 7;
        row.pass = i + 1;
        // The revs stay between 850 and 852 but for one pass at 6900, so a mean over a bucket
        // would hide the spike and only its highest value shows it.
        row.values[LIVE_REVS] = i == SPIKE ? 6900 : 850 + i % 3;
        row.values[LIVE_BATTERY] = i == DIP ? 11.2 : 13.8;
        report_add_row(row);
    }
    // The spike's time by the same formula as its row: 160 x 312345 + 5 = 49975205 ms, or
    // 49975.205 s.
    const double spike_seconds = (160.0 * SPIKE + SPIKE % 7) / 1000;
    const double dip_seconds = (160.0 * DIP + DIP % 7) / 1000;
    std::string page = page_of_report();
    // Less than 3 bytes for each pass, which the page can only keep to by thinning both the graphs
    // and the readout's data.
    EXPECT_LT(page.size(), 1500000u);

    graph revs = graph_of(page, "revs_rpm");
    ASSERT_EQ(revs.lines.size(), 1u);
    // Each bucket gives at most its lowest and its highest pass. More points than buckets shows
    // that some gave both.
    EXPECT_LE(revs.lines[0].size(), 2u * REPORT_BUCKETS);
    EXPECT_GT(revs.lines[0].size(), static_cast<size_t>(REPORT_BUCKETS));
    size_t highest = 0;
    for (size_t i = 0; i < revs.lines[0].size(); ++i)
        if (revs.lines[0][i].value > revs.lines[0][highest].value)
            highest = i;
    EXPECT_NEAR(revs.lines[0][highest].value, 6900, 1);
    // At its time, to the hundredth of a unit the page writes.
    const double to_the_hundredth = revs.seconds / (PLOT_RIGHT - PLOT_LEFT) * 0.006;
    // One unit of x is nearly 88 s on this drive, so the tolerance is about half a second. The
    // spike must be drawn at its own time, not at its bucket's edge or middle.
    EXPECT_NEAR(revs.lines[0][highest].seconds, spike_seconds, to_the_hundredth);
    // Apart from the spike no pass is over 852, and 853 leaves room for the rounding of y. The
    // spike must not lift its neighbours or be drawn twice.
    for (size_t i = 0; i < revs.lines[0].size(); ++i) {
        if (i != highest) {
            EXPECT_LT(revs.lines[0][i].value, 853);
        }
    }

    graph battery = graph_of(page, "battery_v");
    ASSERT_EQ(battery.lines.size(), 1u);
    // The same for the other direction: the dip to 11.2 is found only if a bucket keeps its lowest
    // pass as well as its highest.
    size_t lowest = 0;
    for (size_t i = 0; i < battery.lines[0].size(); ++i)
        if (battery.lines[0][i].value < battery.lines[0][lowest].value)
            lowest = i;
    EXPECT_NEAR(battery.lines[0][lowest].value, 11.2, 0.01);
    EXPECT_NEAR(battery.lines[0][lowest].seconds, dip_seconds, to_the_hundredth);
}

// The revs as a function of the pass number. The lambdas below capture nothing, so they convert to
// this plain function pointer.
struct order_case {
    const char *name;
    double (*revs)(int i);
};

// Thinned, a bucket's lowest and highest are drawn in the order they came:
// a ramp keeps its way, up or down, and no point goes back in time.
TEST(ReportGraph, ThinnedPointsKeepTheirTimeOrder)
{
    constexpr int PASSES = 200000;
    // On a rising ramp a bucket's lowest pass comes first, on a falling one its highest, so a
    // fixed order of the two would fail one of them. The saw has both orders, with a sudden drop
    // every 5000 passes.
    const std::vector<order_case> cases = {
        {"a rising ramp", [](int i) { return 800 + 0.02 * i; }},
        {"a falling ramp", [](int i) { return 4800 - 0.02 * i; }},
        {"a saw: up slowly, down at once", [](int i) { return 800.0 + i % 5000; }},
    };
    static log_row row;
    for (const order_case &c : cases) {
        row = log_row{};
        memcpy(row.time_text, "2026-12-21T08:00:00.000+01:00", 30);
        report_begin();
        for (int i = 0; i < PASSES; ++i) {
            row.ms = 160 * static_cast<int64_t>(i);
            row.pass = i + 1;
            row.values[LIVE_REVS] = c.revs(i);
            report_add_row(row);
        }
        graph revs = graph_of(page_of_report(), "revs_rpm");
        ASSERT_EQ(revs.lines.size(), 1u) << c.name;
        const std::vector<point> &line = revs.lines[0];
        // With more points than buckets some buckets gave two points, and only there can the order
        // within a bucket go wrong.
        ASSERT_GT(line.size(), static_cast<size_t>(REPORT_BUCKETS)) << c.name;
        // The page writes hundredths of a unit.
        const double unit = revs.seconds / (PLOT_RIGHT - PLOT_LEFT) * 0.006;
        // Two points may fall on the same x, or a hundredth apart by rounding, so a step back
        // counts only when it is larger than the rounding.
        size_t backwards = 0;
        for (size_t i = 1; i < line.size(); ++i)
            if (line[i].seconds < line[i - 1].seconds - unit)
                ++backwards;
        EXPECT_EQ(backwards, 0u) << c.name << ": points that go back in time";
        // Each point lies on the drive at its time.
        const double per_unit = (revs.high - revs.low) / (PLOT_BOTTOM - PLOT_TOP) * 0.006;
        size_t off = 0;
        for (const point &p : line) {
            // Back from seconds to the pass, at one pass each 160 ms. On this drive the rounding
            // of x can be worth a little over one pass, so the neighbours on both sides are tried
            // as well.
            int pass = static_cast<int>(std::lround(p.seconds * 1000 / 160));
            double nearest = 1e9;
            for (int near = pass - 1; near <= pass + 1; ++near)
                if (near >= 0 && near < PASSES)
                    nearest = std::min(nearest, std::fabs(c.revs(near) - p.value));
            // Beyond the rounding of y this allows 0.5 x 0.02 x 160 = 1.6 revs. The ramps change
            // by 0.02 from pass to pass and the saw by 1, so a point taken from the drive stays
            // within it.
            if (nearest > per_unit + 0.5 * 0.02 * 160)
                ++off;
        }
        EXPECT_EQ(off, 0u) << c.name << ": points away from the drive";
    }
}

// A drive given by its first and last pass, the caption it needs, and some of the labels with
// their places.
struct time_axis_case {
    const char *name;
    int64_t from_ms;  // the first pass, after 08:00:00.000 (UTC+01:00)
    int64_t to_ms;
    std::string caption;
    std::vector<std::pair<double, std::string>> ticks;  // seconds from the first pass, label
};

// Seconds from the start on a short drive; on a longer one the time of
// day at round steps of the clock, past midnight too.
TEST(ReportGraph, LabelsTheTimeAxisByTheClockOnALongDrive)
{
    const std::vector<time_axis_case> cases = {
        {"two minutes",
         0,
         120000,
         "time (s)",
         {{0, "0"}, {20, "20"}, {40, "40"}, {60, "60"}, {80, "80"}, {100, "100"}, {120, "120"}}},
        {"five minutes, still seconds", 0, 300000, "time (s)", {{0, "0"}, {50, "50"}, {300, "300"}}},
        {"twenty minutes from 08:07:30",
         450000,
         1650000,
         "time of day (UTC+01:00)",
         {{150, "08:10"}, {450, "08:15"}, {750, "08:20"}, {1050, "08:25"}}},
        // Nine steps of two minutes are too many: five-minute steps.
        {"eighteen minutes",
         0,
         1080000,
         "time of day (UTC+01:00)",
         {{0, "08:00"}, {300, "08:05"}, {600, "08:10"}, {900, "08:15"}}},
        {"two hours",
         0,
         7200000,
         "time of day (UTC+01:00)",
         {{0, "08:00"}, {900, "08:15"}, {3600, "09:00"}, {7200, "10:00"}}},
        {"a day, past midnight",
         0,
         79200000,
         "time of day (UTC+01:00)",
         {{3600, "09:00"}, {14400, "12:00"}, {57600, "00:00"}, {68400, "03:00"}, {79200, "06:00"}}},
    };
    for (const time_axis_case &c : cases) {
        std::vector<test_pass> passes = steady_passes(2);
        passes[0].ms = c.from_ms;
        passes[1].ms = c.to_ms;
        graph g = graph_of(page_of_log(log_of(passes)), "revs_rpm");
        EXPECT_EQ(g.time_caption, c.caption) << c.name;
        for (const auto &tick : c.ticks) {
            auto found = std::find_if(g.ticks.begin(), g.ticks.end(),
                                      [&](const std::pair<double, std::string> &t) { return t.second == tick.second; });
            ASSERT_NE(found, g.ticks.end()) << c.name << ": " << tick.second;
            EXPECT_NEAR(found->first, tick.first, g.seconds / 10000) << c.name << ": " << tick.second;
        }
        EXPECT_LE(g.ticks.size(), 10u) << c.name;
        for (size_t i = 1; i < g.ticks.size(); ++i)
            EXPECT_GT(g.ticks[i].first, g.ticks[i - 1].first) << c.name;
    }
}

// Each value axis from its round low end to its round high end, every step
// labelled with the step's decimals where the value is.
TEST(ReportGraph, LabelsTheValueAxisAtEveryStep)
{
    struct label_case {
        const char *column;
        int id;
        float low;
        float high;
        std::vector<std::string> labels;  // bottom up
    };
    const std::vector<label_case> cases = {
        // The data's lowest value is the axis's low end.
        {"revs_rpm", LIVE_REVS, 800, 890, {"800", "820", "840", "860", "880", "900"}},
        {"battery_v", LIVE_BATTERY, 12.1f, 14.4f, {"12.0", "12.5", "13.0", "13.5", "14.0", "14.5"}},
        {"lambda_integrator_pct", LIVE_LAMBDA_INTEGRATOR, -42, 38, {"-60", "-40", "-20", "0", "20", "40"}},
    };
    for (const label_case &c : cases) {
        SCOPED_TRACE(c.column);
        std::vector<test_pass> passes = steady_passes(2);
        passes[0].values[c.id] = c.low;
        passes[1].values[c.id] = c.high;
        graph g = graph_of(page_of_log(log_of(passes)), c.column);
        std::vector<std::string> labels;
        for (const auto &label : g.labels) {
            labels.push_back(label.second);
            EXPECT_NEAR(label.first, strtod(label.second.c_str(), nullptr), (g.high - g.low) / 1000) << label.second;
        }
        EXPECT_EQ(labels, c.labels);
    }
}

// A log that holds no sound pass draws no line, over an axis from 0 to 1.
TEST(ReportGraph, ALogWithoutASoundPassDrawsNoLine)
{
    std::vector<test_pass> passes = steady_passes(4);
    for (test_pass &p : passes)
        p.failed = 1;
    const std::string page = page_of_log(log_of(passes));
    for (int id = 0; id < LIVE_VALUES; ++id) {
        graph g = graph_of(page, log_field_names[LOG_FIRST_VALUE + id]);
        EXPECT_TRUE(g.lines.empty()) << id;
        EXPECT_EQ(g.low, 0) << id;
        EXPECT_EQ(g.high, 1) << id;
    }
    EXPECT_TRUE(page.find("<th>Failed requests</th><td>4 in 4 passes</td>") != std::string::npos);
}

// A log whose first rows were cut off (its ms column starts late) is drawn
// from its first pass: the line, the clear request, the readout, the times
// of the clear and of a fault.
TEST(ReportGraph, ALogThatStartsLateIsDrawnFromItsFirstPass)
{
    std::vector<test_pass> passes = steady_passes(10);
    for (test_pass &p : passes)
        p.ms += 30000;
    passes[4].cleared = true;
    passes[6].faults = "1C:04:00:00:3";
    const std::string page = page_of_log(log_of(passes));
    graph revs = graph_of(page, "revs_rpm");
    EXPECT_DOUBLE_EQ(revs.seconds, 1.35);
    ASSERT_EQ(revs.lines.size(), 1u);
    ASSERT_EQ(revs.lines[0].size(), passes.size());
    for (size_t i = 0; i < passes.size(); ++i)
        EXPECT_NEAR(revs.lines[0][i].seconds, 0.15 * static_cast<double>(i), 0.001) << "pass " << i;
    ASSERT_EQ(revs.clears.size(), 1u);
    EXPECT_NEAR(revs.clears[0], 0.6, 0.001);
    EXPECT_NE(page.find("<title>clear request (d) at 08:00:30, 0.6 s in</title>"), std::string::npos);
    const std::vector<double> first_two = {0, 0, 0, 1, 150, 150, 0, 1};
    std::vector<double> times = readout_numbers(page, "t: [");
    times.resize(first_two.size());
    EXPECT_EQ(times, first_two);
    std::vector<std::vector<std::string>> rows = fault_rows(page);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 7u);
    EXPECT_EQ(rows[0][4], "08:00:30, 0.9 s in");
    EXPECT_NE(page.find("<th>Start</th><td>2026-12-21 08:00:30 (UTC+01:00)</td>"), std::string::npos);
}

// A clear request after midnight is named by the new day's clock.
TEST(ReportGraph, NamesAClearAfterMidnightByTheNewDaysClock)
{
    std::vector<test_pass> passes = steady_passes(3);
    passes[0].ms = 57570000;  // 23:59:30
    passes[1].ms = 57630000;  // 00:00:30
    passes[1].cleared = true;
    passes[2].ms = 57700000;
    const std::string page = page_of_log(log_of(passes));
    EXPECT_NE(page.find("<title>clear request (d) at 00:00:30, 60.0 s in</title>"), std::string::npos)
        << page.substr(page.find("<title>clear"), 80);
    EXPECT_NE(page.find("<th>End</th><td>2026-12-22 00:01:40 (UTC+01:00)</td>"), std::string::npos);
}

TEST(ReportGraph, MarksEachClearRequestOnEveryGraph)
{
    std::vector<test_pass> passes = steady_passes(10);
    passes[3].cleared = true;
    passes[8].cleared = true;
    std::string page = page_of_log(log_of(passes));
    // A clear request belongs to the drive and not to one value, so both marks must be on all
    // graphs: passes 3 and 8 at 150 ms each give 0.45 s and 1.2 s.
    for (int id = 0; id < LIVE_VALUES; ++id) {
        graph g = graph_of(page, log_field_names[LOG_FIRST_VALUE + id]);
        ASSERT_EQ(g.clears.size(), 2u) << id;
        EXPECT_NEAR(g.clears[0], 0.45, 0.001);
        EXPECT_NEAR(g.clears[1], 1.2, 0.001);
    }
}

// --- The summary and the fault table ---------------------------------------

// How long the drive was, in seconds under a minute, in minutes under an
// hour, and in hours after.
TEST(ReportPage, SaysHowLongTheDriveWas)
{
    const std::pair<int64_t, const char *> cases[] = {
        {0, "0.0 s"},
        {59900, "59.9 s"},
        {60000, "1 min 00 s"},
        {3599999, "59 min 59 s"},
        {3600000, "1 h 00 min 00 s"},
        {3723400, "1 h 02 min 03 s"},
        {90061000, "25 h 01 min 01 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        std::vector<test_pass> passes = steady_passes(2);
        passes[1].ms = c.first;
        const std::string page = page_of_log(log_of(passes));
        EXPECT_TRUE(contains(page, std::string("<th>Duration</th><td>") + c.second + "</td>"));
    }
    // From the first pass, not from the clock's zero: the console's ms
    // count from its own start.
    std::vector<test_pass> late = steady_passes(2);
    late[0].ms = 120000;
    late[1].ms = 125000;
    EXPECT_TRUE(contains(page_of_log(log_of(late)), "<th>Duration</th><td>5.0 s</td>"));
    // One pass has no rate.
    const std::string page = page_of_log(log_of(steady_passes(1)));
    EXPECT_TRUE(contains(page, "<th>Duration</th><td>0.0 s</td>"));
    EXPECT_TRUE(contains(page, "<th>Passes per second</th><td>&#8212;</td>"));
}

// A log whose times are in UTC ("Z") says UTC alone wherever it names the
// zone: the start and end, and the clock axis of a long drive.
TEST(ReportPage, ALogInUtcSaysSo)
{
    std::vector<test_pass> passes = steady_passes(3);
    passes[1].ms = 600000;
    passes[1].faults = "25:02:00:00:1";
    passes[2].ms = 1200000;
    std::string log = log_of(passes);
    for (size_t at = log.find("+01:00"); at != std::string::npos; at = log.find("+01:00", at))
        log.replace(at, 6, "Z");
    const std::string page = page_of_log(log);
    EXPECT_TRUE(contains(page, "<th>Start</th><td>2026-12-21 08:00:00 (UTC)</td>"));
    EXPECT_TRUE(contains(page, "<th>End</th><td>2026-12-21 08:20:00 (UTC)</td>"));
    graph g = graph_of(page, "revs_rpm");
    EXPECT_EQ(g.time_caption, "time of day (UTC)");
    ASSERT_FALSE(g.ticks.empty());
    EXPECT_EQ(g.ticks[0].second, "08:00");
    std::vector<std::vector<std::string>> rows = fault_rows(page);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 7u);
    EXPECT_EQ(rows[0][4], "08:10:00, 600.0 s in");
}

TEST(ReportPage, SumsUpTheDrive)
{
    // 401 passes make 400 steps of 150 ms, which is exactly 60 s.
    std::vector<test_pass> passes = steady_passes(401);  // 60 s
    // A pass can have more than one failed request. The summary counts both: 2 + 1 = 3 requests in
    // 2 passes.
    passes[7].failed = 2;
    passes[9].failed = 1;
    // "none" is a read of the fault memory that found nothing. It counts as a read, unlike the
    // passes whose faults are left alone.
    passes[19].faults = "none";
    passes[39].faults = "none";
    passes[50].cleared = true;
    std::string page = page_of_log(log_of(passes));
    EXPECT_TRUE(contains(page, "<th>Start</th><td>2026-12-21 08:00:00 (UTC+01:00)</td>"));
    EXPECT_TRUE(contains(page, "<th>End</th><td>2026-12-21 08:01:00 (UTC+01:00)</td>"));
    EXPECT_TRUE(contains(page, "<th>Duration</th><td>1 min 00 s</td>"));
    EXPECT_TRUE(contains(page, "<th>Passes</th><td>401</td>"));
    // The rate is steps over time: 400 / 60 = 6.67. Dividing the 401 passes by 60 s would give
    // 6.68.
    EXPECT_TRUE(contains(page, "<th>Passes per second</th><td>6.67</td>"));
    EXPECT_TRUE(contains(page, "<th>Failed requests</th><td>3 in 2 passes</td>"));
    EXPECT_TRUE(contains(page, "<th>Fault memory reads</th><td>2</td>"));
    EXPECT_TRUE(contains(page, "<th>Clear requests</th><td>1</td>"));
    EXPECT_TRUE(contains(page, "No fault was stored at any of the 2 reads."));
}

struct source_case {
    const char *ecu_id;  // the first row's fields as written
    const char *source;
    const char *identification;  // the summary's cells
    const char *said_source;
    const char *mark;  // under the title, or "" for none
};

// The first row's identification and source head the page; a drive that
// did not come from a car is marked so before anything else.
TEST(ReportPage, NamesTheEcuAndWhereTheDriveCameFrom)
{
    // The identification's three parts are split at '|' and joined with a middle dot. An empty
    // part in an identification that is there means it did not come whole, while an empty field
    // means the log has none. The parts are escaped too, as the case with "<b>" shows.
    const std::vector<source_case> cases = {
        {"0261204947|1267357092|V4.2 R1002", "simulator", "0261204947 &#183; 1267357092 &#183; V4.2 R1002",
         "the console&#8217;s built-in simulated ECU",
         "Simulated ECU: the console&#8217;s built-in simulator, not a car"},
        {"0261204947|1267357092|V4.2 R1002", "replay", "0261204947 &#183; 1267357092 &#183; V4.2 R1002",
         "a replay: a simulated ECU playing a recorded drive back",
         "Replay: a simulated ECU playing a recorded drive back, not a car"},
        {"A|B|C", "port", "A &#183; B &#183; C", "a serial port: an ECU, or a simulator on a pseudo-terminal", ""},
        {"<b>&'|x|", "port", "&lt;b&gt;&amp;&#39; &#183; x &#183; <i>did not come whole</i>",
         "a serial port: an ECU, or a simulator on a pseudo-terminal", ""},
        {"", "", "not in the log", "not in the log", ""},
    };
    for (const source_case &c : cases) {
        std::vector<test_pass> passes = steady_passes(5);
        // Only the first row gets the two fields; the page takes them from there.
        passes[0].ecu_id = c.ecu_id;
        passes[0].source = c.source;
        std::string page = page_of_log(log_of(passes));
        EXPECT_TRUE(contains(page, std::string("<td id=\"ecu-id\">") + c.identification + "</td>")) << c.ecu_id;
        EXPECT_TRUE(contains(page, std::string("<td id=\"source\">") + c.said_source + "</td>")) << c.source;
        if (c.mark[0] == '\0') {
            EXPECT_FALSE(contains(page, "class=\"mark\"")) << c.source;
        } else {
            const size_t mark = page.find(c.mark);
            EXPECT_NE(mark, std::string::npos) << c.source;
            // The mark must stand before the summary's table, so a reader sees it before any
            // number.
            EXPECT_LT(mark, page.find("<table")) << "the mark comes first";
        }
    }
}

// Fault records are gathered by code over the whole drive, in the order they first appear. The
// clear request and the reads after it do not take earlier faults off the list.
TEST(ReportPage, ListsEveryFaultWithTheScreensWording)
{
    std::vector<test_pass> passes = steady_passes(100);
    // A record starts with the code and the status in hexadecimal and ends with the count in
    // decimal: 1C is code 28 with status 0x04. It is read twice with counts 3 and 5, so its one
    // row shows 5 and both times.
    passes[19].faults = "1C:04:00:00:3 05:00:00:00:70 00:00:00:00:0";
    passes[39].faults = "1C:04:00:00:5 0B:00:00:00:1";
    passes[40].cleared = true;
    passes[59].faults = "none";
    passes[79].faults = "25:02:00:00:1";
    // Code, status, the screen's line, first seen, last seen, highest
    // count (the status bits' cell has a test of its own).
    const std::vector<std::vector<std::string>> expected = {
        {"28 (0x1C)", "0x04", "(5) Lambda sensor open circuit", "08:00:02, 2.9 s in", "08:00:05, 5.8 s in", "5"},
        {"5 (0x05)", "0x00", "(70) Crank sensor open cicuit", "08:00:02, 2.9 s in", "08:00:02, 2.9 s in", "70"},
        {"11 (0x0B)", "0x00", "<i>no wording: the screen leaves its row blank</i>", "08:00:05, 5.8 s in",
         "08:00:05, 5.8 s in", "1"},
        {"37 (0x25)", "0x02", "(1) Battery voltage under minimum", "08:00:11, 11.8 s in", "08:00:11, 11.8 s in", "1"},
    };
    std::vector<std::vector<std::string>> rows = fault_rows(page_of_log(log_of(passes)));
    ASSERT_EQ(rows.size(), expected.size());  // an empty record is left out
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 7u) << i;
        // Takes out the fourth cell, the status in words, so that the other six can be compared as
        // a whole.
        rows[i].erase(rows[i].begin() + 3);
        EXPECT_EQ(rows[i], expected[i]) << i;
    }
}

struct status_case {
    const char *record;
    std::vector<std::string> said;  // in this order
    std::vector<std::string> not_said;
};

// The status byte in words: the bits the console tests for the code, in
// the order it tests them, which one chose the line, and the bits it
// leaves unread.
TEST(ReportPage, SaysWhatTheStatusBitsMean)
{
    // With status 0x03 both 0x01 and 0x02 are set, and the one tested first chooses the line. 0xF2
    // is 0x02 and the four upper bits, which are named as unread. Two of the codes list no bits at
    // all, so their cells must have no "<ul".
    const std::vector<status_case> cases = {
        {"1C:04:00:00:3",
         {"0x01 clear: Lambda sensor s/c to 12v", "0x02 clear: Lambda sensor s/c to ground",
          "<li class=\"chosen\">0x04 set: Lambda sensor open circuit</li>"},
         {"as well", "None of them", "not shown"}},
        {"02:03:00:00:1",
         {"<li class=\"chosen\">0x01 set: Idle actuator (closing) s/c to 12v</li>",
          "<li>0x02 set: Idle actuator (closing) s/c to ground (not shown: a bit before it is set)</li>",
          "<li>0x04 clear: Idle actuator (closing) open circuit</li>"},
         {"as well"}},
        // The water temperature sensor's third bit is 0x08, not 0x04.
        {"2D:04:00:00:1",
         {"0x01 clear", "0x02 clear", "<li>0x08 clear: Water temperature sensor implausible</li>",
          "None of them is set, so the screen shows the code and status as numbers.",
          "0x04 is set as well; the console does not read it."},
         {"chosen"}},
        {"2D:08:00:00:1", {"<li class=\"chosen\">0x08 set: Water temperature sensor implausible</li>"}, {"0x04"}},
        {"25:F2:00:00:1",
         {"0x01 clear: Battery voltage over maximum", "<li class=\"chosen\">0x02 set: Battery voltage under minimum",
          "0x10, 0x20, 0x40 and 0x80 are set as well; the console does not read them."},
         {"0x04"}},
        {"05:07:00:00:1", {"The console shows this line whatever the status; it reads none of its bits."}, {"<ul"}},
        {"0B:01:00:00:1", {"The console has no wording for this code and does not read its status."}, {"<ul"}},
    };
    for (const status_case &c : cases) {
        std::vector<test_pass> passes = steady_passes(20);
        // The record is put in the last of 20 passes, so the table has this one row.
        passes[19].faults = c.record;
        std::vector<std::vector<std::string>> rows = fault_rows(page_of_log(log_of(passes)));
        ASSERT_EQ(rows.size(), 1u) << c.record;
        ASSERT_EQ(rows[0].size(), 7u) << c.record;
        const std::string &words = rows[0][3];
        size_t at = 0;
        for (const std::string &part : c.said) {
            // Each part is looked for from where the one before it was found, which checks their
            // order. After a part that is missing the place stays as it was, so the later ones are
            // still checked.
            size_t found = words.find(part, at);
            EXPECT_NE(found, std::string::npos) << c.record << ": " << part << " in " << words;
            at = found == std::string::npos ? at : found;
        }
        for (const std::string &part : c.not_said)
            EXPECT_EQ(words.find(part), std::string::npos) << c.record << ": " << part << " in " << words;
    }
}

TEST(ReportPage, EscapesWhatComesFromOutside)
{
    // No row is added, so this also shows that an empty report gives a whole page with a line
    // saying so.
    report_begin();
    std::string page = page_of_report("<b>a&b\"'</b>.csv", "line 9 <i>is</i> cut");
    // The log's name and the warning both hold markup. Neither may reach the page as tags, and the
    // quotes must be escaped as well.
    EXPECT_FALSE(contains(page, "<b>a"));
    EXPECT_TRUE(contains(page, "<title>&lt;b&gt;a&amp;b&quot;&#39;&lt;/b&gt;.csv"));
    EXPECT_TRUE(contains(page, "line 9 &lt;i&gt;is&lt;/i&gt; cut"));
    EXPECT_TRUE(contains(page, "The log holds no passes."));
}

// Nothing is fetched: no link, no image, no address but the SVG
// namespace, and one script, inline, that asks for nothing either.
TEST(ReportPage, IsSelfContained)
{
    std::string page = page_of_log(log_of(steady_passes(30)));
    for (const char *part : {"<link", "<img", "<iframe", "<object", "<embed", "src=", "href=", "url(", "@import"})
        EXPECT_FALSE(contains(page, part)) << part;
    size_t addresses = 0;
    for (size_t at = page.find("http"); at != std::string::npos; at = page.find("http", at + 1)) {
        // 26 is the length of the SVG namespace, the one address allowed. It is a name that
        // browsers do not fetch.
        EXPECT_EQ(page.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at, 40);
        ++addresses;
    }
    // One graph for each live value, each naming the namespace once.
    EXPECT_EQ(addresses, static_cast<size_t>(LIVE_VALUES));
    const size_t script = page.find("<script");
    ASSERT_NE(script, std::string::npos);
    // The bare tag leaves no room for a src attribute, so the script's code must be in the page
    // itself.
    EXPECT_EQ(page.compare(script, 8, "<script>"), 0) << "a script with attributes";
    EXPECT_EQ(page.find("<script", script + 1), std::string::npos) << "a second script";
    const std::string code = page.substr(script, page.find("</script>", script) - script);
    // Only the script's own text is searched, so words in the page around it can't fail the test.
    for (const char *part : {"fetch", "XMLHttpRequest", "import", "WebSocket", "EventSource", "sendBeacon", "src",
                             "location", "open(", "createElement('script", "innerHTML", "eval"})
        EXPECT_FALSE(contains(code, part)) << part;
}

// The readout's data: each pixel's first and last pass, why the line breaks
// before it and its passes; each value's lowest and highest with the
// screen's decimals.
TEST(ReportPage, HandsTheReadoutEachPixelsPasses)
{
    std::vector<test_pass> passes = steady_passes(6);
    passes[2].failed = 1;
    passes[2].values[LIVE_REVS] = 0;
    // Passes 4 and 5 move from 600 and 750 ms to 10600 and 10750, which puts a silence before pass
    // 4.
    for (size_t i = 4; i < passes.size(); ++i)
        passes[i].ms += 10000;
    passes[5].values[LIVE_BATTERY] = 12.4f;
    std::string page = page_of_log(log_of(passes));
    // Four numbers a pixel: first pass, last pass, the reason for a break before it, and the count
    // of passes. The failed pass 2 has no entry but puts a 1 at 450 ms, the silence puts a 2 at
    // 10600, and 0 means the line runs on.
    const std::vector<double> times = {0, 0, 0,     1,     150, 150, 0,     1,     450, 450,
                                       1, 1, 10600, 10600, 2,   1,   10750, 10750, 0,   1};
    // The first list is the revs, with a lowest and a highest for each pixel. Each pass has a
    // pixel to itself here, so the two are equal, and the failed pass's 0 is not among them.
    EXPECT_EQ(readout_numbers(page, "t: ["), times);
    EXPECT_EQ(readout_numbers(page, "v: [\n["),
              (std::vector<double>{800, 800, 810, 810, 830, 830, 840, 840, 850, 850}));
    EXPECT_TRUE(contains(page, ",13.8,13.8,12.4,12.4]")) << "battery with one decimal";
    EXPECT_TRUE(contains(page, "decimals: [0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0]"));
}

// The readout's frame: the first pass's time of day and the drive's span in
// ms, the plot's edges, and each value's name, unit and column.
TEST(ReportPage, HandsTheReadoutTheDrivesFrame)
{
    const std::string page = page_of_log(log_of(steady_passes(10)));
    EXPECT_TRUE(
        contains(page, "start: 28800000, ms: 1350, left: 72, right: 984, top: 14, bottom: 206, width: 1000,\n"));
    EXPECT_TRUE(contains(page,
                         "names: ['Revs', 'Water temperature', 'Air temperature', 'Throttle', 'Mass air flow', "
                         "'Ignition advance', 'Injector time', 'Battery', 'Speed', 'Lambda', 'Lambda integrator'],\n"));
    EXPECT_TRUE(contains(page, "units: ['rpm', '\\u00b0C', '\\u00b0C', 'degrees', 'm\\u00b3/h', 'degrees', 'ms', 'V', "
                               "'kph', 'V', '%'],\n"));
    std::string columns = "columns: [";
    for (int id = 0; id < LIVE_VALUES; ++id)
        columns += std::string(id > 0 ? ", '" : "'") + log_field_names[LOG_FIRST_VALUE + id] + "'";
    EXPECT_TRUE(contains(page, columns + "],\n"));
}

// A range of values and the axis it must give. All cases ask for about 4 steps.
struct axis_case {
    double low;
    double high;
    report_axis axis;
};

TEST(ReportPage, RoundsTheValueAxis)
{
    // The range over 4 is taken to a round step and the ends move outwards to whole steps: 12.1 to
    // 14.4 gives 0.575, so steps of 0.5 from 12 to 14.5. A range of no height is widened first,
    // 850 to 750..950 and 0 to 0..1, so that the axis has a height to divide by.
    const std::vector<axis_case> cases = {
        {800, 890, {800, 900, 20, 0}},       {12.1, 14.4, {12, 14.5, 0.5, 1}}, {0.02, 0.9, {0, 1, 0.2, 1}},
        {-102.4, 101.6, {-150, 150, 50, 0}}, {0, 0, {0, 1, 0.2, 1}},           {850, 850, {750, 950, 50, 0}},
        {-5, -5, {-6, -4, 0.5, 1}},
    };
    for (const axis_case &c : cases) {
        report_axis axis = report_nice_axis(c.low, c.high, 4);
        EXPECT_DOUBLE_EQ(axis.low, c.axis.low) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(axis.high, c.axis.high) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(axis.step, c.axis.step) << c.low << ".." << c.high;
        EXPECT_EQ(axis.decimals, c.axis.decimals) << c.low << ".." << c.high;
    }
}

// --- The program ---------------------------------------------------------------

struct run_result {
    // 0 when the page was written or help or version was shown, 1 when a file could not be read or
    // written, 2 for a wrong command line.
    int status;
    std::string out;
    std::string err;
};

// Runs the program inside the test's process, as a shell would start it. The arguments are taken
// by value because the program's name is put in front of them.
run_result run_report(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "corvane-report");
    // The pointers lead into the strings of arguments, so that vector must not change from here
    // until report_main has returned.
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(&a[0]);
    // The closing null pointer that main's argv has. It is not counted in the number passed below.
    argv.push_back(nullptr);
    // Both captures must start before the call. Each ends when its text is fetched, so every run
    // has output of its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = report_main(static_cast<int>(arguments.size()), argv.data());
    run_result r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

// The fixture for tests of the whole program. Each test has its own scratch folder for the log and
// a clean set of fake files for the page.
class ReportProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder carries the test's name, so tests that run at the same time don't write into
        // each other's files.
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        folder = make_scratch_folder(std::string("corvane-report-") + info->name());
        // The log is read from the real folder; the page is written through
        // the fake files, in a folder of the same name.
        fake_files_reset();
        // The folder has to exist among the fake files too, or the page could not be made in it.
        fake_files_add_folder(folder.string());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const char *name) const { return (folder / name).string(); }

    // Binary mode keeps the log's "\r\n" line ends as they are on all platforms.
    void write(const char *name, const std::string &text) const
    {
        std::ofstream out(folder / name, std::ios::binary);
        out << text;
    }

    std::string read(const char *name) const
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool exists(const char *name) const { return std::filesystem::exists(folder / name); }

    // A page as the fake files hold it.
    void put_page(const char *name, const std::string &text) const { fake_files_put(path(name), text); }
    std::string page(const char *name) const { return fake_files_content(path(name)); }
    bool page_exists(const char *name) const { return fake_files_exists(path(name)); }

    std::filesystem::path folder;
};

TEST_F(ReportProgram, WritesThePageBesideTheLog)
{
    write("drive.csv", log_of(steady_passes(20)));
    run_result r = run_report({path("drive.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "corvane-report: wrote " + path("drive.html") + "\n");
    EXPECT_TRUE(contains(page("drive.html"), "<th>Passes</th><td>20</td>"));
    EXPECT_EQ(fake_files_names(), folder.string() + " " + path("drive.html"));
    // Its name on the disk as its bytes are; the standard streams filled
    // before any file was opened.
    EXPECT_EQ(fake_files_folder_syncs(folder.string()), 1u);
    EXPECT_EQ(fake_files_standard_streams_filled(), 1u);
}

TEST_F(ReportProgram, ReplacesAnExistingPageAndNamesItWithO)
{
    write("drive.csv", log_of(steady_passes(20)));
    // The ways to name the page: -o before or after the log, joined to its value, and the long
    // form with '=' or a blank. "--" ends the options, and what follows is the log.
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{path("drive.csv"), "-o", path("old.html")},
          std::vector<std::string>{"-o", path("old.html"), path("drive.csv")},
          std::vector<std::string>{"--output=" + path("old.html"), path("drive.csv")},
          std::vector<std::string>{"--output", path("old.html"), "--", path("drive.csv")},
          std::vector<std::string>{"-o" + path("old.html"), path("drive.csv")}}) {
        // The old page is put back for each spelling, so a run that writes nothing can't pass on
        // the page of the run before.
        put_page("old.html", "an older page");
        run_result r = run_report(arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(page("old.html"), "<th>Passes</th><td>20</td>"));
        EXPECT_FALSE(page_exists("drive.html"));
        EXPECT_EQ(fake_files_names(), folder.string() + " " + path("old.html"));
    }
}

TEST_F(ReportProgram, WarnsOfACutLastLineAndWritesThePage)
{
    std::string log = log_of(steady_passes(20));
    write("drive.csv", log.substr(0, log.size() - 30));
    run_result r = run_report({path("drive.csv")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "corvane-report: " + path("drive.csv") + ": warning: line 21 is cut short (no line end): skipped\n");
    const std::string text = page("drive.html");
    EXPECT_TRUE(contains(text, "<th>Passes</th><td>19</td>"));
    EXPECT_TRUE(contains(text, "line 21 is cut short (no line end): skipped"));
}

// A malformed log names its line, exits 1 and leaves every file alone.
TEST_F(ReportProgram, RefusesAMalformedLog)
{
    std::string log = log_of(steady_passes(20));
    size_t at = log.find(",13.8,", log.find("\r\n", log.find("\r\n") + 2));
    log.replace(at, 6, ",13.8V,");
    write("drive.csv", log);
    put_page("drive.html", "an older page");
    run_result r = run_report({path("drive.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "corvane-report: " + path("drive.csv") +
                         ": line 3: battery_v is \"13.8V\", not a number with one decimal\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(page("drive.html"), "an older page");
}

// A write that fails at any step leaves the old page as it was and no new
// file behind.
TEST_F(ReportProgram, KeepsTheOldPageWhenTheWriteFails)
{
    // 200 passes make a page larger than the 20000 bytes of the full disk case, so the space runs
    // out partway through.
    write("drive.csv", log_of(steady_passes(200)));
    struct failure_case {
        const char *name;
        void (*set)();
        const char *said;
    };
    const failure_case cases[] = {
        {"a full disk", [] { fake_files_set_capacity(20000); }, "No space left on device; the old page is kept"},
        {"a failed write", [] { fake_files_fail_write_from(1); }, "Input/output error; the old page is kept"},
        {"a failed flush to the disk", [] { fake_files_fail_sync_from(1); },
         "Input/output error; the old page is kept"},
        {"no new file allowed in the folder", [] { fake_files_deny_permission(true); }, "Permission denied"},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset takes back the failure set by the case before, and with it the files, so the
        // folder and the old page are put in again.
        fake_files_reset();
        fake_files_add_folder(folder.string());
        put_page("drive.html", "yesterday's page");
        // The failure is set last, so it meets the program and not the test's own setting up.
        c.set();
        run_result r = run_report({path("drive.csv")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "corvane-report: cannot write " + path("drive.html") + ": " + c.said + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(page("drive.html"), "yesterday's page");
        // A failed run must also clear away what it had begun to write: the names are the folder
        // and the old page alone.
        EXPECT_EQ(fake_files_names(), folder.string() + " " + path("drive.html"));
    }
}

// A device, a pipe or a folder is no page: refused before anything is
// written, and left as it is.
TEST_F(ReportProgram, RefusesATargetThatIsNotAFile)
{
    write("drive.csv", log_of(steady_passes(5)));
    fake_files_add_device(path("full"));
    fake_files_add_fifo(path("pipe"));
    fake_files_add_folder(path("pages"));
    const std::pair<const char *, const char *> cases[] = {
        {"full", "it is a device, not a file; the page goes to a file only"},
        {"pipe", "it is a named pipe, not a file; the page goes to a file only"},
        {"pages", "it is a folder; name a file with -o"},
    };
    // Taken before the runs, so any file made or lost by a refused run shows up as a difference.
    const std::string names = fake_files_names();
    for (const auto &c : cases) {
        run_result r = run_report({path("drive.csv"), "-o", path(c.first)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "corvane-report: cannot write " + path(c.first) + ": " + c.second + "\n");
        EXPECT_EQ(fake_files_writes(), 0u);
        EXPECT_EQ(fake_files_names(), names);
    }
}

// --msl alone writes the MegaLogViewer file and no page; with -o, both; a
// device named for it is refused before anything is written.
TEST_F(ReportProgram, WritesTheMegaLogViewerFileAloneOrBesideThePage)
{
    write("drive.csv", log_of(steady_passes(5)));
    run_result r = run_report({path("drive.csv"), "--msl", path("drive.msl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "corvane-report: wrote " + path("drive.msl") + "\n");
    EXPECT_EQ(page("drive.msl").rfind("Time\tRPM\t", 0), 0u);
    EXPECT_FALSE(page_exists("drive.html"));

    r = run_report({"--msl", path("both.msl"), "-o", path("both.html"), path("drive.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "corvane-report: wrote " + path("both.html") + "\ncorvane-report: wrote " + path("both.msl") + "\n");
    EXPECT_TRUE(contains(page("both.html"), "<th>Passes</th><td>5</td>"));
    EXPECT_EQ(page("both.msl"), page("drive.msl"));

    fake_files_add_device(path("full"));
    const std::string names = fake_files_names();
    r = run_report({path("drive.csv"), "-o", path("page.html"), "--msl", path("full")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "corvane-report: cannot write " + path("full") +
                         ": it is a device, not a file; the page goes to a file only\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fake_files_names(), names);
}

TEST_F(ReportProgram, NeverWritesOverTheLog)
{
    const std::string log = log_of(steady_passes(5));
    write("drive.csv", log);
    // The second path names the same file with a "." in between, so comparing the two names as
    // text would not find it.
    for (const std::string &page : {path("drive.csv"), (folder / "." / "drive.csv").string()}) {
        run_result r = run_report({path("drive.csv"), "-o", page});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "corvane-report: " + path("drive.csv") +
                             ": the page would overwrite the log; name another with -o\n");
        // The log is read back from the real folder and must be the same byte for byte.
        EXPECT_EQ(read("drive.csv"), log);
    }
}

TEST_F(ReportProgram, SaysWhyAFileCannotBeReadOrWritten)
{
    write("drive.csv", log_of(steady_passes(5)));
    run_result r = run_report({path("missing.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("corvane-report: cannot open " + path("missing.csv") + ": ", 0), 0u) << r.err;
    r = run_report({path("drive.csv"), "-o", path("no-folder/drive.html")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("corvane-report: cannot write " + path("no-folder/drive.html") + ": ", 0), 0u) << r.err;
    // A name longer than a path may be: one line that keeps the name's
    // start and end and the whole reason, and nothing written.
    const std::string names = fake_files_names();
    r = run_report({path("drive.csv"), "-o", path(std::string(5000, 'p').c_str())});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("corvane-report: cannot write " + folder.string().substr(0, 20), 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "...pppp")) << r.err;
    EXPECT_TRUE(contains(r.err, "ppp: File name too long\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(fake_files_names(), names);
}

#ifndef _WIN32
// A log that is no file says so at once: a link to a log that is gone, and
// a pipe for --msl, which reads the log twice (a page alone takes a pipe).
TEST_F(ReportProgram, SaysWhatALogThatIsNoFileIs)
{
    std::filesystem::create_symlink(path("gone.csv"), path("to-gone.csv"));
    run_result r = run_report({path("to-gone.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "corvane-report: cannot open " + path("to-gone.csv") + ": it is a symbolic link that leads nowhere\n");
    ASSERT_TRUE(make_named_pipe(path("pipe.csv")));
    r = run_report({path("pipe.csv"), "--msl", path("drive.msl")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "corvane-report: " + path("pipe.csv") +
                         ": --msl reads the log twice and needs it in a file, not a pipe\n");
    EXPECT_EQ(fake_files_names(), folder.string());
}
#endif

// --index: what becomes of each file of the folder is said on standard
// error and in the index, which is written all the same; a page that does
// not fit on the disk names why and leaves nothing beside the log.
TEST_F(ReportProgram, IndexSaysWhatBecameOfEachLog)
{
    // The folder is listed through the fake files and a log read from the
    // real one: a log is in both.
    const auto add_log = [this](const char *name, const std::string &text) {
        write(name, text);
        put_page(name, "");
    };
    add_log("big.csv", log_of(steady_passes(200)));
    add_log("INDEX.csv", log_of(steady_passes(3)));
    add_log("small.csv", log_of(steady_passes(3)));
    fake_files_add_folder(path("folder.csv"));
    fake_files_add_fifo(path("pipe.csv"));
    put_page("notes.txt", "");
    // Room for the small pages and the index, not for the big page.
    fake_files_set_capacity(60000);
    run_result r = run_report({"--index", folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "corvane-report: wrote " + path("index.html") + ": 5 logs, 1 page\n");
    const std::string big_page = path("big.html");
    EXPECT_EQ(r.err, "corvane-report: " + path("INDEX.csv") + ": its page would be the index; make it with -o\n" +
                         "corvane-report: cannot write " + big_page + ": No space left on device\n" +
                         "corvane-report: " + path("folder.csv") + ": not read: it is a folder\n" +
                         "corvane-report: " + path("pipe.csv") + ": not read: it is a named pipe\n");
    const std::string index = page("index.html");
    for (const std::string &said :
         {std::string("<li>folder.csv: not read: it is a folder</li>"),
          std::string("pipe.csv: not read: it is a named pipe"),
          "no page: cannot write " + big_page + ": No space left on device",
          std::string("no page: its page would be the index"), std::string("<a href=\"small.html\">")})
        EXPECT_TRUE(contains(index, said)) << said << "\n" << index;
    EXPECT_FALSE(contains(index, "notes.txt"));
    EXPECT_EQ(fake_files_names(), folder.string() + " " + path("INDEX.csv") + " " + path("big.csv") + " " +
                                      path("folder.csv") + " " + path("index.html") + " " + path("notes.txt") + " " +
                                      path("pipe.csv") + " " + path("small.csv") + " " + path("small.html"));
    // With room, a second run writes the big page too and lists each log
    // once, not the first run's again.
    fake_files_set_capacity(static_cast<size_t>(-1));
    r = run_report({"--index", folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "corvane-report: wrote " + path("index.html") + ": 5 logs, 2 pages\n");
    const std::string again = page("index.html");
    EXPECT_EQ(again.find("<a href=\"small.html\">"), again.rfind("<a href=\"small.html\">"));
    EXPECT_TRUE(contains(again, "<a href=\"big.html\">"));
}

// A file name is the user's, so escape codes in it must not reach the
// terminal: an ESC or a BEL in a message is shown as '?'.
TEST_F(ReportProgram, ShowsControlBytesOfAFileNameAsQuestionMarks)
{
    write("drive.csv", log_of(steady_passes(5)));
    // One name for the log and one for the page, neither of which can be opened, so both end up in
    // an error message.
    const std::vector<std::vector<std::string>> runs = {
        {path("\x1b[2Jmissing.csv")},
        {path("drive.csv"), "-o", path("gone\x1b]0;x\x07/drive.html")},
    };
    const char *const shown[] = {"?[2Jmissing.csv: ", "gone?]0;x?"};
    for (size_t i = 0; i < runs.size(); ++i) {
        run_result r = run_report(runs[i]);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(shown[i]), std::string::npos) << r.err;
        // The whole message is checked: a line end or a printable ASCII character, nothing else. A
        // char below 0 fails the first comparison.
        for (char ch : r.err)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << static_cast<int>(static_cast<unsigned char>(ch));
    }
}

struct usage_case {
    std::vector<std::string> arguments;
    const char *message;
};

TEST_F(ReportProgram, RefusesAWrongCommandLineWithStatus2)
{
    const std::vector<usage_case> cases = {
        {{}, "no LOG given"},
        {{"a.csv", "b.csv"}, "one LOG at a time; a second: 'b.csv'"},
        {{"a.csv", "-o"}, "option '-o' needs a value"},
        {{"a.csv", "--output"}, "option '--output' needs a value"},
        {{"a.csv", "--output="}, "option '--output' needs a file name"},
        {{"a.csv", "-o", ""}, "option '-o' needs a file name"},
        {{"a.csv", "--help=1"}, "option '--help' takes no value"},
        {{"a.csv", "--out=x.html"}, "unknown option '--out=x.html'"},
        {{"a.csv", "-hV"}, "unknown option '-hV'"},
        {{"a.csv", "\x1b[2J.csv"}, "one LOG at a time; a second: '?[2J.csv'"},
        {{"a.csv", "-x"}, "unknown option '-x'"},
        {{"a.csv", "-o=page.html"}, "option '-o' takes its value without '=': -o VALUE or --output=VALUE"},
        {{"-o=", "a.csv"}, "option '-o' takes its value without '=': -o VALUE or --output=VALUE"},
        {{"--log", "a.csv"}, "unknown option '--log'"},
        {{"a.csv", "--", "-o"}, "one LOG at a time; a second: '-o'"},
    };
    for (const usage_case &c : cases) {
        run_result r = run_report(c.arguments);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, std::string("corvane-report: ") + c.message + "\nTry 'corvane-report --help'.\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ReportProgram, AnswersHelpAndVersion)
{
    for (const char *option : {"--help", "-h"}) {
        run_result r = run_report({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: corvane-report [OPTION]... LOG\n", 0), 0u);
        EXPECT_TRUE(contains(r.out, "\nOptions:\n  -o, --output FILE  write the page to FILE"));
        for (const char *row : {"\n  --msl FILE         write the log to FILE as MegaLogViewer reads a log\n",
                                "\n  --index DIR        in place of a LOG: a page beside each log (.csv) in DIR,\n",
                                "\n  -h, --help         print this help and exit\n",
                                "\n  -V, --version      print the version and exit\n"})
            EXPECT_TRUE(contains(r.out, row)) << row;
        // The exit statuses close it.
        const std::string end = "Exit status: 0 when the page is written; 1 when the log is malformed or a\n"
                                "file cannot be read or written (with --index: any log or page, the index\n"
                                "still written); 2 for a usage error.\n";
        EXPECT_EQ(r.out.compare(r.out.size() - std::min(r.out.size(), end.size()), end.size(), end), 0) << r.out;
        EXPECT_EQ(r.err, "");
    }
    for (const char *option : {"--version", "-V"}) {
        run_result r = run_report({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_search(r.out, std::regex("^corvane-report [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    }
}

TEST(ReportOutputName, PutsHtmlInPlaceOfCsv)
{
    const std::pair<const char *, const char *> cases[] = {
        {"drive.csv", "drive.html"},
        {"DRIVE.CSV", "DRIVE.html"},
        {"drive", "drive.html"},
        {"a.csv.bak", "a.csv.bak.html"},
        {"logs/drive.csv", "logs/drive.html"},
        {".csv", ".html"},
        {"drive.html", "drive.html.html"},
        {"log", "log.html"},
        {"a", "a.html"},
        {"", ".html"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(report_output_name(c.first), c.second) << c.first;
}

}  // namespace

namespace {

// --- The table of lowest, highest and mean, and the alarms' crossings ---------

std::string log_with_alarms(const std::vector<test_pass> &passes)
{
    std::string log = test_log_header(true);
    for (test_pass p : passes) {
        if (p.alarm == nullptr)
            p.alarm = "";
        log += test_log_row(p);
    }
    return log;
}

// The text of a value's graph on the page.
std::string graph_text(const std::string &page, const char *column)
{
    const size_t at = page.find(std::string("<h2 id=\"") + column + "\"");
    EXPECT_NE(at, std::string::npos) << column;
    return at == std::string::npos ? "" : page.substr(at, page.find("</section>", at) - at);
}

// The titles of the crossings' marks in a graph, in order.
std::vector<std::string> crossing_titles(const std::string &graph)
{
    std::vector<std::string> titles;
    for (size_t at = graph.find("<title>"); at != std::string::npos; at = graph.find("<title>", at + 1)) {
        const std::string title = graph.substr(at + 7, graph.find("</title>", at) - at - 7);
        if (title.find(" crossed at ") != std::string::npos)
            titles.push_back(title);
    }
    return titles;
}

TEST(ReportPage, TablesEachValuesLowestHighestAndMeanWithTheFirstTimeOfEach)
{
    // Each extreme twice: the time is the first pass's.
    std::vector<test_pass> passes = steady_passes(6);
    const float revs[] = {900, 700, 1200, 700, 1200, 9000};
    const float battery[] = {13.8f, 12.1f, 14.2f, 12.1f, 14.2f, 20.0f};
    for (size_t i = 0; i < passes.size(); ++i) {
        passes[i].ms = 1500 * static_cast<int64_t>(i);
        passes[i].values[LIVE_REVS] = revs[i];
        passes[i].values[LIVE_BATTERY] = battery[i];
    }
    // A failed pass counts in none of them.
    passes[5].failed = 1;
    const std::string page = page_of_log(log_of(passes));
    EXPECT_NE(page.find("<tr id=\"peaks-revs_rpm\"><td>Revs (rpm)</td><td class=\"number\">700</td>"
                        "<td>08:00:01, 1.5 s in</td><td class=\"number\">1200</td><td>08:00:03, 3.0 s in</td>"
                        "<td class=\"number\">940.0</td></tr>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tr id=\"peaks-battery_v\"><td>Battery (V)</td><td class=\"number\">12.1</td>"
                        "<td>08:00:01, 1.5 s in</td><td class=\"number\">14.2</td><td>08:00:03, 3.0 s in</td>"
                        "<td class=\"number\">13.28</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("Over the 5 passes that brought every value"), std::string::npos);

    // No sound pass: nothing to take them of.
    for (test_pass &p : passes)
        p.failed = 1;
    const std::string none = page_of_log(log_of(passes));
    EXPECT_NE(none.find("<p>No pass brought every value, so none has a lowest, highest or mean.</p>"),
              std::string::npos);
    EXPECT_EQ(none.find("<tr id=\"peaks-"), std::string::npos);
}

// A crossing is a pass past an alarm's limit after the last pass with the
// value that was not past it that way; a pass without the value changes
// nothing.
TEST(ReportGraph, MarksEachCrossingOfAnAlarmsLimitOnItsValuesGraph)
{
    struct row {
        float revs;
        float battery;
        const char *alarm;
    };
    const float missing = std::nanf("");
    const row rows[] = {
        {6100, 13.8f, "revs_rpm>6000"},               // crossed, as the first pass
        {6200, 11.9f, "revs_rpm>6000 battery_v<12"},  // the battery crossed
        {5000, 14.6f, "battery_v>14.5"},              // the battery crossed the other way
        {6300, 11.9f, "revs_rpm>6000 battery_v<12"},  // both crossed again
        {missing, 11.9f, "battery_v<12"},             // no revs: nothing changes
        {6400, 13.8f, "revs_rpm>6000"},               // still past since the last with revs
    };
    std::vector<test_pass> passes = steady_passes(6);
    for (size_t i = 0; i < passes.size(); ++i) {
        passes[i].ms = 1000 * static_cast<int64_t>(i);
        passes[i].values[LIVE_REVS] = rows[i].revs;
        passes[i].values[LIVE_BATTERY] = rows[i].battery;
        passes[i].alarm = rows[i].alarm;
    }
    const std::string page = page_of_log(log_with_alarms(passes));
    EXPECT_EQ(crossing_titles(graph_text(page, "revs_rpm")),
              (std::vector<std::string>{"revs_rpm&gt;6000 crossed at 08:00:00, 0.0 s in",
                                        "revs_rpm&gt;6000 crossed at 08:00:03, 3.0 s in"}));
    EXPECT_EQ(crossing_titles(graph_text(page, "battery_v")),
              (std::vector<std::string>{"battery_v&lt;12 crossed at 08:00:01, 1.0 s in",
                                        "battery_v&gt;14.5 crossed at 08:00:02, 2.0 s in",
                                        "battery_v&lt;12 crossed at 08:00:03, 3.0 s in"}));
    for (int id = 0; id < LIVE_VALUES; ++id) {
        if (id != LIVE_REVS && id != LIVE_BATTERY) {
            EXPECT_TRUE(crossing_titles(graph_text(page, log_field_names[LOG_FIRST_VALUE + id])).empty()) << id;
        }
    }
    EXPECT_NE(page.find("<tr><th>Alarm crossings</th><td id=\"alarm-crossings\">5</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("an alarm&#8217;s limit crossed"), std::string::npos);

    // A log without the column says nothing of alarms.
    for (test_pass &p : passes)
        p.alarm = nullptr;
    const std::string without = page_of_log(log_of(passes));
    EXPECT_EQ(without.find("Alarm crossings"), std::string::npos);
    EXPECT_EQ(without.find("an alarm&#8217;s limit crossed"), std::string::npos);
    EXPECT_EQ(without.find(" crossed at "), std::string::npos);
}

// Thinned into buckets, each mark says how many more crossings it stands
// for: together they are every crossing the summary counts.
TEST(ReportGraph, MergedBucketsKeepEveryCrossing)
{
    // 50 ms apart over 250 s, a crossing every other pass: buckets of
    // 256 ms, two or three crossings in each.
    std::vector<test_pass> passes = steady_passes(5000);
    int crossings = 0;
    for (size_t i = 0; i < passes.size(); ++i) {
        passes[i].ms = 50 * static_cast<int64_t>(i);
        const bool past = i % 2 == 0;
        passes[i].values[LIVE_REVS] = past ? 6500 : 900;
        passes[i].alarm = past ? "revs_rpm>6000" : "";
        crossings += past ? 1 : 0;
    }
    const std::string page = page_of_log(log_with_alarms(passes));
    int marked = 0;
    int more_than_one = 0;
    for (const std::string &title : crossing_titles(graph_text(page, "revs_rpm"))) {
        const size_t more = title.find(", and ");
        marked += 1 + (more == std::string::npos ? 0 : std::atoi(title.c_str() + more + 6));
        if (more != std::string::npos) {
            EXPECT_NE(title.find(" more close by"), std::string::npos) << title;
            more_than_one += 1;
        }
    }
    EXPECT_GT(more_than_one, 0);
    EXPECT_EQ(marked, crossings);
    EXPECT_NE(page.find("<td id=\"alarm-crossings\">" + std::to_string(crossings) + "</td>"), std::string::npos);
}

}  // namespace
