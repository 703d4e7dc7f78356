// The console on a VT/ANSI terminal: the Windows console's 80x25 cell rules
// kept in a screen of cells of our own, colours as SGR, keys read without
// echo and decoded into the Windows two-code form. The terminal is drawn
// again whole from the cells whenever it may have lost what they hold: after
// a change of its size, or after a stop and "fg".
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cells.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_decoder-posix.h"
#include "platform/printable.h"
#include "platform/way_out-posix.h"

namespace {
// How long the rest of an escape sequence may take to follow its ESC.
constexpr int ESCAPE_WAIT_MS = 15;

int console_token;
bool opened;
bool muted;

// The smallest terminal the screen's rows 0 to 23 fit in.
constexpr int FIT_COLUMNS = 80;
constexpr int FIT_ROWS = 24;
// The screen's own colours, the clearing's bright white on black: the whole
// terminal is cleared in them, so that a larger one shows the 80x25 screen
// and nothing around it.
constexpr uint16_t CLEAR_ATTRIBUTE = 0x0F;

// The screen buffer as the Windows console would hold it: every cell, the
// cursor and the current attribute. Blank in the clearing's colours, as the
// terminal is once it has been cleared.
cell_screen screen;

// The terminal's size as last looked at (0 when not known).
int terminal_columns;
int terminal_rows;
// The terminal has been cleared whole for the screen (just before the first
// colour or place was set).
bool terminal_taken;
// The terminal is too small for the screen: it shows the one line that says
// so, and the cells wait for it to be large enough again.
bool screen_hidden;
// The terminal moved rows the cells did not (or the other way): a newline on
// a last row of a terminal that is not 25 rows high.
bool redraw_after_print;
// Set by the signal handlers: the terminal changed its size (SIGWINCH); the
// program was continued after a stop (SIGCONT).
volatile sig_atomic_t size_changed;
volatile sig_atomic_t continued;

// Bytes for the terminal not yet written: sequences wait here for the next
// text so that one print costs one write(2).
char out[4096];
size_t out_length;
// One formatted print before it is turned into cells.
char text[4096];

// Keyboard: decoded key codes waiting, and bytes read but not yet decoded.
uint8_t keys[64];
size_t keys_head;
size_t keys_count;
unsigned char pending_bytes[64];
size_t pending_length;
bool input_is_terminal;
bool input_ended;

// The user's terminal modes, ours while running, and whether ours are in
// force (read by the signal handlers).
termios saved_modes;
termios running_modes;
volatile sig_atomic_t modes_changed;

// What the run changed of the terminal beyond its modes, given back after
// its last character: the colours (an SGR was sent) and the window title
// (the terminal's own was pushed on its title stack before ours was set).
// Read by the signal handlers.
volatile sig_atomic_t colours_changed;
volatile sig_atomic_t title_pushed;

const char TITLE_PUSH[] = "\x1b[22;0t";
const char TITLE_POP[] = "\x1b[23;0t";
const char COLOURS_RESET[] = "\x1b[0m";
const char CLEAR_WHOLE[] = "\x1b[2J";
// Row 23, under "Bye...": where the shell's lines go while the program is
// stopped.
const char BELOW_THE_SCREEN[] = "\x1b[24;1H";

// The window title as last set, its OSC sequence whole, for taking the title
// again after a stop.
char title_sequence[256];
size_t title_length;

// False when the bytes could not all be written.
bool write_all(int fd, const char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A stuck reader gets a second, not the run.
            pollfd p{fd, POLLOUT, 0};
            int ready = poll(&p, 1, 1000);
            if (ready == 0 || (ready < 0 && errno != EINTR))
                return false;
        } else {
            return false;  // nobody to show it to; the run goes on
        }
    }
    return true;
}

void flush_out()
{
    if (out_length > 0)
        write_all(STDOUT_FILENO, out, out_length);
    out_length = 0;
}

void put_bytes(const char *bytes, size_t length)
{
    if (length > sizeof out - out_length)
        flush_out();
    if (length > sizeof out) {
        write_all(STDOUT_FILENO, bytes, length);
        return;
    }
    memcpy(out + out_length, bytes, length);
    out_length += length;
}

