// Fake console: a screen buffer in memory with the Windows console's cell
// rules, and a keyboard fed by the test.
#include "platform/console-fake.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>

#include "platform/cells.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {
// Zero-filled until fake_console_reset runs: before that the cells hold NUL bytes, not blanks, and
// the attribute is 0.
cell_screen screen;
std::string window_title;
std::string output;
// Indexed directly by plain_stream, so PLAIN_OUT and PLAIN_ERR must be 0 and 1.
std::string plain_output[2];
bool plain_fails;
bool plain_out_fails;
std::vector<fake_console_write> writes;
int open_count;
std::deque<int> waiting_keys;
// Keyed by the value of `polls` at which the key appears; a multimap keeps codes with equal keys
// in the order they were added.
std::multimap<unsigned, int> scheduled_keys;
std::multimap<uint64_t, int> timed_keys;
unsigned polls;
unsigned waits;
bool input_terminal = true;
bool output_terminal = true;
// Only what console_size reports: the cell buffer stays 80x25 whatever is set here.
int size_columns = CELL_COLUMNS;
int size_rows = CELL_ROWS;

// The token the fake hands out as its screen buffer handle.
int console_token;
// While set, titles, bells, attributes, cursor moves and prints leave the state untouched; keys
// and plain_write take no notice of it.
bool muted;
unsigned bells;

bool is_console(os_handle h) { return h == &console_token; }

// Keys whose time has come start waiting, in the order they were typed.
void take_timed_keys()
{
    // upper_bound takes in keys due exactly now, not only those already past.
    const auto due_end = timed_keys.upper_bound(clock_now_us());
    for (auto it = timed_keys.begin(); it != due_end; ++it)
        waiting_keys.push_back(it->second);
    // Without the erase the same keys would be queued again at the next call.
    timed_keys.erase(timed_keys.begin(), due_end);
}
}  // namespace

// The virtual clock is not touched: a test that schedules keys by absolute time from 0 calls
// fake_clock_reset as well.
void fake_console_reset(char fill, uint16_t attribute)
{
    cell_screen_reset(&screen, fill, attribute, 7);
    window_title.clear();
    output.clear();
    plain_output[PLAIN_OUT].clear();
    plain_output[PLAIN_ERR].clear();
    plain_fails = false;
    plain_out_fails = false;
    writes.clear();
    open_count = 0;
    waiting_keys.clear();
    scheduled_keys.clear();
    timed_keys.clear();
    polls = 0;
    waits = 0;
    input_terminal = true;
    output_terminal = true;
    muted = false;
    bells = 0;
    size_columns = CELL_COLUMNS;
    size_rows = CELL_ROWS;
}

// Rows have no terminating NUL, hence the explicit length. The row is not checked and must be 0 to
// 24.
std::string fake_console_row(int row) { return std::string(screen.text[row], CELL_COLUMNS); }

std::vector<uint16_t> fake_console_row_attributes(int row)
{
    return std::vector<uint16_t>(screen.attributes[row], screen.attributes[row] + CELL_COLUMNS);
}

uint16_t fake_console_attribute_at(int column, int row) { return screen.attributes[row][column]; }
int fake_console_cursor_column() { return screen.cursor.column; }
int fake_console_cursor_row() { return screen.cursor.row; }
uint16_t fake_console_attribute() { return screen.attribute; }
const std::string &fake_console_title() { return window_title; }

unsigned fake_console_bells() { return bells; }
int fake_console_open_count() { return open_count; }
// The live log, not a copy: a reference kept by a test sees later prints and is emptied by the
// next reset.
const std::string &fake_console_output() { return output; }
const std::vector<fake_console_write> &fake_console_writes() { return writes; }
const std::string &fake_console_plain_output(plain_stream stream) { return plain_output[stream]; }
void fake_console_set_plain_fails(bool fails) { plain_fails = fails; }
void fake_console_set_plain_out_fails(bool fails) { plain_out_fails = fails; }

void fake_console_set_size(int columns, int rows)
{
    size_columns = columns;
    size_rows = rows;
}

void fake_console_queue_key(int code) { waiting_keys.push_back(code); }

// `poll` must be above fake_console_polls(), since only an exact match with the counter releases
// the key.
void fake_console_queue_key_at_poll(unsigned poll, int code) { scheduled_keys.emplace(poll, code); }

void fake_console_queue_key_at_us(uint64_t at_us, int code) { timed_keys.emplace(at_us, code); }

unsigned fake_console_polls() { return polls; }
unsigned fake_console_waits() { return waits; }

void fake_console_set_streams(bool input_is_terminal, bool output_is_terminal)
{
    input_terminal = input_is_terminal;
    output_terminal = output_is_terminal;
}

