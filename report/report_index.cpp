/*
 * Builds the HTML page that lists a folder's drives. index_drive_from_report copies what the list
 * needs out of the global report tables, so it must run after a log's rows are taken and before
 * the next report_begin. index_sort then puts the drives in order, and write_index_page keeps the
 * order it is given, so its "newest first" is true only of a sorted list. Drives with passes go
 * into a table, the other logs into a list below it with the reason.
 */
#include "report/report_index.h"

#include <algorithm>
#include <cstring>

#include "diag/error_memory.h"
#include "platform/civil_date.h"
#include "report/report_data.h"
#include "report/report_page.h"

namespace {

// The class names number, wide, note, mark and problem are used in the markup written below, so a
// change here needs one there. The text is printed through %s, so a percent sign in it would need
// no doubling.
const char STYLE[] =
    "body{font-family:sans-serif;margin:1.5em auto;max-width:70em;padding:0 1em;color:#1b1b1b;background:#fff}"
    "h1{font-size:1.4em;overflow-wrap:anywhere}h2{font-size:1.1em;margin:1.4em 0 .3em}"
    "table{border-collapse:collapse}td,th{padding:.3em .8em;text-align:left;vertical-align:top;"
    "border-bottom:1px solid #ccc}td.number{text-align:right;white-space:nowrap}"
    ".wide{overflow-x:auto}.note{color:#555;font-size:.9em}.mark{color:#8a5a00}.problem{color:#a00000}"
    "a{color:#1a3f8f}";

// The offset is in minutes and is passed on in seconds: 120 becomes 7200. Milliseconds are added
// after the scaling, so drives begun within the same second still sort.
int64_t utc_ms_of(const log_time &t)
{
    return utc_seconds_of(t.year, t.month, t.day, t.hour, t.minute, t.second, int64_t{t.offset_minutes} * 60) * 1000 +
           t.millisecond;
}

// A name in a link: every byte but letters, digits and "-._~" as %XX, so a
// space, a '#' or a '?' in a file's name still leads to the file.
void write_link_target(FILE *out, const std::string &name)
{
    // Bytes are taken as unsigned, or one above 0x7F could print as %FFFFFFC3 instead of %C3. The
    // name "drive #1.html" becomes "drive%20%231.html". A slash is encoded too, so this takes a
    // bare file name, not a path.
    for (unsigned char ch : name) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (plain)
            (void)fputc(ch, out);
        else
            (void)fprintf(out, "%%%02X", ch);
    }
}

void write_value(FILE *out, const index_drive &d, int id, double value)
{
    // Without a sound pass the highest values are only zeros, so a dash stands in for them.
    if (!d.have_values) {
        (void)fprintf(out, "&#8212;");
        return;
    }
    char text[32];
    format_live_value(id, static_cast<float>(value), text, sizeof text);
    // Leading blanks from the formatted value are skipped, as the cell is aligned by its style.
    const char *start = text;
    while (*start == ' ')
        ++start;
    write_html_text(out, start);
}

void write_identification(FILE *out, const index_drive &d)
{
    bool any = false;
    for (const char *text : d.ecu_id)
        any = any || text[0] != '\0';
    // A dash stands for no texts at all; when only some are empty, each of those shows as "?" so
    // the others keep their places.
    if (!any) {
        (void)fprintf(out, "&#8212;");
        return;
    }
    for (size_t i = 0; i < LOG_ECU_TEXTS; ++i) {
        (void)fprintf(out, "%s", i > 0 ? " &#183; " : "");
        write_html_text(out, d.ecu_id[i][0] != '\0' ? d.ecu_id[i] : "?");
    }
    // Any other source, also one the log does not say, gets no mark.
    if (d.source == LOG_SOURCE_SIMULATOR)
        (void)fprintf(out, "<br><span class=\"mark\">simulated ECU</span>");
    else if (d.source == LOG_SOURCE_REPLAY)
        (void)fprintf(out, "<br><span class=\"mark\">replay</span>");
}