// The digits of a number below 1000 at `to`; returns how many.
size_t put_decimal(char *to, unsigned value)
{
    size_t n = 0;
    if (value >= 100)
        to[n++] = static_cast<char>('0' + value / 100);
    if (value >= 10)
        to[n++] = static_cast<char>('0' + value / 10 % 10);
    to[n++] = static_cast<char>('0' + value % 10);
    return n;
}

void put_byte(char ch)
{
    if (out_length == sizeof out)
        flush_out();
    out[out_length++] = ch;
}

// A byte at the cursor by the Windows console's cell rules. Where the cells
// move to the next row (a newline, or column 79 written) the terminal gets
// CR LF at once, where it would wait for the next character, and scrolls at
// the bottom as the Windows console does.
void put_char(unsigned char ch)
{
    // A control byte or a byte outside ASCII must not reach the terminal
    // raw: it could start an escape sequence or move the cursor behind the
    // cells' back.
    if (ch != '\n' && ch != '\r' && ch != '\t' && !printable_byte(ch))
        ch = '?';
    const cell_step step = cell_screen_put(&screen, ch);
    // A terminal of other than 25 rows scrolls where the cells do not, or
    // the other way round.
    const int rows = terminal_rows > 0 ? terminal_rows : CELL_ROWS;
    if (step.next_row && rows != CELL_ROWS && (step.scrolled || step.row == rows - 1))
        redraw_after_print = true;
    if (screen_hidden)
        return;
    for (int i = 0; i < step.cells; ++i)
        put_byte(ch == '\t' ? ' ' : static_cast<char>(ch));
    if (step.next_row)
        put_bytes("\r\n", 2);
    else if (ch == '\r')
        put_byte('\r');
}

// Windows colour bits are blue 1, green 2, red 4; ANSI colours count red 1,
// green 2, blue 4.
int ansi_colour(unsigned bits) { return static_cast<int>(((bits & 1u) << 2) | (bits & 2u) | ((bits & 4u) >> 2)); }

// The SGR of a console attribute. Every line drawn sets its colour and
// place: spelt out by hand, these cost a few dozen instructions where
// snprintf costs a thousand.
void put_sgr(uint16_t attribute)
{
    colours_changed = 1;
    unsigned foreground = attribute & 0x0Fu;
    unsigned background = (attribute >> 4) & 0x0Fu;
    char sgr[24] = "\x1b[0;";
    size_t n = 4;
    n += put_decimal(sgr + n, ((foreground & 8u) ? 90u : 30u) + static_cast<unsigned>(ansi_colour(foreground)));
    sgr[n++] = ';';
    n += put_decimal(sgr + n, ((background & 8u) ? 100u : 40u) + static_cast<unsigned>(ansi_colour(background)));
    sgr[n++] = 'm';
    put_bytes(sgr, n);
}

void put_cup(int column, int row)
{
    char cup[16] = "\x1b[";
    size_t n = 2;
    n += put_decimal(cup + n, static_cast<unsigned>(row + 1));
    cup[n++] = ';';
    n += put_decimal(cup + n, static_cast<unsigned>(column + 1));
    cup[n++] = 'H';
    put_bytes(cup, n);
}

void restore_modes()
{
    if (modes_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
        modes_changed = 0;
    }
}

// The default colours and the user's title back, straight to the terminal:
// nothing the run still had waiting in `out` comes after them.
void give_back_colours_and_title()
{
    char bytes[sizeof COLOURS_RESET + sizeof TITLE_POP];
    size_t n = 0;
    if (colours_changed) {
        memcpy(bytes + n, COLOURS_RESET, sizeof COLOURS_RESET - 1);
        n += sizeof COLOURS_RESET - 1;
        colours_changed = 0;
    }
    if (title_pushed) {
        memcpy(bytes + n, TITLE_POP, sizeof TITLE_POP - 1);
        n += sizeof TITLE_POP - 1;
        title_pushed = 0;
    }
    if (n > 0)
        write_all(STDOUT_FILENO, bytes, n);
}

void on_exit_restore()
{
    flush_out();
    give_back_colours_and_title();
    restore_modes();
}

// The terminal's size now; 0 by 0 when it cannot be known (a
// pseudo-terminal nobody has sized says 0 by 0 too).
void read_terminal_size()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        size = winsize{};
    terminal_columns = size.ws_col;
    terminal_rows = size.ws_row;
}

