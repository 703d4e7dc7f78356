#include "diag/live_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/failed_exchanges.h"
#include "link/line.h"
#include "link/quit_watch.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/frame.h"

uint8_t ram_area_2000[10];
uint8_t ram_area_2010[7];
// Until a read says otherwise the areas are taken as they stand.
bool ram_area_2000_whole = true;
bool ram_area_2010_whole = true;
size_t ram_area_2000_received;
size_t ram_area_2010_received;

// Sensor curve of the ECU's temperature inputs, in whole degrees; the ECU
// reports anything above the curve's end as 125.
// clang-format off
const int32_t temperature_table[256] = {
    /*   0 */ -33, -33, -32, -31, -31, -30, -30, -29, -29, -28, -28, -27, -26, -25, -25, -24,
    /*  16 */ -23, -23, -22, -22, -21, -20, -20, -19, -18, -18, -17, -16, -16, -15, -14, -13,
    /*  32 */ -13, -12, -11, -11, -10, -10, -9, -8, -8, -7, -6, -6, -6, -5, -4, -3,
    /*  48 */ -3, -2, -1, 0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 7, 7, 8,
    /*  64 */ 9, 9, 10, 10, 11, 11, 12, 12, 13, 14, 14, 15, 16, 17, 18, 18,
    /*  80 */ 19, 19, 20, 20, 21, 22, 22, 23, 24, 25, 25, 26, 26, 27, 27, 28,
    /*  96 */ 29, 29, 30, 30, 31, 32, 32, 33, 34, 35, 35, 35, 36, 37, 38, 38,
    /* 112 */ 39, 39, 40, 41, 41, 42, 43, 43, 44, 45, 45, 46, 47, 47, 48, 48,
    /* 128 */ 49, 50, 50, 51, 52, 53, 53, 54, 55, 55, 56, 57, 57, 58, 59, 59,
    /* 144 */ 60, 61, 61, 62, 63, 63, 64, 65, 66, 66, 67, 68, 68, 69, 70, 71,
    /* 160 */ 71, 71, 72, 73, 73, 74, 75, 75, 75, 76, 77, 77, 78, 78, 79, 80,
    /* 176 */ 80, 81, 81, 82, 82, 83, 84, 85, 86, 86, 87, 88, 88, 89, 89, 90,
    /* 192 */ 91, 91, 92, 93, 93, 94, 94, 95, 96, 96, 96, 97, 98, 99, 99, 100,
    /* 208 */ 101, 101, 102, 103, 103, 104, 105, 106, 107, 107, 108, 109, 109, 110, 110, 111,
    /* 224 */ 111, 111, 112, 112, 113, 114, 115, 115, 115, 116, 117, 124, 124, 124, 124, 124,
    /* 240 */ 124, 124, 124, 124, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125,
};
// clang-format on

