// The eleven live engine values: two ECU RAM reads per pass, converted and
// drawn on rows 5 to 10 (left column at 0, right column at 40) in red,
// yellow or green by range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle.h"
#include "platform/screen.h"

// Bytes 0x2000..0x2009 and 0x2010..0x2016 of ECU RAM as the last pass read
// them.
extern uint8_t ram_area_2000[10];
extern uint8_t ram_area_2010[7];
// Whether the reply for each area in the last read brought every data byte
// asked for; the values drawn from an area whose reply did not are shown
// without a number.
extern bool ram_area_2000_whole;
extern bool ram_area_2010_whole;
// How many of each area's data bytes the last read's reply brought.
extern size_t ram_area_2000_received;
extern size_t ram_area_2010_received;
// Whole degrees by raw byte, for both the water and the air temperature.
extern const int32_t temperature_table[256];

// The eleven values in the order the screen draws them.
enum live_value_id {
    LIVE_REVS,               // rpm
    LIVE_WATER_TEMP,         // degrees C
    LIVE_AIR_TEMP,           // degrees C
    LIVE_THROTTLE,           // degrees
    LIVE_AIR_FLOW,           // m^3/hr
    LIVE_IGNITION_ADVANCE,   // degrees
    LIVE_INJECTOR,           // ms
    LIVE_BATTERY,            // V
    LIVE_SPEED,              // kph
    LIVE_LAMBDA,             // V
    LIVE_LAMBDA_INTEGRATOR,  // per cent
    LIVE_VALUES
};

// The working value of each line from the two RAM areas (10 and 7 bytes):
// the conversion, range choice and single-precision rounding the screen
// shows.
void convert_live_values(const uint8_t *ram_2000, const uint8_t *ram_2010, float values[LIVE_VALUES]);

// The value as its line prints it ("850", "14.1", "0.45"), into text; the
// length as snprintf returns it.
int format_live_value(int id, float value, char *text, size_t size);

// The colour its line is drawn in (a palette attribute).
uint16_t live_value_colour(int id, float value);

// The whole line as the screen shows it ("Revs:\t\t850 rpm     ") in the
// units drawn, into text; the length as snprintf returns it.
int format_live_line(int id, float value, char *text, size_t size);

// How the lines are drawn beyond the console's own screen. Each run sets
// them; the defaults are that screen: metric units, no peaks, no alarms.
enum live_units {
    LIVE_UNITS_METRIC,    // degrees C, kph
    LIVE_UNITS_IMPERIAL,  // degrees F ("deg F"), mph: the number converted and
                          // rounded, the colour still that of the metric value
};
void live_draw_defaults();
void live_draw_units(live_units units);

// The number a line prints in the units drawn ("850", "221", "14.1").
int format_shown_value(int id, float value, char *text, size_t size);

// With peaks on, each line is blanked up to its peaks field (column 28 on
// the left, 69 on the right) instead of its own trailing blanks, and the
// field shows the lowest and highest value drawn since the start or the
// last restart, "780/3200", each in its own colour; a value that did not
// come leaves the field as it is.
constexpr int LIVE_PEAKS_LEFT_COLUMN = 28;
constexpr int LIVE_PEAKS_RIGHT_COLUMN = 69;
constexpr int LIVE_PEAKS_LEFT_WIDTH = 11;   // up to column 38: a blank before the right column
constexpr int LIVE_PEAKS_RIGHT_WIDTH = 10;  // up to column 78, the last one a line may write
void live_draw_peaks(bool on);
// Forgets the peaks and blanks their fields at once.
void live_peaks_restart(os_handle console);
// The field's text as drawn ("780/3200"), or "" before any value; the length.
int format_live_peaks(int id, char *text, size_t size);

// The column the line's peaks field starts at, and its width.
int live_peaks_column(int id);
int live_peaks_width(int id);

// The column a line starts at and its row.
int live_line_column(int id);
int live_line_row(int id);

// A limit on a value: past it when the number the log and the metric
// screen show is below (or above) the limit. The number is the printed
// one, so a battery shown as 14.5 is not past 14.5.
bool live_value_past(int id, float value, bool below, double limit);
// The screen's alarms: a value past one of them is drawn in reverse video
// (black on its colour). At most one limit each way a value.
void live_alarm_limit(int id, bool below, double limit);
bool live_value_alarmed(int id, float value);

// The attribute of a value in alarm drawn in `colour`.
constexpr uint16_t live_reverse(uint16_t colour) { return static_cast<uint16_t>((colour & 0x0Fu) << 4); }

// True when the value's area came whole in the last read (ram_area_2000
// for revs to injector time, ram_area_2010 for battery to the integrator).
bool live_value_came(int id);

// The line of a value that did not come: "--" in place of the number,
// the text around it as it stands ("Revs:\t\t-- rpm     "); the length.
int format_missing_line(int id, char *text, size_t size);

// The colour of a line without a number: bright white, which no value's
// rule gives (they give green, yellow and red).
constexpr uint16_t COLOUR_NO_VALUE = COLOUR_WHITE;

// One refresh: reads both RAM areas from the ECU, then draws the values.
// tmp is main's 128-byte line buffer and holds the last line afterwards.
void live_data_pass(os_handle console, char *tmp);

// The reading half of a pass: both RAM areas from the ECU into ram_area_2000
// and ram_area_2010.
void read_live_data();

// The drawing half of a pass: converts ram_area_2000 and ram_area_2010 as
// they stand and draws the eleven lines, formatting each into tmp, main's
// line buffer.
void draw_live_values(os_handle console, char *tmp);

// The console's loop begins: no pass yet, nothing on the screen that could
// be old.
void live_data_begin();

// How long the pass under way has run since its first RAM request, in
// microseconds (0 before the first pass).
uint64_t live_pass_running_us();

// While a pass waits on a silent ECU, before it draws: the lines of an area
// this pass has read whole are drawn with their new values, every other
// value line still showing the last pass's shows that it is old: the line
// of a missing reply ("--" in COLOUR_NO_VALUE). Each line once a pass;
// nothing once the pass has drawn its values, or before the first pass.
// The cursor and attribute are left where the last line leaves them.
void draw_old_live_values(os_handle console);

// Every value line as the line of a missing reply: no value is live any
// more (the interface is gone).
void draw_all_live_values_old(os_handle console);