// The first colour or place set: a terminal is cleared whole, in the
// screen's colours, and is the screen's from now on. Output that is no
// terminal is written as it comes.
void take_terminal()
{
    static bool looked;
    if (looked)
        return;
    looked = true;
    if (!isatty(STDOUT_FILENO))
        return;
    read_terminal_size();
    terminal_taken = true;
    put_sgr(CLEAR_ATTRIBUTE);
    put_bytes(CLEAR_WHOLE, sizeof CLEAR_WHOLE - 1);
}

// The window title set again, pushed first when it was given back.
void take_title_again()
{
    if (title_length == 0)
        return;
    if (!title_pushed) {
        put_bytes(TITLE_PUSH, sizeof TITLE_PUSH - 1);
        title_pushed = 1;
    }
    put_bytes(title_sequence, title_length);
}

// A blank that the clearing leaves as it is: the background is all a blank
// shows.
bool looks_cleared(int row, int column)
{
    return screen.text[row][column] == ' ' && (screen.attributes[row][column] & 0xF0u) == (CLEAR_ATTRIBUTE & 0xF0u);
}

// The whole terminal cleared in the screen's colours, then every row of the
// screen that it has, the cursor and the attribute as the cells hold them;
// or, on a terminal too small for the screen, the one line that says so.
void draw_terminal()
{
    flush_out();
    take_title_again();
    put_sgr(CLEAR_ATTRIBUTE);
    put_bytes(CLEAR_WHOLE, sizeof CLEAR_WHOLE - 1);
    if (screen_hidden) {
        char line[96];
        const int n = snprintf(line, sizeof line, "The terminal is %dx%d; the screen needs at least %dx%d.",
                               terminal_columns, terminal_rows, FIT_COLUMNS, FIT_ROWS);
        // One line: it stops short of the last column, so it never wraps.
        size_t keep = n > 0 ? static_cast<size_t>(n) : 0;
        if (keep > static_cast<size_t>(terminal_columns - 1))
            keep = static_cast<size_t>(terminal_columns - 1);
        put_cup(0, 0);
        put_bytes(line, keep);
        put_bytes("\r\n", 2);
        flush_out();
        return;
    }
    const int rows = terminal_rows > 0 && terminal_rows < CELL_ROWS ? terminal_rows : CELL_ROWS;
    uint16_t current = CLEAR_ATTRIBUTE;
    for (int row = 0; row < rows; ++row) {
        int end = CELL_COLUMNS;
        while (end > 0 && looks_cleared(row, end - 1))
            --end;
        if (end == 0)
            continue;
        put_cup(0, row);
        for (int column = 0; column < end; ++column) {
            if (screen.attributes[row][column] != current) {
                current = screen.attributes[row][column];
                put_sgr(current);
            }
            put_byte(screen.text[row][column]);
        }
    }
    put_sgr(screen.attribute);
    put_cup(screen.cursor.column, screen.cursor.row);
    flush_out();
}

// Where the program may draw (no print half done): a terminal whose size
// changed, or that the shell had while the program was stopped, is drawn
// again whole.
void look_at_terminal()
{
    if ((size_changed == 0 && continued == 0) || !terminal_taken || muted)
        return;
    size_changed = 0;
    continued = 0;
    read_terminal_size();
    screen_hidden = terminal_columns > 0 && (terminal_columns < FIT_COLUMNS || terminal_rows < FIT_ROWS);
    draw_terminal();
}

// Modes of ours in force when the program was stopped: taken again when it
// is continued.
volatile sig_atomic_t modes_before_stop;

// Ctrl-Z: give the shell its terminal back while stopped, the cursor under
// the screen, so the shell's lines do not land in it. The way back is
// SIGCONT's.
void on_stop_signal(int)
{
    int saved_errno = errno;
    if (modes_changed)
        modes_before_stop = 1;
    if (terminal_taken)
        write_all(STDOUT_FILENO, BELOW_THE_SCREEN, sizeof BELOW_THE_SCREEN - 1);
    give_back_colours_and_title();
    restore_modes();
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued: on_continue_signal has run.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    errno = saved_errno;
}

// "fg" (or any SIGCONT, a stop the program could not see coming included):
// our modes again, and the whole screen drawn again at the next place the
// program may draw, the title and colours with it.
void on_continue_signal(int)
{
    int saved_errno = errno;
    if ((modes_before_stop || modes_changed) && tcsetattr(STDIN_FILENO, TCSANOW, &running_modes) == 0)
        modes_changed = 1;
    modes_before_stop = 0;
    if (terminal_taken)
        colours_changed = 1;
    continued = 1;
    errno = saved_errno;
}

