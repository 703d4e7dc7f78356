// Test support for the link and frame layers: a fresh fake line and console
// with the port opened as start-up opens it, and the line's timeline as
// short text ("w55" write, "rAA" read, "r-" read that timed out).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/console.h"
#include "platform/serial-fake.h"

// Resets the fakes (every cell of the screen to `fill`), opens the port at
// 4800 baud with its 2000 ms time-out and returns the console handle.
inline os_handle open_fake_link(char fill = ' ')
{
    fake_clock_reset();
    fake_serial_reset();
    fake_console_reset(fill);
    open_serial_port(4800, "\\\\.\\com1");
    return console_open();
}

inline uint64_t now_ms() { return clock_now_us() / 1000; }

// The timeline from event `from` on, one word per write, read, break level
// and purge, joined by spaces.
inline std::string line_since(size_t from = 0)
{
    std::string out;
    const auto &timeline = fake_serial_timeline();
    for (size_t i = from; i < timeline.size(); ++i) {
        const fake_line_event &e = timeline[i];
        char word[32];
        switch (e.kind) {
        case FAKE_SERIAL_WRITE: snprintf(word, sizeof word, "w%02X", e.byte); break;
        case FAKE_SERIAL_READ:
            if (e.requested == 1 && e.got == 1)
                snprintf(word, sizeof word, "r%02X", e.byte);
            else if (e.requested == 1)
                snprintf(word, sizeof word, "r-");
            else
                snprintf(word, sizeof word, "r%u/%u", static_cast<unsigned>(e.got), static_cast<unsigned>(e.requested));
            break;
        case FAKE_SERIAL_BREAK_ON: snprintf(word, sizeof word, "break"); break;
        case FAKE_SERIAL_BREAK_OFF: snprintf(word, sizeof word, "idle"); break;
        case FAKE_SERIAL_PURGE: snprintf(word, sizeof word, "purge%u", static_cast<unsigned>(e.requested)); break;
        default: continue;
        }
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

inline size_t line_mark() { return fake_serial_timeline().size(); }

// The bytes written from event `from` on, in order.
inline std::vector<uint8_t> written_since(size_t from)
{
    std::vector<uint8_t> bytes;
    const auto &timeline = fake_serial_timeline();
    for (size_t i = from; i < timeline.size(); ++i)
        if (timeline[i].kind == FAKE_SERIAL_WRITE)
            bytes.push_back(timeline[i].byte);
    return bytes;
}