namespace {

// The scale factors are the single-precision numbers nearest their
// decimals. Each formula runs in double and its result is rounded to single
// precision, the working value; that rounding is what shows battery byte 100
// as 7.1 V rather than 7.0 V.
constexpr double AIR_FLOW_COARSE = 1.6f;
constexpr double AIR_FLOW_FINE = 0.2f;
constexpr double INJECTOR_COARSE = 0.384f;
constexpr double BATTERY_STEP = 0.0705f;
constexpr double INTEGRATOR_STEP = 0.8f;
constexpr double THROTTLE_SPAN = 230.4f;

// Where a value stops using its fine byte and switches to its coarse one.
constexpr float REVS_COARSE_FROM = 2500;
constexpr float AIR_FLOW_COARSE_FROM = 51;
constexpr float INJECTOR_COARSE_FROM = 1;

constexpr int LEFT = 0;
constexpr int RIGHT = 40;

// What the value lines of an area show of the pass under way.
enum area_shown {
    SHOWN_LAST_PASS,  // the last pass's values, as this pass has drawn nothing yet
    SHOWN_OLD,        // the line of a missing reply, this pass's read not come
    SHOWN_THIS_PASS,  // this pass's values (and before the first pass: nothing)
};
area_shown shown_2000 = SHOWN_THIS_PASS;
area_shown shown_2010 = SHOWN_THIS_PASS;
// Each area read whole by the pass under way.
bool came_2000_this_pass;
bool came_2010_this_pass;
uint64_t pass_started_us;
bool pass_begun;

// The working value printed with %d: truncated toward zero. Every value is
// bounded well inside int by its formula; the clamp keeps the conversion
// defined whatever a caller hands in.
int whole(float value)
{
    if (std::isnan(value))
        return 0;
    if (value < -1.0e6f)
        return -1000000;
    if (value > 1.0e6f)
        return 1000000;
    return static_cast<int>(value);
}

uint16_t engine_speed_colour(float rpm)
{
    if (rpm < 500 || rpm > 6500)
        return COLOUR_RED;
    if (rpm < 800 || rpm > 6000)
        return COLOUR_YELLOW;
    return COLOUR_GREEN;
}

uint16_t temperature_colour(float degrees)
{
    if (degrees > 125)
        return COLOUR_RED;
    if (degrees > 105)
        return COLOUR_YELLOW;
    return COLOUR_GREEN;
}

uint16_t battery_colour(float volts)
{
    if (volts < 12 || volts > 14.5f)
        return COLOUR_RED;
    if (volts < 13 || volts > 14)
        return COLOUR_YELLOW;
    return COLOUR_GREEN;
}

// Each value's line: its text around the value, its place, and the decimals
// the value is printed with (0: %d of the value truncated toward zero).
// A line with imperial units has its own text for them, with the number
// converted and rounded to a whole one.
struct live_line {
    const char *format;
    int column;
    int row;
    int decimals;
    const char *imperial = nullptr;
};

const live_line LIVE_LINES[] = {
    {"Revs:\t\t%d rpm     ", LEFT, 5, 0},
    {"Water temp:\t%d degrees    ", RIGHT, 5, 0, "Water temp:\t%d deg F    "},
    {"Air temp:\t%d degrees    ", LEFT, 6, 0, "Air temp:\t%d deg F    "},
    {"Throttle:\t%d degrees    ", RIGHT, 6, 0},
    {"Mass air flow:\t%d m^3/hr    ", LEFT, 7, 0},
    {"Ign. advance:\t%d degrees    ", RIGHT, 7, 0},
    {"Injector time:\t%0.1f ms   ", LEFT, 8, 1},
    {"Battery:\t%2.1f V   ", RIGHT, 8, 1},
    {"Speed:\t\t%d kph   ", LEFT, 9, 0, "Speed:\t\t%d mph   "},
    {"Lambda:\t\t%1.2f V   ", RIGHT, 9, 2},
    {"Int. lambda:\t%d %%   ", LEFT, 10, 0},
};

constexpr double MPH_PER_KPH = 0.621371;

live_units drawn_units = LIVE_UNITS_METRIC;
bool peaks_on;
// The lowest and highest working value drawn, once one has been.
bool peaks_seen[LIVE_VALUES];
float peaks_low[LIVE_VALUES];
float peaks_high[LIVE_VALUES];
bool alarm_below_set[LIVE_VALUES];
bool alarm_above_set[LIVE_VALUES];
double alarm_below[LIVE_VALUES];
double alarm_above[LIVE_VALUES];

bool imperial_line(int id) { return drawn_units == LIVE_UNITS_IMPERIAL && LIVE_LINES[id].imperial != nullptr; }

const char *line_format(int id) { return imperial_line(id) ? LIVE_LINES[id].imperial : LIVE_LINES[id].format; }

// degrees F or mph from the working value, to the nearest whole number.
int imperial_whole(int id, float value)
{
    const double metric = std::isnan(value) ? 0.0 : static_cast<double>(value);
    const double converted = id == LIVE_SPEED ? metric * MPH_PER_KPH : metric * 9.0 / 5.0 + 32.0;
    if (converted < -1.0e6)
        return -1000000;
    if (converted > 1.0e6)
        return 1000000;
    return static_cast<int>(std::lround(converted));
}
static_assert(sizeof LIVE_LINES / sizeof LIVE_LINES[0] == LIVE_VALUES, "a line for every live value");

// Asks the ECU for `count` bytes of RAM at `address`; the reply is left in
// frame_buffer. Returns how many of the data bytes asked for came: the
// reply's data up to its length byte's end or the first byte that did not
// come, whichever is sooner. A "q" typed on a silent line skips the
// request.
size_t read_ram(uint8_t count, uint16_t address)
{
    if (quit_asked()) {
        memset(frame_buffer, 0, sizeof frame_buffer);
        return 0;
    }
    frame_buffer[3] = count;
    frame_buffer[4] = static_cast<uint8_t>(address >> 8);
    frame_buffer[5] = static_cast<uint8_t>(address & 0xFF);
    const bool sent = send_frame(TITLE_READ_RAM, 3) == FRAME_OK;
    if (!sent) {
        ++diag_failures.exchanges;
        ++diag_failures.ram_requests;
        console_printf("Error in ram address frame tx\n");
        line_trace_note("Error in ram address frame tx");
    }
    receive_frame();
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c): the length is signed, as the frame layer takes it
    const int length = static_cast<int8_t>(frame_buffer[0]);
    const int came = (length < frame_bytes_received ? length : frame_bytes_received) - 3;
    return came <= 0 ? 0 : came >= count ? count : static_cast<size_t>(came);
}

}  // namespace