void on_size_signal(int) { size_changed = 1; }

void install_handlers()
{
    way_out_catch_signals();
    struct sigaction old {};
    sigaction(SIGTSTP, nullptr, &old);
    if (old.sa_handler != SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTSTP, &action, nullptr);
    }
    // Restarted, so that a resize costs no read or write its bytes.
    struct sigaction action {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_continue_signal;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = on_size_signal;
    sigaction(SIGWINCH, &action, nullptr);
}

// Keys without echo, one at a time, Ctrl-C still a signal; Enter as CR and
// no flow-control keys, as the Windows key read gives them.
void enter_key_mode()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0)
        return;
    running_modes = saved_modes;
    running_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    running_modes.c_lflag |= ISIG;
    running_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
    running_modes.c_cc[VMIN] = 1;
    running_modes.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &running_modes) == 0)
        modes_changed = 1;
}

// A key's codes go in together or not at all: a flood of keys loses the
// newest, never half a key.
void queue_key(const uint8_t *codes, int count)
{
    if (keys_count + static_cast<size_t>(count) > sizeof keys)
        return;
    for (int i = 0; i < count; ++i) {
        keys[(keys_head + keys_count) % sizeof keys] = codes[i];
        ++keys_count;
    }
}

// Reads what stdin has now, waiting at most `wait_ms`. False when nothing
// came.
bool read_input(int wait_ms)
{
    if (input_ended || pending_length == sizeof pending_bytes)
        return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, wait_ms);
    if (ready < 0 && errno == EINTR)
        return false;
    if (ready < 0 || (ready > 0 && (p.revents & POLLNVAL))) {
        input_ended = true;
        return false;
    }
    if (ready == 0)
        return false;
    ssize_t n = read(STDIN_FILENO, pending_bytes + pending_length, sizeof pending_bytes - pending_length);
    if (n > 0) {
        pending_length += static_cast<size_t>(n);
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    // End of input, or a terminal hung up: no key will come again.
    input_ended = true;
    return false;
}

void decode_pending()
{
    size_t start = 0;
    bool waited = false;
    while (start < pending_length) {
        if (!input_is_terminal) {
            queue_key(&pending_bytes[start++], 1);
            continue;
        }
        uint8_t codes[2];
        int count = 0;
        size_t used =
            console_decode_key(pending_bytes + start, pending_length - start, waited || input_ended, codes, &count);
        if (used == 0) {
            // The start of a sequence: give the terminal a moment for the rest.
            memmove(pending_bytes, pending_bytes + start, pending_length - start);
            pending_length -= start;
            start = 0;
            read_input(ESCAPE_WAIT_MS);
            waited = true;
            continue;
        }
        queue_key(codes, count);
        start += used;
    }
    pending_length = 0;
}
}  // namespace

void console_give_back_at_signal()
{
    restore_modes();
    give_back_colours_and_title();
}

os_handle console_open()
{
    if (!opened) {
        opened = true;
        input_is_terminal = isatty(STDIN_FILENO) != 0;
        cell_screen_reset(&screen, ' ', CLEAR_ATTRIBUTE, CLEAR_ATTRIBUTE);
        install_handlers();
        enter_key_mode();
        atexit(on_exit_restore);
    }
    return &console_token;
}

void console_mute(bool on) { muted = on; }

void console_streams(bool *input_terminal, bool *output_terminal)
{
    *input_terminal = isatty(STDIN_FILENO) != 0;
    *output_terminal = isatty(STDOUT_FILENO) != 0;
}

bool console_size(int *columns, int *rows)
{
    winsize size{};
    // A pseudo-terminal nobody has sized reports 0 by 0: unknown, not small.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    *columns = size.ws_col;
    *rows = size.ws_row;
    return true;
}

void console_set_title(const char *title)
{
    if (muted)
        return;
    // OSC 0: "ESC ] 0 ;", the title, BEL.
    static const char OSC_TITLE[] = "\x1b]0;";
    size_t n = 0;
    for (; n < sizeof OSC_TITLE - 1; ++n)
        title_sequence[n] = OSC_TITLE[n];
    for (const char *p = title; *p != '\0' && p - title < 200; ++p)
        title_sequence[n++] = shown_byte(*p);
    title_sequence[n++] = '\a';
    title_length = n;
    if (!title_pushed) {
        put_bytes(TITLE_PUSH, sizeof TITLE_PUSH - 1);
        title_pushed = 1;
    }
    put_bytes(title_sequence, title_length);
}

