/*
 * Turns the gathered log data into one self-contained HTML page. The report record, the time,
 * value and alarm buckets and the fault list are shared globals that must be filled before
 * write_report_page runs; the code here only reads them. The page goes out top to bottom: summary,
 * key, peaks, an SVG graph for each live value, faults, then the readout data and its script. The
 * graphs share plot_x and plot_y, and the script repeats that mapping in the browser from the same
 * plot bounds. Write results are ignored as they happen, and ferror on the stream tells at the end
 * whether one failed.
 */
#include "report/report_page.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "platform/screen.h"
#include "report/report_data.h"

namespace {

// Each graph's heading: the screen's name for the value, and its unit.
// The unit again as a script string for the readout.
struct graph_title {
    // Printed without escaping into the heading, the aria-label attribute and a single-quoted
    // script string, so it must hold no quotes, ampersands or angle brackets.
    const char *name;
    const char *unit;
    // The readout sets its text with textContent, which does not decode HTML entities, so the
    // degree and cube signs are script escapes here. The backslash is doubled in C++ so that one
    // backslash reaches the page.
    const char *script_unit;
};

// Indexed by live value id. The assert below checks the number of rows but not their order, so a
// row in the wrong place would compile and put a wrong heading over a graph, in the peaks table
// and in the readout.
const graph_title GRAPH_TITLES[] = {
    {"Revs", "rpm", "rpm"},
    {"Water temperature", "&#176;C", "\\u00b0C"},
    {"Air temperature", "&#176;C", "\\u00b0C"},
    {"Throttle", "degrees", "degrees"},
    {"Mass air flow", "m&#179;/h", "m\\u00b3/h"},
    {"Ignition advance", "degrees", "degrees"},
    {"Injector time", "ms", "ms"},
    {"Battery", "V", "V"},
    {"Speed", "kph", "kph"},
    {"Lambda", "V", "V"},
    {"Lambda integrator", "%", "%"},
};
static_assert(sizeof GRAPH_TITLES / sizeof GRAPH_TITLES[0] == LIVE_VALUES, "a title for every live value");

// Samples of a value's colour up its axis; each change is then found
// exactly by halving.
constexpr int BAND_SAMPLES = 512;
// A cap on the search in write_bands. It normally ends sooner, when no double is left between the
// two ends; the cap matters near zero, where doubles go on getting finer for many more halvings.
constexpr int BAND_HALVINGS = 60;
// Both tick counts are targets for report_nice_axis, which may return up to two steps more. On the
// clock axis TIME_TICKS is a true upper limit on the steps in the drive.
constexpr int VALUE_TICKS = 4;
constexpr int TIME_TICKS = 8;

// Goes out as the argument of a %s, not as a format, so its percent signs stay single. The class
// names must match those the writers below print. The phone rules hide the header row and label
// the cells by column number, so moving a column in write_faults or write_peaks means changing the
// nth-child rules as well; the fourth fault column has no label.
const char STYLE[] =
    "body{font-family:sans-serif;margin:1.5em auto;max-width:70em;padding:0 1em;color:#1b1b1b;background:#fff}"
    "h1{font-size:1.4em;overflow-wrap:anywhere}h2{font-size:1.1em;margin:1.4em 0 .3em}"
    "table{border-collapse:collapse}td,th{padding:.2em .8em;text-align:left;vertical-align:top}"
    "table.faults td,table.faults th{border-bottom:1px solid #ccc}"
    ".summary th{font-weight:normal;color:#555}"
    ".warning{color:#a00000}.note{color:#555;font-size:.9em}"
    "svg.graph{width:100%;height:auto;display:block}"
    "svg text{font-size:12px;fill:#333}"
    ".band.red{fill:#f6cccc}.band.yellow{fill:#f8efb6}.band.green{fill:#d8efd8}.band.other{fill:#e8e8e8}"
    ".grid{stroke:#000;stroke-opacity:.12}.frame{fill:none;stroke:#888}"
    ".line{fill:none;stroke:#1a3f8f;stroke-width:1.4;stroke-linejoin:round}"
    "circle.line{fill:#1a3f8f;stroke:none}"
    ".clear{stroke:#6a1b9a;stroke-dasharray:4 3}.clear-mark{fill:#6a1b9a}"
    ".alarm{stroke:#c62828;stroke-dasharray:2 2}.alarm-mark{fill:#c62828}"
    "table.peaks td,table.peaks th{border-bottom:1px solid #ccc}table.peaks td.number{text-align:right}"
    ".key{list-style:none;padding:0}.key li{margin:.3em 0;display:flex;align-items:center}.key .swatch{flex:none}"
    ".swatch{display:inline-block;width:2.4em;height:1em;vertical-align:middle;margin-right:.6em;"
    "border:1px solid #bbb}.swatch.red{background:#f6cccc}.swatch.yellow{background:#f8efb6}"
    ".swatch.green{background:#d8efd8}svg.swatch{border:none;overflow:visible}"
    ".bits{margin:0;padding-left:1.1em;font-size:.9em}.bits .chosen{font-weight:bold}"
    ".cursor line{stroke:#000;stroke-width:1}"
    ".cursor text{font-weight:bold;paint-order:stroke;stroke:#fff;stroke-width:4px;stroke-linejoin:round}"
    ".readout{position:fixed;left:0;right:0;bottom:0;background:#fff;border-top:1px solid #888;"
    "padding:.4em 1em;font-size:.9em;box-shadow:0 -2px 6px rgba(0,0,0,.15)}"
    ".readout div{font-weight:bold}.readout span{display:inline-block;margin-right:1.2em;white-space:nowrap}"
    "body.reading{padding-bottom:7em}"
    ".mark{display:inline-block;background:#6a1b9a;color:#fff;padding:.25em .8em;border-radius:.3em;"
    "font-weight:bold;margin:0 0 .6em}.wide{overflow-x:auto}"
    "table.faults td:first-child{white-space:nowrap}"
    // On a phone each fault is a block of labelled lines.
    "@media (max-width:40em){table.faults,table.faults tbody,table.faults tr,table.faults td{display:block}"
    "table.faults tr:first-child{display:none}table.faults tr{border-bottom:1px solid #ccc;padding:.4em 0}"
    "table.faults td,table.faults td:first-child{border:none;padding:.1em 0;white-space:normal}"
    "table.faults td::before{color:#555}"
    "table.faults td:nth-child(1)::before{content:'Code '}table.faults td:nth-child(2)::before{content:'Status '}"
    "table.faults td:nth-child(3)::before{content:'On the screen: '}"
    "table.faults td:nth-child(5)::before{content:'First seen '}"
    "table.faults td:nth-child(6)::before{content:'Last seen '}"
    "table.faults td:nth-child(7)::before{content:'Highest count '}"
    "table.peaks,table.peaks tbody,table.peaks tr,table.peaks td{display:block}"
    "table.peaks tr:first-child{display:none}table.peaks tr{border-bottom:1px solid #ccc;padding:.4em 0}"
    "table.peaks td,table.peaks td.number{border:none;padding:.1em 0;text-align:left}"
    "table.peaks td:first-child{font-weight:bold}table.peaks td::before{color:#555}"
    "table.peaks td:nth-child(2)::before{content:'Lowest '}table.peaks td:nth-child(3)::before{content:'at '}"
    "table.peaks td:nth-child(4)::before{content:'Highest '}table.peaks td:nth-child(5)::before{content:'at '}"
    "table.peaks td:nth-child(6)::before{content:'Mean '}"
    "table.peaks tr:not(:first-child){display:grid;grid-template-columns:auto 1fr;column-gap:.6em}"
    "table.peaks td:first-child,table.peaks td:nth-child(6){grid-column:1/3}"
    // A graph is drawn at a third of its size there: its numbers and units
    // three times as large, the values' numbers inside the plot over a
    // white edge, every other number of each axis shown.
    "svg.graph text{font-size:32px}"
    "svg.graph text.value,svg.graph text.unit{paint-order:stroke;stroke:#fff;stroke-width:8px;stroke-linejoin:round}"
    "svg.graph text.value{text-anchor:start;transform:translate(12px,-9px)}"
    "svg.graph text.value.top{transform:translate(12px,16px)}"
    "svg.graph text.unit{transform:translate(30px,110px) rotate(-90deg)}"
    "svg.graph text.tick{transform:translateY(16px)}svg.graph text[data-odd]{display:none}"
    "svg.graph text.caption{transform:translateY(32px)}}";

// The readout under the pointer: each graph gets a cursor line with its
// value, and the panel at the foot of the window the time and every value,
// from the buckets written before it. Nothing is fetched.
const char READOUT_SCRIPT[] = R"JS((function () {
  var d = corvane_readings, n = d.t.length / 4, panel = document.getElementById('readout');
  var graphs = document.querySelectorAll('svg.graph'), marks = [], i;
  if (!n || !panel) return;
  function two(x) { return (x > 9 ? '' : '0') + x; }
  function clock(ms) {
    var t = Math.round((d.start + ms) / 100), s = Math.floor(t / 10);
    return two(Math.floor(s / 3600) % 24) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60) + '.' + t % 10;
  }
  function secs(ms) { return (ms / 1000).toFixed(1); }
  function span(a, b, f) { return a === b ? f(a) : f(a) + ' to ' + f(b); }
  function at(k, j) { return d.t[4 * k + j]; }
  function find(ms) {
    var lo = 0, hi = n - 1, mid;
    while (hi > lo) {
      mid = (lo + hi + 1) >> 1;
      if (at(mid, 0) > ms) hi = mid - 1; else lo = mid;
    }
    if (ms > at(lo, 1) && n > lo + 1) {
      if (at(lo + 1, 2)) return { gap: lo };
      return { k: at(lo + 1, 0) - ms > ms - at(lo, 1) ? lo : lo + 1 };
    }
    return { k: lo };
  }
  function add(parent, tag, text) {
    var e = document.createElement(tag);
    e.textContent = text;
    parent.appendChild(e);
    return e;
  }
  function mark(g) {
    var ns = g.namespaceURI, m = document.createElementNS(ns, 'g');
    m.setAttribute('class', 'cursor');
    m.setAttribute('visibility', 'hidden');
    m.appendChild(document.createElementNS(ns, 'line'));
    m.appendChild(document.createElementNS(ns, 'text'));
    m.firstChild.setAttribute('y1', d.top);
    m.firstChild.setAttribute('y2', d.bottom);
    m.lastChild.setAttribute('y', d.top + 14);
    g.appendChild(m);
    return m;
  }
  function show(ms) {
    var f = find(ms), k = f.gap === undefined ? f.k : f.gap, gap = f.gap !== undefined, head, id, text, x, m;
    if (gap) {
      x = ms;
      head = 'No reading from ' + clock(at(k, 1)) + ' to ' + clock(at(k + 1, 0)) + ' (' + secs(at(k, 1)) +
        ' to ' + secs(at(k + 1, 0)) + ' s in): ' + d.why[at(k + 1, 2)];
    } else {
      x = (at(k, 0) + at(k, 1)) / 2;
      head = span(at(k, 0), at(k, 1), clock) + ' (' + span(at(k, 0), at(k, 1), secs) + ' s in)' +
        (at(k, 3) > 1 ? ', ' + at(k, 3) + ' passes: their lowest and highest' : '');
    }
    x = d.left + x / d.ms * (d.right - d.left);
    panel.textContent = '';
    add(panel, 'div', head).setAttribute('data-time', '');
    for (id = 0; d.names.length > id; id++) {
      text = gap ? '\u2014' : span(d.v[id][2 * k], d.v[id][2 * k + 1], function (v) {
        return v.toFixed(d.decimals[id]);
      }) + ' ' + d.units[id];
      m = add(panel, 'span', ' ' + text);
      m.setAttribute('data-column', d.columns[id]);
      m.insertBefore(document.createElement('b'), m.firstChild).textContent = d.names[id];
      if (!marks[id]) continue;
      marks[id].firstChild.setAttribute('x1', x);
      marks[id].firstChild.setAttribute('x2', x);
      marks[id].lastChild.setAttribute('x', x + (x > (d.left + d.right) / 2 ? -6 : 6));
      marks[id].lastChild.setAttribute('text-anchor', x > (d.left + d.right) / 2 ? 'end' : 'start');
      marks[id].lastChild.textContent = gap ? 'no reading' : text;
      marks[id].setAttribute('visibility', 'visible');
    }
    panel.hidden = false;
    document.body.className = 'reading';
  }
  function move(e) {
    var r = this.getBoundingClientRect(), x = (e.clientX - r.left) / r.width * d.width;
    x = Math.max(d.left, Math.min(d.right, x));
    show((x - d.left) / (d.right - d.left) * d.ms);
  }
  for (i = 0; graphs.length > i; i++) {
    marks.push(mark(graphs[i]));
    graphs[i].addEventListener('pointermove', move);
    graphs[i].addEventListener('pointerdown', move);
  }
})();
)JS";

