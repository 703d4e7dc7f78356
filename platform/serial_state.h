// What a port without a driver behind it keeps (the fake line, the simulated
// one): whether it is open, and its settings and time-outs as last set, with
// the get and set operations on them. Each returns false, and leaves *out
// alone, while the port is closed.
#pragma once

#include "platform/serial.h"

// What a serial driver reports before anyone has configured the port:
// 9600 baud 8N1, DTR and RTS on, no flow control.
constexpr serial_settings fresh_serial_settings()
{
    serial_settings s{};
    s.baud_rate = 9600;
    s.binary = true;
    s.dtr_control = SERIAL_DTR_CONTROL_ENABLE;
    s.tx_continue_on_xoff = true;
    s.rts_control = SERIAL_RTS_CONTROL_ENABLE;
    s.byte_size = 8;
    s.parity = SERIAL_NOPARITY;
    s.stop_bits = SERIAL_ONESTOPBIT;
    return s;
}
constexpr serial_settings SERIAL_FRESH_SETTINGS = fresh_serial_settings();

struct serial_state {
    bool open;
    serial_settings settings;
    serial_timeouts timeouts;  // all zero until set
};

inline void serial_state_open(serial_state *s) { *s = serial_state{true, SERIAL_FRESH_SETTINGS, serial_timeouts{}}; }

inline bool serial_state_get_settings(const serial_state *s, serial_settings *out)
{
    if (!s->open)
        return false;
    *out = s->settings;
    return true;
}

inline bool serial_state_set_settings(serial_state *s, const serial_settings *in)
{
    if (!s->open)
        return false;
    s->settings = *in;
    return true;
}

inline bool serial_state_get_timeouts(const serial_state *s, serial_timeouts *out)
{
    if (!s->open)
        return false;
    *out = s->timeouts;
    return true;
}

inline bool serial_state_set_timeouts(serial_state *s, const serial_timeouts *in)
{
    if (!s->open)
        return false;
    s->timeouts = *in;
    return true;
}