// Every open returns the same token, so only open_count tells how many are outstanding.
os_handle console_open()
{
    ++open_count;
    return &console_token;
}

void console_mute(bool on) { muted = on; }

void console_streams(bool *input_is_terminal, bool *output_is_terminal)
{
    *input_is_terminal = input_terminal;
    *output_is_terminal = output_terminal;
}

bool console_size(int *columns, int *rows)
{
    if (size_columns <= 0 || size_rows <= 0)
        return false;
    *columns = size_columns;
    *rows = size_rows;
    return true;
}

void console_bell()
{
    if (!muted)
        ++bells;
}

void console_set_title(const char *title)
{
    if (!muted)
        window_title = title;
}

bool console_set_attribute(os_handle console, uint16_t attribute)
{
    if (!is_console(console))
        return false;
    if (!muted)
        screen.attribute = attribute;
    return true;
}

// When muted, the || stops before cell_screen_move, so the cursor stays put and the call still
// succeeds.
bool console_set_cursor(os_handle console, int16_t column, int16_t row)
{
    return is_console(console) && (muted || cell_screen_move(&screen, column, row));
}

bool console_get_place(os_handle console, int16_t *column, int16_t *row, uint16_t *attribute)
{
    if (!is_console(console))
        return false;
    *column = static_cast<int16_t>(screen.cursor.column);
    *row = static_cast<int16_t>(screen.cursor.row);
    *attribute = screen.attribute;
    return true;
}

int console_printf(const char *format, ...)
{
    if (muted)
        return 0;
    char text[4096];
    // Captured before the print, which moves the cursor; the text is filled in once it is known.
    const fake_console_write at{screen.cursor.column, screen.cursor.row, screen.attribute, std::string(),
                                clock_now_us()};
    va_list args;
    va_start(args, format);
    int n = cell_screen_vprintf(&screen, text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return n;
    // vsnprintf's count can exceed what was kept: for 5000 characters n is 5000, but 4095 are
    // logged, and the caller still gets 5000.
    size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    output.append(text, length);
    writes.push_back(at);
    writes.back().text.assign(text, length);
    return n;
}

bool console_key_waiting()
{
    ++polls;
    // The counter has already gone up, so the first call matches keys scheduled for poll 1. These
    // queue ahead of timed keys that fall due in the same call.
    auto due = scheduled_keys.equal_range(polls);
    for (auto it = due.first; it != due.second; ++it)
        waiting_keys.push_back(it->second);
    scheduled_keys.erase(due.first, due.second);
    take_timed_keys();
    return !waiting_keys.empty();
}

// Does not count as a poll, so keys scheduled by poll number cannot end the wait, and the time it
// passes is not entered in the sleep log.
bool console_wait_key(uint32_t ms)
{
    ++waits;
    take_timed_keys();
    if (!waiting_keys.empty())
        return true;
    // The virtual time runs on to the first key typed within the wait, or
    // to its end.
    const uint64_t until_us = clock_now_us() + uint64_t{ms} * 1000;
    // Keys already due were taken above, so the first one left lies in the future and the
    // subtraction below cannot wrap. From 1000 us with ms 5 the wait ends at 6000: a key at 4000
    // advances the clock by 3000, a key at 7000 leaves it to advance the full 5000 and return
    // false.
    const bool typed = !timed_keys.empty() && timed_keys.begin()->first <= until_us;
    fake_clock_advance_us((typed ? timed_keys.begin()->first : until_us) - clock_now_us());
    take_timed_keys();
    return !waiting_keys.empty();
}

// Takes only from waiting_keys: a timed key must first have been moved there by a key test, a wait
// or a peek.
int console_read_key()
{
    if (waiting_keys.empty())
        return 0;
    int code = waiting_keys.front();
    waiting_keys.pop_front();
    // Only the low byte is returned, so a queued 0x13B reads as 0x3B, and a code whose low byte is
    // 0 looks the same as no key.
    return code & 0xFF;
}

int console_peek_keys(uint8_t *codes, int max)
{
    // Moves due keys into the queue but removes none from it, so a later read returns the same
    // codes in the same order.
    take_timed_keys();
    int n = 0;
    for (auto it = waiting_keys.begin(); it != waiting_keys.end() && n < max; ++it)
        codes[n++] = static_cast<uint8_t>(*it & 0xFF);
    return n;
}

bool console_close(os_handle console)
{
    if (!is_console(console))
        return false;
    --open_count;
    return true;
}

bool plain_write(plain_stream stream, const char *text)
{
    // A failed write leaves the log as it was, so tests can tell lost text from delivered text.
    if (plain_fails || (plain_out_fails && stream == PLAIN_OUT))
        return false;
    plain_output[stream] += text;
    return true;
}