// Maps a time in the log to the plot: the first pass falls on PLOT_LEFT and a pass the given
// seconds later on PLOT_RIGHT. The seconds must not be zero, which drive_seconds sees to.
double plot_x(int64_t ms, double seconds)
{
    double at = static_cast<double>(ms - report.first_ms) / 1000.0;
    return PLOT_LEFT + at / seconds * (PLOT_RIGHT - PLOT_LEFT);
}

// SVG counts y downwards, so the value is subtracted from the bottom edge: axis.low lands on
// PLOT_BOTTOM and axis.high on PLOT_TOP. The axis must have high above low, or this divides by
// zero.
double plot_y(double value, const report_axis &axis)
{
    return PLOT_BOTTOM - (value - axis.low) / (axis.high - axis.low) * (PLOT_BOTTOM - PLOT_TOP);
}

// The seconds the time axis spans: the drive, or one second for a drive
// of one pass.
double drive_seconds()
{
    double seconds = static_cast<double>(report.last_ms - report.first_ms) / 1000.0;
    // The span is a divisor in plot_x and write_grid, so zero must not get out of here.
    return seconds > 0 ? seconds : 1.0;
}

// The names are the ones STYLE colours under .band; a colour not listed here gets the neutral grey
// of "other" instead of an unstyled black rectangle.
const char *band_class(uint16_t colour)
{
    switch (colour) {
    case COLOUR_RED: return "red";
    case COLOUR_YELLOW: return "yellow";
    case COLOUR_GREEN: return "green";
    default: return "other";
    }
}

// The value is narrowed to float before its colour is chosen. Doubles that round to the same float
// therefore share a colour, and a change found by halving lies where the rounded value crosses the
// limit.
uint16_t colour_at(int id, double value) { return live_value_colour(id, static_cast<float>(value)); }

