// Helper program for the terminal console's tests: runs the console as the
// system does, on whatever terminal or pipe the test gives it.
//   keys   print "ready", then the code of every key, as two hex digits and a space,
//          until no key has come for a while
//   burst N  as keys, but the first key test only once N bytes wait on the
//          terminal, so that a burst arrives in one read
//   wait   print "ready", then test for keys until killed
//   exit1  print "ready", end with exit(1) without closing the console
//   close  close the console and return 0
//   drawn END  set the title and a colour, print "ready", then end as END
//          says: wait (until killed), exit1, close
//   size   print the console's size as "COLUMNSxROWS", or "unknown"
//   screen draw the screen console_probe_test_support.h holds, "ready" on row 24 last,
//          then test for keys until killed, each key's letter at the cursor
//   scroll draw "first" on row 0 and "last\n" on row 24, which scrolls the
//          screen, then test for keys until killed
//   waitkey print "ready", wait up to 300 ms for a key twice, printing
//          "key" or "none" for each, and "whole" for a wait of 250 ms or more
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_probe_test_support.h"

namespace {
int print_keys()
{
    for (int idle = 0; idle < 100;) {
        if (console_key_waiting()) {
            console_printf("%02X ", console_read_key());
            idle = 0;
        } else {
            clock_sleep_ms(5);
            ++idle;
        }
    }
    console_printf("end\n");
    return 0;
}
}  // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    os_handle console = console_open();
    if (strcmp(mode, "keys") == 0) {
        console_printf("ready\n");
        return print_keys();
    }
    if (strcmp(mode, "burst") == 0 && argc > 2) {
        long wanted = strtol(argv[2], nullptr, 10);
        console_printf("ready\n");
        int waiting = 0;
        for (int i = 0; i < 1000 && (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting < wanted); ++i)
            clock_sleep_ms(5);
        return print_keys();
    }
    if (strcmp(mode, "wait") == 0) {
        console_printf("ready\n");
        for (;;) {
            console_key_waiting();
            clock_sleep_ms(5);
        }
    }
    if (strcmp(mode, "drawn") == 0 && argc > 2) {
        console_set_title("probe");
        console_set_attribute(console, 15);
        console_printf("ready\n");
        if (strcmp(argv[2], "exit1") == 0)
            exit(1);
        if (strcmp(argv[2], "close") == 0)
            return console_close(console) ? 0 : 1;
        for (;;) {
            console_key_waiting();
            clock_sleep_ms(5);
        }
    }
    if (strcmp(mode, "exit1") == 0) {
        console_printf("ready\n");
        exit(1);
    }
    if (strcmp(mode, "size") == 0) {
        int columns = 0;
        int rows = 0;
        if (console_size(&columns, &rows))
            console_printf("%dx%d\n", columns, rows);
        else
            console_printf("unknown\n");
        return 0;
    }
    if (strcmp(mode, "screen") == 0 || strcmp(mode, "scroll") == 0) {
        const bool scroll = strcmp(mode, "scroll") == 0;
        console_set_title("probe");
        for (const probe_line *line = scroll ? PROBE_SCROLL : PROBE_SCREEN; line->text != nullptr; ++line) {
            console_set_attribute(console, line->attribute);
            console_set_cursor(console, line->column, line->row);
            console_printf("%s", line->text);
        }
        for (;;) {
            if (console_key_waiting())
                console_printf("%c", console_read_key());
            clock_sleep_ms(5);
        }
    }
    if (strcmp(mode, "waitkey") == 0) {
        console_printf("ready\n");
        for (int i = 0; i < 2; ++i) {
            const uint64_t start_us = clock_now_us();
            const bool key = console_wait_key(300);
            console_printf("%s%s ", key ? "key" : "none", clock_now_us() - start_us >= 250000 ? " whole" : "");
            if (key)
                console_read_key();
        }
        console_printf("end\n");
        return 0;
    }
    if (strcmp(mode, "close") == 0) {
        console_close(console);
        return 0;
    }
    return 2;
}
