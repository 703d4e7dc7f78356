// The report page: one self-contained HTML file (inline CSS, SVG and one
// small script for the readout under the pointer; nothing fetched) drawn
// from what report_data gathered: the summary, a key, a graph per live
// value over the screen's colour bands, and the fault records over the
// drive with their status bits in words.
#pragma once

#include <cstdint>
#include <cstdio>

// A graph's layout in SVG units; the plot is the part the values span.
constexpr double GRAPH_WIDTH = 1000;
// Room under the time axis for its numbers and caption at a phone's size.
constexpr double GRAPH_HEIGHT = 284;
constexpr double PLOT_LEFT = 72;
constexpr double PLOT_RIGHT = 984;
constexpr double PLOT_TOP = 14;
constexpr double PLOT_BOTTOM = 206;

// A value axis: from low to high in steps of step, each label with this
// many decimals.
struct report_axis {
    double low;
    double high;
    double step;
    int decimals;
};

// A round axis around low..high with about `ticks` steps.
report_axis report_nice_axis(double low, double high, int ticks);

// Writes the page for the rows report_data holds. log_name names the log
// in the title, warning (empty for none) is shown under the summary,
// version in the footer. False when a write failed.
bool write_report_page(FILE *out, const char *log_name, const char *warning, const char *version);

// text with &, <, >, " and ' as HTML references and control bytes as '?'.
void write_html_text(FILE *out, const char *text);

// A length of time as the summary says it: "42.0 s", "3 min 05 s",
// "1 h 02 min 07 s".
void write_report_duration(FILE *out, int64_t ms);

// "2026-12-21 14:03:07 (UTC+01:00)" from a time column as written.
void write_report_clock_time(FILE *out, const char *time_text);