// The rectangle runs from the value from up to the value to. As y grows downwards, the higher
// value gives the top edge, and from must not exceed to or the height would be negative.
void write_band(FILE *out, uint16_t colour, double from, double to, const report_axis &axis)
{
    double top = plot_y(to, axis);
    double bottom = plot_y(from, axis);
    (void)fprintf(out, "<rect class=\"band %s\" x=\"%.1f\" y=\"%.3f\" width=\"%.1f\" height=\"%.3f\"/>\n",
                  band_class(colour), PLOT_LEFT, top, PLOT_RIGHT - PLOT_LEFT, bottom - top);
}

// The screen's colours for the value over the axis, bottom to top: one
// rectangle for each stretch of one colour.
void write_bands(FILE *out, int id, const report_axis &axis)
{
    double span = axis.high - axis.low;
    double from = axis.low;
    // Two marks move up the axis: from is where the current stretch began, and below is the
    // highest point so far known to have its colour. They part as samples of the same colour go
    // by, and meet again at each change.
    double below = from;
    uint16_t colour = colour_at(id, below);
    for (int i = 1; i <= BAND_SAMPLES; ++i) {
        double above = axis.low + span * i / BAND_SAMPLES;
        uint16_t next = colour_at(id, above);
        if (next == colour) {
            below = above;
            continue;
        }
        // The change lies in (below, above]: halve down to where it is.
        double low = below;
        // Throughout the halving low has the old colour and high has another one, so high ends as
        // the lowest point found past the change.
        double high = above;
        for (int h = 0; h < BAND_HALVINGS && high - low > 0; ++h) {
            double middle = low + (high - low) / 2;
            // The middle has rounded onto one of the ends, so no double lies between them and the
            // change is found as exactly as it can be.
            if (middle <= low || middle >= high)
                break;
            if (colour_at(id, middle) == colour)
                low = middle;
            else
                high = middle;
        }
        write_band(out, colour, from, high, axis);
        from = high;
        // The colour is read at the change itself, not taken from the sample, because a narrow
        // stretch may lie between the two. With green up to 6.2, yellow up to 6.4 and then red,
        // and samples at 6 and 7, the first search stops at 6.2 with yellow; sample 7 is then
        // tried again and the second search finds 6.4.
        colour = colour_at(id, high);
        below = high;
        i -= 1;  // the same sample again: another change may lie before it
    }
    // The last stretch has no change to end it, so it is drawn up to the top of the axis. A value
    // of one colour throughout gets its single rectangle here.
    write_band(out, colour, from, axis.high, axis);
}

void write_number(FILE *out, double value, int decimals)
{
    // Going through an integer keeps a tiny negative rounding error from being printed as "-0".
    // The limit of 1e15 keeps the value well inside long long; larger values, and a NaN, for which
    // the comparison is false, take the other branch.
    if (decimals == 0 && std::fabs(value) < 1e15)
        (void)fprintf(out, "%lld", static_cast<long long>(std::llround(value)));
    else
        (void)fprintf(out, "%.*f", decimals, value);
}

// The time axis: seconds from the start, or on a drive longer than
// CLOCK_AXIS_SECONDS the time of day at the first pass's offset, in round
// steps of the clock.
struct time_axis {
    // False for an axis in seconds, which begins at 0 and prints its ticks with decimals. True for
    // clock labels, which add start_of_day to each tick and leave decimals unused.
    bool clock;
    double step;          // seconds between ticks
    double first;         // seconds from the start to the first tick
    double start_of_day;  // the first pass's time of day, in seconds
    int decimals;
};

constexpr double CLOCK_AXIS_SECONDS = 300;
constexpr double DAY_SECONDS = 86400;
// In rising order, because the first step that fits is taken. Each divides a day evenly, so the
// ticks fall on the same clock times again after midnight.
const double CLOCK_STEPS[] = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, DAY_SECONDS};

// The clock as the log wrote it at the first pass, with its own offset and not turned into UTC:
// 14:03:07.250 gives 50587.25.
double start_of_day()
{
    const log_time &t = report.first;
    return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
}

time_axis make_time_axis(double seconds)
{
    // A drive of exactly 300 s still gets the axis in seconds. Only the step and decimals are
    // taken from the nice axis, since the plot ends where the drive ends and not at a round
    // number.
    if (seconds <= CLOCK_AXIS_SECONDS) {
        report_axis axis = report_nice_axis(0, seconds, TIME_TICKS);
        return time_axis{false, axis.step, 0, 0, axis.decimals};
    }
    double step = 0;
    // Takes the smallest step that cuts the drive into at most eight. A drive of 1200 s would need
    // 20 steps of 60 s or 10 of 120 s, and so gets 4 of 300 s. If none fits, step is left at a
    // whole day.
    for (double s : CLOCK_STEPS) {
        step = s;
        if (seconds / s <= TIME_TICKS)
            break;
    }
    // Reached by drives of more than eight days: the step grows to whole days. Twenty days divided
    // by eight is 2.5, which gives a tick every three days.
    if (seconds / step > TIME_TICKS)
        step = std::ceil(seconds / TIME_TICKS / DAY_SECONDS) * DAY_SECONDS;
    double day = start_of_day();
    // The distance from the start to the first round clock time at or after it. From 14:03:07,
    // which is 50587 s, with a step of 300 s, the next multiple is 50700, so the first tick comes
    // 113 s in and reads 14:05. The small allowance keeps a start that is already on a round time
    // from being pushed a whole step on by rounding.
    double first = std::ceil(day / step - 1e-9) * step - day;
    return time_axis{true, step, first, day, 0};
}

// "+01:00" of the time column, or nothing for a time in UTC ("Z").
const char *offset_text(const char *time_text) { return time_text[23] == 'Z' ? "" : time_text + 23; }

// "14:05" for a tick on the clock axis.
void write_clock_tick(FILE *out, const time_axis &time, double at)
{
    constexpr long long DAY_MINUTES = 1440;
    // The clock steps are whole minutes, so rounding to the nearest minute removes only floating
    // point error; cutting off could show 14:04 for 14:05. The remainder wraps past midnight:
    // minute 1445 is printed as 00:05.
    long long minutes = std::llround((time.start_of_day + at) / 60) % DAY_MINUTES;
    (void)fprintf(out, "%02lld:%02lld", minutes / 60, minutes % 60);
}