bool console_set_attribute(os_handle console, uint16_t attribute)
{
    if (console != &console_token)
        return false;
    if (muted)
        return true;
    take_terminal();
    screen.attribute = attribute;
    if (!screen_hidden)
        put_sgr(attribute);
    return true;
}

bool console_set_cursor(os_handle console, int16_t column, int16_t row)
{
    if (console != &console_token || column < 0 || row < 0 || column >= CELL_COLUMNS || row >= CELL_ROWS)
        return false;
    if (muted)
        return true;
    cell_screen_move(&screen, column, row);
    take_terminal();
    if (!screen_hidden)
        put_cup(column, row);
    return true;
}

bool console_get_place(os_handle console, int16_t *column, int16_t *row, uint16_t *attribute)
{
    if (console != &console_token)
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
    look_at_terminal();
    va_list args;
    va_start(args, format);
    // print_at's "%s": the text goes to the cells as it stands, with the
    // same bound a formatted print has, and without the formatter's cost.
    const char *source = text;
    size_t full = 0;
    bool plain = format[0] == '%' && format[1] == 's' && format[2] == '\0';
    if (plain) {
        va_list peek;
        va_copy(peek, args);
        source = va_arg(peek, const char *);
        va_end(peek);
        plain = source != nullptr;  // the formatter's "(null)" otherwise
    }
    if (plain) {
        full = strlen(source);
    } else {
        int formatted = vsnprintf(text, sizeof text, format, args);
        if (formatted < 0) {
            va_end(args);
            return formatted;
        }
        source = text;
        full = static_cast<size_t>(formatted);
    }
    va_end(args);
    size_t length = full < sizeof text ? full : sizeof text - 1;
    for (size_t i = 0; i < length; ++i)
        put_char(static_cast<unsigned char>(source[i]));
    flush_out();
    if (redraw_after_print && terminal_taken) {
        redraw_after_print = false;
        draw_terminal();
    }
    return full > INT_MAX ? INT_MAX : static_cast<int>(full);
}

void console_bell()
{
    if (muted)
        return;
    put_byte('\a');
    flush_out();
}

bool console_key_waiting()
{
    look_at_terminal();
    flush_out();
    if (keys_count == 0 && read_input(0))
        decode_pending();
    return keys_count > 0;
}

bool console_wait_key(uint32_t ms)
{
    const uint64_t until_us = clock_now_us() + uint64_t{ms} * 1000;
    for (;;) {
        if (console_key_waiting())
            return true;
        const uint64_t now_us = clock_now_us();
        if (now_us >= until_us)
            return false;
        const int left_ms = static_cast<int>((until_us - now_us + 999) / 1000);
        // No key can come any more: the time is waited out all the same,
        // so that a caller waiting for keys does not spin.
        if (input_ended) {
            clock_sleep_ms(static_cast<uint32_t>(left_ms));
            return false;
        }
        // A signal (a resize, a continue) ends the wait early: the screen
        // is then drawn again above.
        if (read_input(left_ms))
            decode_pending();
    }
}

int console_read_key()
{
    if (keys_count == 0 && !console_key_waiting())
        return 0;
    uint8_t code = keys[keys_head];
    keys_head = (keys_head + 1) % sizeof keys;
    --keys_count;
    return code;
}

int console_peek_keys(uint8_t *codes, int max)
{
    // Whatever the terminal has by now, behind the keys already decoded.
    look_at_terminal();
    flush_out();
    if (read_input(0))
        decode_pending();
    int n = 0;
    for (size_t i = 0; i < keys_count && n < max; ++i)
        codes[n++] = keys[(keys_head + i) % sizeof keys];
    return n;
}

bool console_close(os_handle console)
{
    if (console != &console_token)
        return false;
    flush_out();
    give_back_colours_and_title();
    restore_modes();
    return true;
}

bool plain_write(plain_stream stream, const char *text)
{
    return write_all(stream == PLAIN_ERR ? STDERR_FILENO : STDOUT_FILENO, text, strlen(text));
}
