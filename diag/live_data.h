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

// The whole line as the screen shows it ("Revs:\t\t850 rpm     "), into
// text; the length as snprintf returns it.
int format_live_line(int id, float value, char *text, size_t size);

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