void write_grid(FILE *out, const report_axis &values, const time_axis &time, double seconds)
{
    for (int i = 0;; ++i) {
        double value = values.low + values.step * i;
        // Each line is worked out from its number instead of being added up, so errors do not
        // build up, and a thousandth of a step is allowed so that the line on the top edge is not
        // lost to rounding.
        if (value > values.high + values.step / 1000)
            break;
        double y = plot_y(value, values);
        (void)fprintf(out, "<line class=\"grid\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\"/>", PLOT_LEFT, y,
                      PLOT_RIGHT, y);
        // True for the highest line, the one whose successor would be past the axis. On a phone
        // the numbers are moved inside the plot above their lines, but this one goes below its
        // line, as there is no room over it. The data-odd mark on every second number lets the
        // same style hide it.
        const bool top = value + values.step > values.high + values.step / 1000;
        (void)fprintf(out, "<text x=\"%.1f\" y=\"%.2f\" text-anchor=\"end\" class=\"value%s\"%s>", PLOT_LEFT - 6, y + 4,
                      top ? " top" : "", i % 2 == 1 ? " data-odd=\"\"" : "");
        write_number(out, value, values.decimals);
        (void)fprintf(out, "</text>\n");
    }
    for (int i = 0;; ++i) {
        // The tick is already in seconds from the start, so x is worked out here with the formula
        // of plot_x, which takes a time in the log instead. On a clock axis the first tick usually
        // stands some way in from the left edge.
        double at = time.first + time.step * i;
        if (at > seconds + time.step / 1000)
            break;
        double x = PLOT_LEFT + at / seconds * (PLOT_RIGHT - PLOT_LEFT);
        (void)fprintf(out, "<line class=\"grid\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>", x, PLOT_TOP, x,
                      PLOT_BOTTOM);
        (void)fprintf(out, "<text class=\"tick\"%s x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">",
                      i % 2 == 1 ? " data-odd=\"\"" : "", x, PLOT_BOTTOM + 16);
        if (time.clock)
            write_clock_tick(out, time, at);
        else
            write_number(out, at, time.decimals);
        (void)fprintf(out, "</text>\n");
    }
    (void)fprintf(out, "<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", PLOT_LEFT,
                  PLOT_TOP, PLOT_RIGHT - PLOT_LEFT, PLOT_BOTTOM - PLOT_TOP);
    (void)fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" class=\"caption\">",
                  (PLOT_LEFT + PLOT_RIGHT) / 2, PLOT_BOTTOM + 36);
    // The offset of the first pass labels the whole axis, giving "UTC+01:00" or plain "UTC",
    // because every tick is counted on from that pass's clock.
    if (time.clock) {
        (void)fprintf(out, "time of day (UTC");
        write_html_text(out, offset_text(report.first_time));
        (void)fprintf(out, ")</text>\n");
    } else {
        (void)fprintf(out, "time (s)</text>\n");
    }
}