void convert_live_values(const uint8_t *ram_2000, const uint8_t *ram_2010, float values[LIVE_VALUES])
{
    float value = static_cast<float>(ram_2000[0] * 40.0);
    if (value < REVS_COARSE_FROM)
        value = static_cast<float>(ram_2000[1] * 10.0);
    values[LIVE_REVS] = value;
    values[LIVE_WATER_TEMP] = static_cast<float>(temperature_table[ram_2000[2]]);
    values[LIVE_AIR_TEMP] = static_cast<float>(temperature_table[ram_2000[3]]);
    values[LIVE_THROTTLE] = static_cast<float>((ram_2000[4] * 96.0) / THROTTLE_SPAN);
    value = static_cast<float>(ram_2000[5] * AIR_FLOW_COARSE);
    if (value < AIR_FLOW_COARSE_FROM)
        value = static_cast<float>(ram_2000[6] * AIR_FLOW_FINE);
    values[LIVE_AIR_FLOW] = value;
    values[LIVE_IGNITION_ADVANCE] = static_cast<float>(78.0 - ram_2000[7] * 0.75);
    value = static_cast<float>(ram_2000[8] * INJECTOR_COARSE);
    if (value < INJECTOR_COARSE_FROM)
        value = static_cast<float>(ram_2000[9] / 255.0);
    values[LIVE_INJECTOR] = value;
    values[LIVE_BATTERY] = static_cast<float>(ram_2010[0] * BATTERY_STEP);
    values[LIVE_SPEED] = static_cast<float>(ram_2010[1]);
    values[LIVE_LAMBDA] = static_cast<float>((ram_2010[4] * 1.25) / 255.0);
    values[LIVE_LAMBDA_INTEGRATOR] = static_cast<float>((ram_2010[6] - 128) * INTEGRATOR_STEP);
}

int format_live_value(int id, float value, char *text, size_t size)
{
    const live_line &line = LIVE_LINES[id];
    if (line.decimals == 0)
        return snprintf(text, size, "%d", whole(value));
    return snprintf(text, size, "%.*f", line.decimals, static_cast<double>(value));
}

uint16_t live_value_colour(int id, float value)
{
    switch (id) {
    case LIVE_REVS: return engine_speed_colour(value);
    case LIVE_WATER_TEMP:
    case LIVE_AIR_TEMP: return temperature_colour(value);
    case LIVE_BATTERY: return battery_colour(value);
    default: return COLOUR_GREEN;
    }
}

int format_shown_value(int id, float value, char *text, size_t size)
{
    if (imperial_line(id))
        return snprintf(text, size, "%d", imperial_whole(id, value));
    return format_live_value(id, value, text, size);
}

int format_live_line(int id, float value, char *text, size_t size)
{
    const live_line &line = LIVE_LINES[id];
    if (imperial_line(id))
        return snprintf(text, size, line.imperial, imperial_whole(id, value));
    if (line.decimals == 0)
        return snprintf(text, size, line.format, whole(value));
    return snprintf(text, size, line.format, static_cast<double>(value));
}

bool live_value_came(int id) { return id < LIVE_BATTERY ? ram_area_2000_whole : ram_area_2010_whole; }

int format_missing_line(int id, char *text, size_t size)
{
    // The format with its one conversion replaced by "--"; "%%" stays a
    // per cent sign.
    const char *format = line_format(id);
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size)
            text[n] = c;
        ++n;
    };
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            put(*p);
        } else if (p[1] == '%') {
            put('%');
            ++p;
        } else {
            while (p[1] != '\0' && p[1] != 'd' && p[1] != 'f')
                ++p;
            if (p[1] != '\0')
                ++p;
            put('-');
            put('-');
        }
    }
    if (size > 0)
        text[n < size ? n : size - 1] = '\0';
    return static_cast<int>(n);
}