void write_faults(FILE *out, const index_drive &d)
{
    // Tested before the fault count, since no faults means "none" only if the error memory was
    // read at least once.
    if (d.error_memory_reads == 0) {
        (void)fprintf(out, "not read");
        return;
    }
    if (d.fault_count == 0) {
        (void)fprintf(out, "none");
        return;
    }
    for (size_t i = 0; i < d.fault_lines.size(); ++i) {
        (void)fprintf(out, "%s", i > 0 ? "<br>" : "");
        write_html_text(out, d.fault_lines[i].c_str());
    }
    // The test also keeps the unsigned subtraction from wrapping. With 12 faults and 8 lines it
    // writes "and 4 more".
    if (d.fault_count > d.fault_lines.size())
        (void)fprintf(out, "<br>and %zu more", d.fault_count - d.fault_lines.size());
}

// Writes seven cells, in the order of the headings in write_index_page; a column added or moved
// must change in both.
void write_drive_row(FILE *out, const index_drive &d)
{
    (void)fprintf(out, "<tr><td>");
    // Without a page the start time is shown as plain text, since an empty link would lead back to
    // the index.
    if (!d.page_name.empty()) {
        (void)fprintf(out, "<a href=\"");
        write_link_target(out, d.page_name);
        (void)fprintf(out, "\">");
        write_report_clock_time(out, d.start);
        (void)fprintf(out, "</a>");
    } else {
        write_report_clock_time(out, d.start);
    }
    (void)fprintf(out, "<br><span class=\"note\">");
    write_html_text(out, d.log_name.c_str());
    (void)fprintf(out, "</span>");
    if (!d.problem.empty()) {
        (void)fprintf(out, "<br><span class=\"problem\">");
        write_html_text(out, d.problem.c_str());
        (void)fprintf(out, "</span>");
    }
    (void)fprintf(out, "</td><td class=\"number\">");
    write_report_duration(out, d.length_ms);
    (void)fprintf(out, "</td><td class=\"number\">%lld</td><td>", static_cast<long long>(d.passes));
    write_identification(out, d);
    (void)fprintf(out, "</td><td>");
    write_faults(out, d);
    (void)fprintf(out, "</td><td class=\"number\">");
    write_value(out, d, LIVE_REVS, d.highest_revs);
    (void)fprintf(out, "</td><td class=\"number\">");
    write_value(out, d, LIVE_WATER_TEMP, d.highest_water_temp);
    (void)fprintf(out, "</td></tr>\n");
}

}  // namespace

// Leaves log_name, page_name and problem as they are; those are the caller's to fill. For a log
// without rows the time and length are 0.
void index_drive_from_report(index_drive *drive)
{
    drive->read = true;
    drive->utc_ms = report.rows > 0 ? utc_ms_of(report.first) : 0;
    snprintf(drive->start, sizeof drive->start, "%s", report.first_time);
    drive->length_ms = report.rows > 0 ? report.last_ms - report.first_ms : 0;
    drive->passes = report.rows;
    memcpy(drive->ecu_id, report.ecu_id, sizeof drive->ecu_id);
    drive->source = report.source;
    drive->error_memory_reads = report.error_memory_reads;
    drive->fault_count = report_fault_count;
    // Emptied first, so a drive filled a second time does not keep its old lines.
    drive->fault_lines.clear();
    char line[LINE_BUFFER_SIZE];
    // fault_count above keeps the full number while only the first INDEX_FAULTS_NAMED get a line,
    // in the order first seen; write_faults reports the difference.
    for (size_t i = 0; i < report_fault_count && i < INDEX_FAULTS_NAMED; ++i) {
        const fault_seen &f = report_faults[i];
        const error_record record{f.code, f.status, 0, 0, f.highest_count};
        format_fault_line(line, record);
        size_t length = strlen(line);
        // Trailing blanks must go before the test for an empty text, or a line of blanks would
        // pass as a description.
        while (length > 0 && line[length - 1] == ' ')
            line[--length] = '\0';
        // The count the screen puts first is the record's, not the drive's.
        const char *text = line;
        // Turns "(3) Some fault" into "Some fault". Without a closing bracket followed by a blank
        // the line stays whole.
        if (text[0] == '(') {
            const char *close = strchr(text, ')');
            if (close != nullptr && close[1] == ' ')
                text = close + 2;
        }
        // After the trim text can be empty only if the whole line is, so it still points at the
        // start of line, where the substitute is written. Code 18 gives "code 18 (0x12)" and its
        // status.
        if (text[0] == '\0')
            snprintf(line, sizeof line, "code %d (0x%02X), status 0x%02X", f.code, f.code, f.status);
        drive->fault_lines.emplace_back(text[0] == '\0' ? line : text);
    }
    // Tells a real highest value of 0 from one that was never set.
    drive->have_values = report.sound_rows > 0;
    drive->highest_revs = report.high[LIVE_REVS];
    drive->highest_water_temp = report.high[LIVE_WATER_TEMP];
}