// "14:03:07" for a time in the log: the first pass's clock and the
// milliseconds since.
void write_clock_at(FILE *out, int64_t ms)
{
    // The part of a second is dropped, not rounded, so 14:03:07.900 reads 14:03:07, the same
    // seconds the log's own time column holds.
    long long seconds =
        static_cast<long long>(std::floor(start_of_day() + static_cast<double>(ms - report.first_ms) / 1000));
    // A drive that runs past midnight starts again at 00:00:00.
    seconds %= static_cast<long long>(DAY_SECONDS);
    (void)fprintf(out, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Each clear request: a dashed line across the plot and a mark on the time
// axis.
void write_clears(FILE *out, double seconds)
{
    for (int k = 0; k < report_buckets; ++k) {
        const time_bucket &b = report_times[k];
        // A mark stands for a bucket, not for a single request: requests that fall in one bucket
        // share the line at clear_ms, and the title counts the rest. Three clears read as one time
        // "and 2 more close by".
        if (b.clears == 0)
            continue;
        // The line and the mark's tip share this x. The path starts on the bottom edge and goes
        // down 9 units, so the triangle hangs under the axis and points up at the moment.
        double x = plot_x(b.clear_ms, seconds);
        (void)fprintf(out, "<g><title>clear request (d) at ");
        write_clock_at(out, b.clear_ms);
        (void)fprintf(out, ", %.1f s in", static_cast<double>(b.clear_ms - report.first_ms) / 1000.0);
        if (b.clears > 1)
            (void)fprintf(out, " and %lld more close by", static_cast<long long>(b.clears - 1));
        (void)fprintf(out,
                      "</title><line class=\"clear\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>"
                      "<path class=\"clear-mark\" d=\"M%.2f %.1fl-5 9h10z\"/></g>\n",
                      x, PLOT_TOP, x, PLOT_BOTTOM, x, PLOT_BOTTOM);
    }
}

// Each crossing of an alarm's limit: a dotted line across the plot and a
// mark on its top edge, the alarm and its time in the mark's title.
void write_crossings(FILE *out, int id, double seconds)
{
    for (int k = 0; k < report_buckets; ++k) {
        // The alarms are kept for each value, so a crossing is marked on the graph of its own
        // value, while a clear request is marked on every graph.
        const alarm_bucket &b = report_alarms[id][k];
        if (b.crossings == 0)
            continue;
        double x = plot_x(b.first_ms, seconds);
        (void)fprintf(out, "<g><title>");
        // The alarm's text is escaped because a character such as < in it would otherwise be read
        // as markup inside the SVG.
        write_html_text(out, b.first);
        (void)fprintf(out, " crossed at ");
        write_clock_at(out, b.first_ms);
        (void)fprintf(out, ", %.1f s in", static_cast<double>(b.first_ms - report.first_ms) / 1000.0);
        if (b.crossings > 1)
            (void)fprintf(out, ", and %lld more close by", static_cast<long long>(b.crossings - 1));
        (void)fprintf(out,
                      "</title><line class=\"alarm\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>"
                      "<path class=\"alarm-mark\" d=\"M%.2f %.1fl-5 -9h10z\"/></g>\n",
                      x, PLOT_TOP, x, PLOT_BOTTOM, x, PLOT_TOP);
    }
}

// Why the line breaks before a bucket: BREAK_FAILED for a failed pass
// since the sound one before, BREAK_SILENT for a silence; 0: it goes on.
constexpr int BREAK_FAILED = 1;
// The two reasons are separate bits, so both together make 3. The readout script uses the number
// as an index into its four "why" texts, so the values and the order of those texts in
// write_readings must change together.
constexpr int BREAK_SILENT = 2;

int break_before(const time_bucket &b, int64_t silent_ms)
{
    // A step exactly as long as silent_ms does not break the line; it has to be longer.
    return (b.break_before ? BREAK_FAILED : 0) | (b.longest_step > silent_ms ? BREAK_SILENT : 0);
}

// The value's line: each bucket's lowest and highest in the order they
// came, broken before a bucket that follows a failed pass or a silence.
void write_line(FILE *out, int id, const report_axis &axis, double seconds, int64_t silent_ms)
{
    // A run is a stretch of line without a break. Its first point is held in first_x and first_y
    // and not written at once, because a polyline of one point draws nothing: only at the next
    // point, or at the end of the run, is it known which element is needed.
    bool open = false;
    int points = 0;
    double first_x = 0;
    double first_y = 0;
    // Ends a run: one point becomes a small circle, while two or more have an open points
    // attribute that must be closed here. Without an open run it writes nothing.
    auto close_run = [&]() {
        if (open && points == 1)
            (void)fprintf(out, "<circle class=\"line\" cx=\"%.2f\" cy=\"%.2f\" r=\"1.6\"/>\n", first_x, first_y);
        else if (open)
            (void)fprintf(out, "\"/>\n");
        open = false;
        points = 0;
    };
    // The first call of a run only stores the point. The second opens the polyline with the stored
    // point and then adds its own, and later calls just add theirs.
    auto point = [&](int64_t ms, double value) {
        double x = plot_x(ms, seconds);
        double y = plot_y(value, axis);
        if (points == 1)
            (void)fprintf(out, "<polyline class=\"line\" points=\"%.2f,%.2f", first_x, first_y);
        if (points == 0) {
            first_x = x;
            first_y = y;
        } else {
            (void)fprintf(out, " %.2f,%.2f", x, y);
        }
        points += 1;
    };
    for (int k = 0; k < report_buckets; ++k) {
        const time_bucket &b = report_times[k];
        // A bucket without a sound pass adds nothing and does not break the line by itself; the
        // line goes straight on to the next filled bucket unless that one carries a reason to
        // break.
        if (b.rows == 0)
            continue;
        if (open && break_before(b, silent_ms) != 0)
            close_run();
        open = true;
        const value_bucket &v = report_values[id][k];
        // One pass, or several with the same value, gives a single point, so a lone pass between
        // two breaks comes out as a circle.
        if (v.low == v.high) {
            point(v.low_ms, v.low);
        } else if (v.low_ms <= v.high_ms) {
            point(v.low_ms, v.low);
            point(v.high_ms, v.high);
        } else {
            // The highest came first here. Writing the points in the order of time keeps the line
            // from running backwards within the bucket.
            point(v.high_ms, v.high);
            point(v.low_ms, v.low);
        }
    }
    // The last run has no break after it. Without this call its points attribute would stay open
    // and swallow the markup that follows.
    close_run();
}

void write_graph(FILE *out, int id, int64_t silent_ms)
{
    double seconds = drive_seconds();
    // Without a sound pass there is no lowest or highest to go by, so an empty axis from 0 to 1 is
    // drawn and the graph still shows its grid and marks.
    report_axis values = report.sound_rows > 0 ? report_nice_axis(report.low[id], report.high[id], VALUE_TICKS)
                                               : report_nice_axis(0, 1, VALUE_TICKS);
    time_axis time = make_time_axis(seconds);
    const graph_title &title = GRAPH_TITLES[id];
    (void)fprintf(out, "<section>\n<h2 id=\"%s\">%s (%s)</h2>\n", log_field_names[LOG_FIRST_VALUE + id], title.name,
                  title.unit);
    (void)fprintf(out,
                  "<svg class=\"graph\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" "
                  "aria-label=\"%s over the drive\" data-value-low=\"%.17g\" data-value-high=\"%.17g\" "
                  "data-seconds=\"%.17g\">\n",
                  GRAPH_WIDTH, GRAPH_HEIGHT, title.name, values.low, values.high, seconds);
    // SVG paints in the order of the elements, so the bands must come first and the value's line
    // last; in any other order the filled bands would cover the grid, the marks or the line.
    write_bands(out, id, values);
    write_grid(out, values, time, seconds);
    (void)fprintf(
        out, "<text transform=\"translate(16 %.1f) rotate(-90)\" text-anchor=\"middle\" class=\"unit\">%s</text>\n",
        (PLOT_TOP + PLOT_BOTTOM) / 2, title.unit);
    write_clears(out, seconds);
    write_crossings(out, id, seconds);
    write_line(out, id, values, seconds, silent_ms);
    (void)fprintf(out, "</svg>\n</section>\n");
}

}  // namespace

// Under a minute the time has tenths; from there on the part of a second is dropped. 3725900 ms is
// 3725 s and reads "1 h 02 min 05 s".
void write_report_duration(FILE *out, int64_t ms)
{
    if (ms < 60000) {
        (void)fprintf(out, "%.1f s", static_cast<double>(ms) / 1000.0);
        return;
    }
    int64_t s = ms / 1000;
    if (s >= 3600)
        (void)fprintf(out, "%lld h %02lld min %02lld s", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        (void)fprintf(out, "%lld min %02lld s", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

void write_report_clock_time(FILE *out, const char *time_text)
{
    char date[11];
    char clock[9];
    // The time text is cut by position: the date in characters 0 to 9, the clock in 11 to 18, and
    // the offset from 23 on, after the milliseconds. The text must therefore be a complete time
    // from the log; an empty one would be read past its end.
    memcpy(date, time_text, 10);
    date[10] = '\0';
    memcpy(clock, time_text + 11, 8);
    clock[8] = '\0';
    (void)fprintf(out, "%s ", date);
    write_html_text(out, clock);
    (void)fprintf(out, " (UTC");
    write_html_text(out, offset_text(time_text));
    (void)fprintf(out, ")");
}

namespace {

// "14:03:07, 125.4 s in" from the time column and the ms.
void write_seen(FILE *out, const char *time_text, int64_t ms)
{
    char clock[9];
    // This clock is copied from the pass's own time text, while write_clock_at counts on from the
    // first pass, so a change of offset within the log shows here and not there.
    memcpy(clock, time_text + 11, 8);
    clock[8] = '\0';
    write_html_text(out, clock);
    (void)fprintf(out, ", %.1f s in", static_cast<double>(ms - report.first_ms) / 1000.0);
}

// A drive that did not come from a car says so before anything else.
void write_source_mark(FILE *out)
{
    // A serial port and a log that names no source get no mark: neither says for sure that there
    // was no car. The Source row in the summary tells those two apart.
    if (report.source == LOG_SOURCE_SIMULATOR)
        (void)fprintf(out, "<p class=\"mark\" id=\"source-mark\">Simulated ECU: the console&#8217;s built-in "
                           "simulator, not a car</p>\n");
    else if (report.source == LOG_SOURCE_REPLAY)
        (void)fprintf(out, "<p class=\"mark\" id=\"source-mark\">Replay: a simulated ECU playing a recorded "
                           "drive back, not a car</p>\n");
}

void write_source(FILE *out)
{
    switch (report.source) {
    case LOG_SOURCE_PORT: (void)fprintf(out, "a serial port: an ECU, or a simulator on a pseudo-terminal"); break;
    case LOG_SOURCE_SIMULATOR: (void)fprintf(out, "the console&#8217;s built-in simulated ECU"); break;
    case LOG_SOURCE_REPLAY: (void)fprintf(out, "a replay: a simulated ECU playing a recorded drive back"); break;
    case LOG_SOURCE_NOT_SAID: (void)fprintf(out, "not in the log"); break;
    }
}

// The three texts the console shows, or what stood in for them.
void write_identification(FILE *out)
{
    bool any = false;
    for (const char *text : report.ecu_id)
        any = any || text[0] != '\0';
    // With all the texts empty the log carries no identification. With only some of them empty,
    // those are named below as not having come whole, so the two cases read differently on the
    // page.
    if (!any) {
        (void)fprintf(out, "not in the log");
        return;
    }
    for (size_t i = 0; i < LOG_ECU_TEXTS; ++i) {
        (void)fprintf(out, "%s", i > 0 ? " &#183; " : "");
        if (report.ecu_id[i][0] == '\0')
            (void)fprintf(out, "<i>did not come whole</i>");
        else
            write_html_text(out, report.ecu_id[i]);
    }
}

void write_summary(FILE *out, const char *warning)
{
    write_source_mark(out);
    (void)fprintf(out, "<table class=\"summary\">\n<tr><th>ECU identification</th><td id=\"ecu-id\">");
    write_identification(out);
    (void)fprintf(out, "</td></tr>\n<tr><th>Source</th><td id=\"source\">");
    write_source(out);
    (void)fprintf(out, "</td></tr>\n<tr><th>Start</th><td>");
    write_report_clock_time(out, report.first_time);
    (void)fprintf(out, "</td></tr>\n<tr><th>End</th><td>");
    write_report_clock_time(out, report.last_time);
    (void)fprintf(out, "</td></tr>\n<tr><th>Duration</th><td>");
    write_report_duration(out, report.last_ms - report.first_ms);
    (void)fprintf(out, "</td></tr>\n<tr><th>Passes</th><td>%lld</td></tr>\n<tr><th>Passes per second</th><td>",
                  static_cast<long long>(report.rows));
    // The rate counts the steps between passes, one fewer than the passes: 101 passes over 10000
    // ms make 10.00 a second. One pass, or several within the same millisecond, would divide by
    // zero and get a dash.
    if (report.rows > 1 && report.last_ms > report.first_ms)
        (void)fprintf(out, "%.2f",
                      static_cast<double>(report.rows - 1) * 1000.0 /
                          static_cast<double>(report.last_ms - report.first_ms));
    else
        (void)fprintf(out, "&#8212;");
    (void)fprintf(out,
                  "</td></tr>\n<tr><th>Failed requests</th><td>%lld in %lld passes</td></tr>\n"
                  "<tr><th>Fault memory reads</th><td>%lld</td></tr>\n"
                  "<tr><th>Clear requests</th><td>%lld</td></tr>\n",
                  static_cast<long long>(report.failed_requests), static_cast<long long>(report.failed_passes),
                  static_cast<long long>(report.error_memory_reads), static_cast<long long>(report.clears));
    // A log without an alarm column gets no row, since a 0 would say that alarms were watched and
    // none was crossed.
    if (report.alarm_column)
        (void)fprintf(out, "<tr><th>Alarm crossings</th><td id=\"alarm-crossings\">%lld</td></tr>\n",
                      static_cast<long long>(report.alarm_crossings));
    (void)fprintf(out, "</table>\n");
    // An empty warning means none; the pointer itself must not be null, as its first character is
    // read here.
    if (warning[0] != '\0') {
        (void)fprintf(out, "<p class=\"warning\">");
        write_html_text(out, warning);
        (void)fprintf(out, "</p>\n");
    }
}

// The key to what the graphs draw, each with a swatch drawn as the graphs
// draw it.
void write_key(FILE *out, int64_t silent_ms)
{
    // A log of one pass has no step between passes to measure by.
    char silent_rule[96];
    // The words below put the silence rule in figures, while silent_ms itself comes from
    // report_silent_step. The factor of five is written out in the text, so a change to that rule
    // needs a change here too.
    const int64_t median = report_median_step();
    if (median > 0)
        snprintf(silent_rule, sizeof silent_rule, "five times the usual %lld ms between passes, and at least %.0f s",
                 static_cast<long long>(median), static_cast<double>(REPORT_SILENT_MIN_MS) / 1000.0);
    else
        snprintf(silent_rule, sizeof silent_rule, "at least %.0f s, with no usual step between passes to go by",
                 static_cast<double>(REPORT_SILENT_MIN_MS) / 1000.0);
    (void)fprintf(out, "<section>\n<h2 id=\"key\">Key to the graphs</h2>\n<ul class=\"key\">\n");
    // The first text of each pair serves both as the swatch's class in STYLE and as the word the
    // reader sees.
    const char *const bands[][2] = {
        {"green", "; a value the screen always draws green has one band"},
        {"yellow", ": next to a red end (revs, temperatures, battery)"},
        {"red", ": beyond the limits"},
    };
    for (const auto &band : bands)
        (void)fprintf(out, "<li><span class=\"swatch %s\"></span>%s on the screen%s</li>\n", band[0], band[0], band[1]);
    (void)fprintf(out,
                  "<li><svg class=\"swatch\" viewBox=\"0 0 36 14\"><polyline class=\"line\" "
                  "points=\"1,11 9,9 13,2 17,10 35,6\"/></svg>the value as the screen showed it; where a pixel "
                  "holds many passes, their lowest and highest, so one pass&#8217;s spike still shows</li>\n"
                  "<li><svg class=\"swatch\" viewBox=\"0 0 36 14\"><polyline class=\"line\" points=\"1,9 12,7\"/>"
                  "<polyline class=\"line\" points=\"24,8 35,6\"/></svg>a break: a pass with a failed request, "
                  "or more than %.1f s between two passes (the ECU silent: %s)</li>\n"
                  "<li><svg class=\"swatch\" viewBox=\"0 0 36 20\"><line class=\"clear\" x1=\"18\" y1=\"0\" "
                  "x2=\"18\" y2=\"13\"/><path class=\"clear-mark\" d=\"M18 11l-5 9h10z\"/></svg>a clear request "
                  "(d) to the ECU</li>\n%s"
                  "</ul>\n<p class=\"note\">Point at a graph, or touch it, to read the time and every value at "
                  "that moment.</p>\n</section>\n",
                  static_cast<double>(silent_ms) / 1000.0, silent_rule,
                  report.alarm_column
                      ? "<li><svg class=\"swatch\" viewBox=\"0 0 36 20\"><line class=\"alarm\" x1=\"18\" "
                        "y1=\"9\" x2=\"18\" y2=\"20\"/><path class=\"alarm-mark\" d=\"M18 9l-5 -9h10z\"/></svg>"
                        "an alarm&#8217;s limit crossed (corvane --alarm): the first pass past it</li>\n"
                      : "");
}

// A wording without its count: "Lambda sensor open circuit".
void write_wording(FILE *out, const char *wording)
{
    // The wordings are templates for a count, as in "(%d) Lambda sensor open circuit". The prefix
    // is skipped by its length without the terminator, 5 characters, and the rest is written as
    // plain text, never used as a format.
    const char COUNT[] = "(%d) ";
    if (strncmp(wording, COUNT, sizeof COUNT - 1) == 0)
        wording += sizeof COUNT - 1;
    write_html_text(out, wording);
}

// "0x05" as "0x01 and 0x04".
void write_bit_list(FILE *out, unsigned bits)
{
    int left = 0;
    // Taking b & (b - 1) clears the lowest set bit, so the loop runs once for each set bit. The
    // list loop stops at 0x80, so the caller must pass no higher bits, or they would be counted
    // and never written.
    for (unsigned b = bits; b != 0; b &= b - 1)
        ++left;
    for (unsigned bit = 1; bit < 0x100; bit <<= 1) {
        if ((bits & bit) == 0)
            continue;
        // What is left after this bit decides the separator. 0x15 has three bits: 0x01 leaves two
        // and gets a comma, 0x04 leaves one and gets "and", and 0x10 leaves none and ends the
        // list.
        --left;
        (void)fprintf(out, "0x%02X%s", bit, left > 1 ? ", " : left == 1 ? " and " : "");
    }
}

// What the console makes of a record's status byte: which bits it tests,
// in what order, and which of them chose the line.
void write_status_words(FILE *out, uint8_t code, uint8_t status)
{
    fault_wording wording{};
    if (!fault_wording_of(code, &wording)) {
        (void)fprintf(out, "The console has no wording for this code and does not read its status.");
        return;
    }
    if (wording.whatever_status != nullptr) {
        (void)fprintf(out, "The console shows this line whatever the status; it reads none of its bits.");
        return;
    }
    // The first loop goes through the bits before anything is listed, collecting all that are
    // tested and the first one that is set; the list below needs both answers from its first line
    // on.
    unsigned tested = 0;
    int chosen = -1;
    for (int i = 0; i < 3; ++i) {
        if (wording.by_bit[i] == nullptr)
            continue;
        tested |= wording.bits[i];
        // Only the first match is kept. With bits tested in the order 0x01, 0x04 and a status of
        // 0x05, the line for 0x01 is chosen and the one for 0x04 is listed as not shown.
        if (chosen < 0 && (status & wording.bits[i]) != 0)
            chosen = i;
    }
    (void)fprintf(out, "The console tests these bits in turn; the first one set chooses the line:<ul class=\"bits\">");
    for (int i = 0; i < 3; ++i) {
        if (wording.by_bit[i] == nullptr)
            continue;
        const bool set = (status & wording.bits[i]) != 0;
        (void)fprintf(out, "<li%s>0x%02X %s: ", i == chosen ? " class=\"chosen\"" : "", wording.bits[i],
                      set ? "set" : "clear");
        write_wording(out, wording.by_bit[i]);
        if (set && i != chosen)
            (void)fprintf(out, " (not shown: a bit before it is set)");
        (void)fprintf(out, "</li>");
    }
    (void)fprintf(out, "</ul>");
    if (chosen < 0)
        (void)fprintf(out, "None of them is set, so the screen shows the code and status as numbers. ");
    // The bits that are set but belong to no wording: a status of 0x25 with 0x07 tested leaves
    // 0x20. The mask drops the high bits that inverting tested turns on. Below, others & (others -
    // 1) is nonzero when more than one bit is left, which picks the plural.
    const unsigned others = status & ~tested & 0xFFu;
    if (others != 0) {
        write_bit_list(out, others);
        (void)fprintf(out, " %s set as well; the console does not read %s.", others & (others - 1) ? "are" : "is",
                      others & (others - 1) ? "them" : "it");
    }
}

void write_faults(FILE *out)
{
    (void)fprintf(out, "<section>\n<h2 id=\"faults\">Fault memory over the drive</h2>\n");
    // Asked before the fault count, because a memory that was never read also has no faults, and
    // the page must not say that none was stored.
    if (report.error_memory_reads == 0) {
        (void)fprintf(out, "<p>The fault memory was not read.</p>\n</section>\n");
        return;
    }
    if (report_fault_count == 0) {
        (void)fprintf(out, "<p>No fault was stored at any of the %lld reads.</p>\n</section>\n",
                      static_cast<long long>(report.error_memory_reads));
        return;
    }
    (void)fprintf(
        out,
        "<div class=\"wide\"><table class=\"faults\">\n<tr><th>Code</th><th>Status</th><th>As the screen shows it</th>"
        "<th>The status bits</th><th>First seen</th><th>Last seen</th><th>Highest count</th></tr>\n");
    char line[LINE_BUFFER_SIZE];
    for (size_t i = 0; i < report_fault_count; ++i) {
        const fault_seen &f = report_faults[i];
        // A record is put together again from what was seen so that format_fault_line, given the
        // highest count, makes the line; the page then has no second copy of the wordings to keep
        // in step.
        error_record record{f.code, f.status, 0, 0, f.highest_count};
        format_fault_line(line, record);
        size_t length = strlen(line);
        // The blanks that pad the end of the line are cut off. A line of nothing but blanks ends
        // up with length 0, which is how a code without a wording is recognised below.
        while (length > 0 && line[length - 1] == ' ')
            line[--length] = '\0';
        (void)fprintf(out, "<tr><td>%d (0x%02X)</td><td>0x%02X</td><td>", f.code, f.code, f.status);
        if (length == 0)
            (void)fprintf(out, "<i>no wording: the screen leaves its row blank</i>");
        else
            write_html_text(out, line);
        (void)fprintf(out, "</td><td>");
        write_status_words(out, f.code, f.status);
        (void)fprintf(out, "</td><td>");
        write_seen(out, f.first_time, f.first_ms);
        (void)fprintf(out, "</td><td>");
        write_seen(out, f.last_time, f.last_ms);
        (void)fprintf(out, "</td><td>%d</td></tr>\n", f.highest_count);
    }
    (void)fprintf(out, "</table></div>\n</section>\n");
}

// The decimals the screen shows a value with.
int value_decimals(int id)
{
    char text[32];
    // Formats a sample value and counts the characters after the point: "1.00" gives 2 and "1"
    // gives 0. The page thus follows the screen's format without a table of its own.
    format_live_value(id, 1.0f, text, sizeof text);
    const char *point = strchr(text, '.');
    return point == nullptr ? 0 : static_cast<int>(strlen(point + 1));
}

// "14:03:38, 31.2 s in" for a time in the log.
void write_when(FILE *out, int64_t ms)
{
    // The peaks keep only a time in milliseconds, so the clock is worked out from the first pass
    // instead of being cut from a time text as write_seen does.
    write_clock_at(out, ms);
    (void)fprintf(out, ", %.1f s in", static_cast<double>(ms - report.first_ms) / 1000.0);
}

// Each value's lowest and highest over the drive with the first time of
// each, and its mean: over the passes the graphs draw.
void write_peaks(FILE *out)
{
    (void)fprintf(out, "<section>\n<h2 id=\"peaks\">Lowest, highest and mean</h2>\n");
    // Besides having nothing to show, a log without a sound pass would make the mean below divide
    // by zero.
    if (report.sound_rows == 0) {
        (void)fprintf(out, "<p>No pass brought every value, so none has a lowest, highest or mean.</p>\n</section>\n");
        return;
    }
    (void)fprintf(out,
                  "<p class=\"note\">Over the %lld passes that brought every value without a failed request, as "
                  "the graphs draw them; the time is the first pass at the value.</p>\n"
                  "<div class=\"wide\"><table class=\"peaks\">\n<tr><th>Value</th><th>Lowest</th><th>At</th>"
                  "<th>Highest</th><th>At</th><th>Mean</th></tr>\n",
                  static_cast<long long>(report.sound_rows));
    for (int id = 0; id < LIVE_VALUES; ++id) {
        // The lowest and highest are readings and get the screen's decimals; the mean is worked
        // out and gets one more.
        const int decimals = value_decimals(id);
        const graph_title &title = GRAPH_TITLES[id];
        (void)fprintf(out, "<tr id=\"peaks-%s\"><td>%s (%s)</td><td class=\"number\">%.*f</td><td>",
                      log_field_names[LOG_FIRST_VALUE + id], title.name, title.unit, decimals, report.low[id]);
        write_when(out, report.low_ms[id]);
        (void)fprintf(out, "</td><td class=\"number\">%.*f</td><td>", decimals, report.high[id]);
        write_when(out, report.high_ms[id]);
        (void)fprintf(out, "</td><td class=\"number\">%.*f</td></tr>\n", decimals + 1,
                      report.sum[id] / static_cast<double>(report.sound_rows));
    }
    (void)fprintf(out, "</table></div>\n</section>\n");
}

// The readout's panel and script with each bucket's times and values:
// numbers and the page's own words only, so nothing of the log's text
// reaches the script.
void write_readings(FILE *out, int64_t silent_ms)
{
    (void)fprintf(out, "<div id=\"readout\" class=\"readout\" aria-live=\"polite\" hidden></div>\n<script>\n"
                       "var corvane_readings = {\n");
    (void)fprintf(out, "start: %.0f, ms: %.17g, left: %g, right: %g, top: %g, bottom: %g, width: %g,\n",
                  start_of_day() * 1000, drive_seconds() * 1000, PLOT_LEFT, PLOT_RIGHT, PLOT_TOP, PLOT_BOTTOM,
                  GRAPH_WIDTH);
    (void)fprintf(out, "why: ['', 'a pass had a failed request', 'the ECU was silent', "
                       "'a pass had a failed request and the ECU was silent'],\nnames: [");
    // The names, units, columns, decimals and value rows are all written in id order, and the
    // script pairs them by index with the graphs as they stand in the page, so every one of these
    // loops must keep the order of the loop in write_report_page.
    for (int id = 0; id < LIVE_VALUES; ++id)
        (void)fprintf(out, "%s'%s'", id > 0 ? ", " : "", GRAPH_TITLES[id].name);
    (void)fprintf(out, "],\nunits: [");
    for (int id = 0; id < LIVE_VALUES; ++id)
        (void)fprintf(out, "%s'%s'", id > 0 ? ", " : "", GRAPH_TITLES[id].script_unit);
    (void)fprintf(out, "],\ncolumns: [");
    for (int id = 0; id < LIVE_VALUES; ++id)
        (void)fprintf(out, "%s'%s'", id > 0 ? ", " : "", log_field_names[LOG_FIRST_VALUE + id]);
    int decimals[LIVE_VALUES];
    (void)fprintf(out, "],\ndecimals: [");
    for (int id = 0; id < LIVE_VALUES; ++id) {
        // Kept for the value rows further down, which are written with the same decimals the
        // script later shows.
        decimals[id] = value_decimals(id);
        (void)fprintf(out, "%s%d", id > 0 ? ", " : "", decimals[id]);
    }
    // Each bucket with a sound pass: its first and last pass, why the line
    // breaks before it, and its passes.
    (void)fprintf(out, "],\nt: [");
    // The list is flat, four numbers for each bucket: first time, last time, reason for a break,
    // and passes. The script reads entry k from 4 * k on and gets the number of buckets from the
    // length divided by 4, so adding a number here means changing the script too.
    const char *comma = "";
    for (int k = 0; k < report_buckets; ++k) {
        const time_bucket &b = report_times[k];
        if (b.rows == 0)
            continue;
        (void)fprintf(out, "%s%lld,%lld,%d,%lld", comma, static_cast<long long>(b.first_ms - report.first_ms),
                      static_cast<long long>(b.last_ms - report.first_ms), break_before(b, silent_ms),
                      static_cast<long long>(b.rows));
        comma = ",";
    }
    // Each value's lowest and highest in those buckets.
    (void)fprintf(out, "],\nv: [\n");
    for (int id = 0; id < LIVE_VALUES; ++id) {
        (void)fprintf(out, "[");
        comma = "";
        for (int k = 0; k < report_buckets; ++k) {
            // The same buckets must be skipped here as in the list of times, because the script
            // finds the lowest and highest of entry k at 2 * k and 2 * k + 1. One bucket more or
            // less would shift every later value to a wrong time.
            if (report_times[k].rows == 0)
                continue;
            const value_bucket &v = report_values[id][k];
            (void)fprintf(out, "%s%.*f,%.*f", comma, decimals[id], v.low, decimals[id], v.high);
            comma = ",";
        }
        (void)fprintf(out, "]%s\n", id + 1 < LIVE_VALUES ? "," : "");
    }
    (void)fprintf(out, "]};\n");
    (void)fputs(READOUT_SCRIPT, out);
    (void)fprintf(out, "</script>\n");
}

}  // namespace

report_axis report_nice_axis(double low, double high, int ticks)
{
    // A value that stays put gets room around it, none below zero when it
    // is not below zero itself.
    if (!(high > low)) {
        // Room of a tenth of the value, or of 1 for values up to 10. A battery steady at 13.8 gets
        // 12.42 to 15.18, and a value steady at 0 gets 0 to 1, since the bottom is held at zero.
        double pad = std::fabs(low) > 10 ? std::fabs(low) / 10 : 1;
        low = low >= 0 && low < pad ? 0 : low - pad;
        high += pad;
    }
    // The smallest round step that spans the values in ticks + 2 steps at
    // most.
    double raw = (high - low) / ticks;
    // The power of ten at or just below the raw step; the factors then try round steps from there
    // up. For 820 to 6480 with 4 ticks the raw step is 1415 and the magnitude 1000. Steps of 1000
    // would take 7, more than the 6 allowed, so 2000 is taken and the axis runs from 0 to 8000.
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    report_axis axis{};
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0}) {
        double step = factor * magnitude;
        // The ends are rounded outwards to whole steps. The allowance keeps an end that is already
        // on a step in place: 0.3 / 0.1 comes out just under 3 in floating point and would
        // otherwise be rounded down to 2.
        double bottom = std::floor(low / step + 1e-9);
        double top = std::ceil(high / step - 1e-9);
        axis = report_axis{bottom * step, top * step, step, 0};
        if (top - bottom <= ticks + 2)
            break;
    }
    // Keeps high above low even if rounding has put both on the same multiple, as plot_y divides
    // by their difference.
    if (axis.high <= axis.low)
        axis.high = axis.low + axis.step;
    // As many decimals as the step has.
    double scaled = axis.step;
    // Multiplies the step by ten until it is whole, within a relative error: 0.25 becomes 2.5 and
    // then 25, so it needs 2 decimals. Six is the limit for a step that never comes out whole.
    while (axis.decimals < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9 * scaled) {
        axis.decimals += 1;
        scaled *= 10;
    }
    return axis;
}

// Text in the page: no terminal reads it, so bytes from 0x80 up stay (a
// file name in UTF-8 shows as it is in the browser); control bytes, which
// HTML text must not hold, are '?'.
void write_html_text(FILE *out, const char *text)
{
    for (const char *p = text; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative, count as less than 0x20 and
        // turn into '?', which would spoil text in UTF-8.
        unsigned char ch = static_cast<unsigned char>(*p);
        switch (ch) {
        case '&': (void)fputs("&amp;", out); break;
        case '<': (void)fputs("&lt;", out); break;
        case '>': (void)fputs("&gt;", out); break;
        // Both kinds of quote are escaped too, so the text may also stand inside an attribute.
        // Tabs and line breaks count as control bytes and become '?'.
        case '"': (void)fputs("&quot;", out); break;
        case '\'': (void)fputs("&#39;", out); break;
        default: (void)fputc(ch < 0x20 || ch == 0x7F ? '?' : ch, out); break;
        }
    }
}

// The log must have been read into the shared report data beforehand, and the three texts must not
// be null; an empty warning is left out. True means no write has failed so far: bytes still in the
// stream's buffer can yet fail when the caller flushes or closes it.
bool write_report_page(FILE *out, const char *log_name, const char *warning, const char *version)
{
    (void)fprintf(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    write_html_text(out, log_name);
    (void)fprintf(out, " &#8212; Corvane report</title>\n<style>%s</style>\n</head>\n<body>\n<h1>", STYLE);
    write_html_text(out, log_name);
    (void)fprintf(out, "</h1>\n");
    // Without a pass there is no first or last time to cut up and nothing to draw, so the sections
    // are skipped and only the warning, if there is one, is shown.
    if (report.rows == 0) {
        (void)fprintf(out, "<p>The log holds no passes.</p>\n");
        if (warning[0] != '\0') {
            (void)fprintf(out, "<p class=\"warning\">");
            write_html_text(out, warning);
            (void)fprintf(out, "</p>\n");
        }
    } else {
        // Worked out once and handed to the key, the graphs and the readout, so that the limit the
        // reader is told is the one that breaks the lines and the one the pointer reports.
        int64_t silent_ms = report_silent_step();
        write_summary(out, warning);
        write_key(out, silent_ms);
        write_peaks(out);
        for (int id = 0; id < LIVE_VALUES; ++id)
            write_graph(out, id, silent_ms);
        write_faults(out);
        // Must come after the graphs: the script runs as soon as the browser reaches it and looks
        // up the graphs already in the page. The panel it fills is written just ahead of it.
        write_readings(out, silent_ms);
    }
    (void)fprintf(out, "<p class=\"note\">Made by corvane-report ");
    write_html_text(out, version);
    (void)fprintf(out, ".</p>\n</body>\n</html>\n");
    return ferror(out) == 0;
}