namespace {

// With peaks on: the line's own trailing blanks give way to blanks up to
// its peaks field, so that a shorter number still clears a longer one
// and the field is never written over.
void blank_to_peaks(int id, char *tmp)
{
    size_t n = strlen(tmp);
    while (n > 0 && tmp[n - 1] == ' ')
        --n;
    int column = LIVE_LINES[id].column;
    for (size_t i = 0; i < n; ++i)
        column = tmp[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    while (column < live_peaks_column(id) && n + 1 < LINE_BUFFER_SIZE) {
        tmp[n++] = ' ';
        ++column;
    }
    tmp[n] = '\0';
}

void draw_peaks(os_handle console, int id)
{
    const int width = live_peaks_width(id);
    const int column = live_peaks_column(id);
    const int row = LIVE_LINES[id].row;
    if (!peaks_seen[id]) {
        print_at(console, "", column, row, COLOUR_WHITE);
        console_printf("%*s", width, "");
        return;
    }
    char low[16];
    char high[16];
    const int low_length = format_shown_value(id, peaks_low[id], low, sizeof low);
    const int high_length = format_shown_value(id, peaks_high[id], high, sizeof high);
    print_at(console, low, column, row, live_value_colour(id, peaks_low[id]));
    console_set_attribute(console, COLOUR_WHITE);
    console_printf("/");
    console_set_attribute(console, live_value_colour(id, peaks_high[id]));
    console_printf("%s", high);
    const int rest = width - low_length - 1 - high_length;
    if (rest > 0) {
        console_set_attribute(console, COLOUR_WHITE);
        console_printf("%*s", rest, "");
    }
}

void take_peak(int id, float value)
{
    if (!peaks_seen[id] || value < peaks_low[id])
        peaks_low[id] = value;
    if (!peaks_seen[id] || value > peaks_high[id])
        peaks_high[id] = value;
    peaks_seen[id] = true;
}

// The line in its colour, the number and its unit in reverse video.
void print_alarmed(os_handle console, int id, char *tmp, uint16_t colour)
{
    const live_line &line = LIVE_LINES[id];
    const char *tab = strrchr(tmp, '\t');
    const size_t start = tab == nullptr ? 0 : static_cast<size_t>(tab - tmp) + 1;
    size_t end = strlen(tmp);
    while (end > start && tmp[end - 1] == ' ')
        --end;
    const char first = tmp[start];
    tmp[start] = '\0';
    print_at(console, tmp, line.column, line.row, colour);
    tmp[start] = first;
    console_set_attribute(console, live_reverse(colour));
    console_printf("%.*s", static_cast<int>(end - start), tmp + start);
    console_set_attribute(console, colour);
    if (tmp[end] != '\0')
        console_printf("%s", tmp + end);
}

// One value's line: its number in its colour, or, for a value that did not
// come, the line of a missing reply.
void draw_line(os_handle console, int id, bool came, float value, char *tmp)
{
    const live_line &line = LIVE_LINES[id];
    if (!came) {
        format_missing_line(id, tmp, LINE_BUFFER_SIZE);
        if (peaks_on)
            blank_to_peaks(id, tmp);
        print_at(console, tmp, line.column, line.row, COLOUR_NO_VALUE);
        return;
    }
    format_live_line(id, value, tmp, LINE_BUFFER_SIZE);
    if (peaks_on) {
        take_peak(id, value);
        // The field first: the line leaves the cursor where it always does.
        draw_peaks(console, id);
        blank_to_peaks(id, tmp);
    }
    const uint16_t colour = live_value_colour(id, value);
    if (live_value_alarmed(id, value))
        print_alarmed(console, id, tmp, colour);
    else
        print_at(console, tmp, line.column, line.row, colour);
}

bool of_area_2000(int id) { return id < LIVE_BATTERY; }

// The lines of one area as this pass has them so far: its new values when
// it came whole, else the old values marked as such.
void draw_area_in_pass(os_handle console, bool area_2000, const float *values, char *tmp)
{
    area_shown &shown = area_2000 ? shown_2000 : shown_2010;
    const bool came = area_2000 ? came_2000_this_pass : came_2010_this_pass;
    if (shown == SHOWN_THIS_PASS || (shown == SHOWN_OLD && !came))
        return;
    shown = came ? SHOWN_THIS_PASS : SHOWN_OLD;
    for (int id = 0; id < LIVE_VALUES; ++id)
        if (of_area_2000(id) == area_2000)
            draw_line(console, id, came, values[id], tmp);
}

}  // namespace

void draw_live_values(os_handle console, char *tmp)
{
    float values[LIVE_VALUES];
    convert_live_values(ram_area_2000, ram_area_2010, values);
    // A reply that never came shows no number: a dead sensor must not be
    // read into bytes the ECU did not send.
    for (int id = 0; id < LIVE_VALUES; ++id)
        draw_line(console, id, live_value_came(id), values[id], tmp);
    shown_2000 = SHOWN_THIS_PASS;
    shown_2010 = SHOWN_THIS_PASS;
}

void live_draw_defaults()
{
    drawn_units = LIVE_UNITS_METRIC;
    peaks_on = false;
    for (int id = 0; id < LIVE_VALUES; ++id) {
        peaks_seen[id] = false;
        alarm_below_set[id] = false;
        alarm_above_set[id] = false;
    }
}

void live_draw_units(live_units units) { drawn_units = units; }

void live_draw_peaks(bool on) { peaks_on = on; }

void live_peaks_restart(os_handle console)
{
    for (int id = 0; id < LIVE_VALUES; ++id) {
        peaks_seen[id] = false;
        if (peaks_on)
            draw_peaks(console, id);
    }
}

int format_live_peaks(int id, char *text, size_t size)
{
    if (!peaks_seen[id]) {
        if (size > 0)
            text[0] = '\0';
        return 0;
    }
    char low[16];
    char high[16];
    format_shown_value(id, peaks_low[id], low, sizeof low);
    format_shown_value(id, peaks_high[id], high, sizeof high);
    return snprintf(text, size, "%s/%s", low, high);
}

int live_peaks_column(int id)
{
    return LIVE_LINES[id].column == LEFT ? LIVE_PEAKS_LEFT_COLUMN : LIVE_PEAKS_RIGHT_COLUMN;
}

int live_peaks_width(int id) { return LIVE_LINES[id].column == LEFT ? LIVE_PEAKS_LEFT_WIDTH : LIVE_PEAKS_RIGHT_WIDTH; }

int live_line_column(int id) { return LIVE_LINES[id].column; }

int live_line_row(int id) { return LIVE_LINES[id].row; }

bool live_value_past(int id, float value, bool below, double limit)
{
    char text[32];
    format_live_value(id, value, text, sizeof text);
    const double shown = strtod(text, nullptr);
    return below ? shown < limit : shown > limit;
}

void live_alarm_limit(int id, bool below, double limit)
{
    (below ? alarm_below_set : alarm_above_set)[id] = true;
    (below ? alarm_below : alarm_above)[id] = limit;
}

bool live_value_alarmed(int id, float value)
{
    return (alarm_below_set[id] && live_value_past(id, value, true, alarm_below[id])) ||
           (alarm_above_set[id] && live_value_past(id, value, false, alarm_above[id]));
}

void live_data_begin()
{
    pass_begun = false;
    shown_2000 = SHOWN_THIS_PASS;
    shown_2010 = SHOWN_THIS_PASS;
}

uint64_t live_pass_running_us() { return pass_begun ? clock_now_us() - pass_started_us : 0; }

void draw_old_live_values(os_handle console)
{
    char line[LINE_BUFFER_SIZE];
    float values[LIVE_VALUES];
    convert_live_values(ram_area_2000, ram_area_2010, values);
    draw_area_in_pass(console, true, values, line);
    draw_area_in_pass(console, false, values, line);
}

void draw_all_live_values_old(os_handle console)
{
    char line[LINE_BUFFER_SIZE];
    for (int id = 0; id < LIVE_VALUES; ++id)
        draw_line(console, id, false, 0, line);
    shown_2000 = SHOWN_OLD;
    shown_2010 = SHOWN_OLD;
}

void read_live_data()
{
    // Each copy is taken before the next request overwrites the buffer; a
    // short or missing reply leaves its end byte and zeros, which are kept
    // as the bytes of the area but shown as no value.
    pass_begun = true;
    pass_started_us = clock_now_us();
    came_2000_this_pass = false;
    came_2010_this_pass = false;
    if (shown_2000 != SHOWN_OLD)
        shown_2000 = SHOWN_LAST_PASS;
    if (shown_2010 != SHOWN_OLD)
        shown_2010 = SHOWN_LAST_PASS;
    ram_area_2000_received = read_ram(sizeof ram_area_2000, 0x2000);
    ram_area_2000_whole = ram_area_2000_received == sizeof ram_area_2000;
    memcpy(ram_area_2000, frame_buffer + 3, sizeof ram_area_2000);
    came_2000_this_pass = ram_area_2000_whole;
    ram_area_2010_received = read_ram(sizeof ram_area_2010, 0x2010);
    ram_area_2010_whole = ram_area_2010_received == sizeof ram_area_2010;
    memcpy(ram_area_2010, frame_buffer + 3, sizeof ram_area_2010);
    came_2010_this_pass = ram_area_2010_whole;
}

void live_data_pass(os_handle console, char *tmp)
{
    read_live_data();
    // The user has asked to quit on a silent line: the pass is given up.
    if (quit_asked())
        return;
    draw_live_values(console, tmp);
}