// Puts drives with passes first, the latest start at the top. Equal starts, and logs without a
// drive, go by log name; entries equal in that too keep their given order.
void index_sort(std::vector<index_drive> &drives)
{
    std::stable_sort(drives.begin(), drives.end(), [](const index_drive &a, const index_drive &b) {
        // The same test splits the drives in write_index_page; the two must agree.
        const bool a_dated = a.read && a.passes > 0;
        const bool b_dated = b.read && b.passes > 0;
        if (a_dated != b_dated)
            return a_dated;
        if (a_dated && a.utc_ms != b.utc_ms)
            return a.utc_ms > b.utc_ms;
        return a.log_name < b.log_name;
    });
}

bool write_index_page(FILE *out, const char *folder_name, const std::vector<index_drive> &drives, const char *version)
{
    (void)fprintf(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    write_html_text(out, folder_name);
    (void)fprintf(out, " &#8212; Corvane drives</title>\n<style>%s</style>\n</head>\n<body>\n<h1>Drives in ", STYLE);
    write_html_text(out, folder_name);
    (void)fprintf(out, "</h1>\n");
    // These point into drives, which does not change during the call, so no entry is copied.
    std::vector<const index_drive *> dated;
    std::vector<const index_drive *> others;
    // Each group keeps the order of the vector passed in.
    for (const index_drive &d : drives)
        (d.read && d.passes > 0 ? dated : others).push_back(&d);
    if (drives.empty())
        (void)fprintf(out, "<p>The folder holds no logs (files ending in .csv).</p>\n");
    if (!dated.empty()) {
        (void)fprintf(out, "<p>%zu drive%s, the newest first; each start leads to the drive&#8217;s own page.</p>\n",
                      dated.size(), dated.size() == 1 ? "" : "s");
        (void)fprintf(out, "<div class=\"wide\"><table id=\"drives\">\n<tr><th>Start</th><th>Length</th>"
                           "<th>Passes</th><th>ECU identification</th><th>Faults seen</th>"
                           "<th>Highest revs (rpm)</th><th>Highest water temperature (&#176;C)</th></tr>\n");
        for (const index_drive *d : dated)
            write_drive_row(out, *d);
        (void)fprintf(out, "</table></div>\n");
    }
    if (!others.empty()) {
        (void)fprintf(out, "<h2>Logs without a drive</h2>\n<ul id=\"others\">\n");
        for (const index_drive *d : others) {
            (void)fprintf(out, "<li>");
            if (!d->page_name.empty()) {
                (void)fprintf(out, "<a href=\"");
                write_link_target(out, d->page_name);
                (void)fprintf(out, "\">");
                write_html_text(out, d->log_name.c_str());
                (void)fprintf(out, "</a>");
            } else {
                write_html_text(out, d->log_name.c_str());
            }
            (void)fprintf(out, ": ");
            // An empty problem is taken to mean that the log was read but had no rows.
            write_html_text(out, d->problem.empty() ? "the log holds no passes" : d->problem.c_str());
            (void)fprintf(out, "</li>\n");
        }
        (void)fprintf(out, "</ul>\n");
    }
    (void)fprintf(out, "<p class=\"note\">Made by corvane-report ");
    write_html_text(out, version);
    (void)fprintf(out, ".</p>\n</body>\n</html>\n");
    // Results of the single writes are ignored because the stream's error flag stays set once one
    // fails. Buffered text may still be unwritten here, so the caller also has to check the flush
    // or close.
    return ferror(out) == 0;
}
