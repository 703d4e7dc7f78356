// Fake console: a screen buffer in memory with the Windows console's cell
// rules, and a keyboard fed by the test.
#include "platform/console-fake.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>

#include "platform/console.h"

namespace {
struct cell {
    char ch;
    uint16_t attribute;
};

cell screen[FAKE_CONSOLE_ROWS][FAKE_CONSOLE_COLUMNS];
int cursor_column;
int cursor_row;
uint16_t current_attribute = 7;
std::string title;
std::string output;
std::string plain_output[2];
bool plain_fails;
std::vector<fake_console_write> writes;
int open_count;
std::deque<int> waiting_keys;
std::multimap<unsigned, int> scheduled_keys;
unsigned polls;
char fill_char = ' ';
uint16_t fill_attribute = 7;

// The token the fake hands out as its screen buffer handle.
int console_token;

void next_row()
{
    cursor_column = 0;
    if (cursor_row < FAKE_CONSOLE_ROWS - 1) {
        ++cursor_row;
        return;
    }
    for (int r = 0; r + 1 < FAKE_CONSOLE_ROWS; ++r)
        for (int c = 0; c < FAKE_CONSOLE_COLUMNS; ++c)
            screen[r][c] = screen[r + 1][c];
    for (int c = 0; c < FAKE_CONSOLE_COLUMNS; ++c)
        screen[FAKE_CONSOLE_ROWS - 1][c] = cell{fill_char, fill_attribute};
}

void put_cell(char ch)
{
    screen[cursor_row][cursor_column] = cell{ch, current_attribute};
    if (++cursor_column == FAKE_CONSOLE_COLUMNS)
        next_row();
}

void put_char(char ch)
{
    switch (ch) {
    case '\n': next_row(); break;
    case '\r': cursor_column = 0; break;
    case '\t':
        do
            put_cell(' ');
        while (cursor_column % 8 != 0);
        break;
    default: put_cell(ch); break;
    }
}

bool is_console(os_handle h) { return h == &console_token; }
}  // namespace

void fake_console_reset(char fill, uint16_t attribute)
{
    fill_char = fill;
    fill_attribute = attribute;
    for (auto &row : screen)
        for (auto &c : row)
            c = cell{fill, attribute};
    cursor_column = 0;
    cursor_row = 0;
    current_attribute = 7;
    title.clear();
    output.clear();
    plain_output[PLAIN_OUT].clear();
    plain_output[PLAIN_ERR].clear();
    plain_fails = false;
    writes.clear();
    open_count = 0;
    waiting_keys.clear();
    scheduled_keys.clear();
    polls = 0;
}

std::string fake_console_row(int row)
{
    std::string text;
    for (const cell &c : screen[row])
        text += c.ch;
    return text;
}

std::vector<uint16_t> fake_console_row_attributes(int row)
{
    std::vector<uint16_t> attributes;
    for (const cell &c : screen[row])
        attributes.push_back(c.attribute);
    return attributes;
}

uint16_t fake_console_attribute_at(int column, int row) { return screen[row][column].attribute; }
int fake_console_cursor_column() { return cursor_column; }
int fake_console_cursor_row() { return cursor_row; }
uint16_t fake_console_attribute() { return current_attribute; }
const std::string &fake_console_title() { return title; }
int fake_console_open_count() { return open_count; }
const std::string &fake_console_output() { return output; }
const std::vector<fake_console_write> &fake_console_writes() { return writes; }
const std::string &fake_console_plain_output(plain_stream stream) { return plain_output[stream]; }
void fake_console_set_plain_fails(bool fails) { plain_fails = fails; }

void fake_console_queue_key(int code) { waiting_keys.push_back(code); }

void fake_console_queue_key_at_poll(unsigned poll, int code) { scheduled_keys.emplace(poll, code); }

unsigned fake_console_polls() { return polls; }

os_handle console_open()
{
    ++open_count;
    return &console_token;
}

void console_set_title(const char *text) { title = text; }

bool console_set_attribute(os_handle console, uint16_t attribute)
{
    if (!is_console(console))
        return false;
    current_attribute = attribute;
    return true;
}

bool console_set_cursor(os_handle console, int16_t column, int16_t row)
{
    if (!is_console(console) || column < 0 || row < 0 || column >= FAKE_CONSOLE_COLUMNS || row >= FAKE_CONSOLE_ROWS)
        return false;
    cursor_column = column;
    cursor_row = row;
    return true;
}

int console_printf(const char *format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return n;
    size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    output.append(text, length);
    writes.push_back(fake_console_write{cursor_column, cursor_row, current_attribute, std::string(text, length)});
    for (size_t i = 0; i < length; ++i)
        put_char(text[i]);
    return n;
}

bool console_key_waiting()
{
    ++polls;
    auto due = scheduled_keys.equal_range(polls);
    for (auto it = due.first; it != due.second; ++it)
        waiting_keys.push_back(it->second);
    scheduled_keys.erase(due.first, due.second);
    return !waiting_keys.empty();
}

int console_read_key()
{
    if (waiting_keys.empty())
        return 0;
    int code = waiting_keys.front();
    waiting_keys.pop_front();
    return code & 0xFF;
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
    if (plain_fails)
        return false;
    plain_output[stream] += text;
    return true;
}
