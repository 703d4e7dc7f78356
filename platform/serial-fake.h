// Test controls of the fake serial line. Its far side is scripted: the
// interface echoes every byte written (ahead of anything else), and the
// ECU's bytes come from a queue the test fills. Everything the system does
// on the line is recorded with its virtual time.
//
// Reads deliver echoes first, then queued ECU bytes; a read that cannot be
// completed takes what there is and advances the virtual clock by the read
// time-out. A purge throws away echoes that have arrived, never the ECU's
// queued bytes (in the lock-step protocol those have not been sent yet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/serial.h"

// What the fake port was asked to do, in its timeline (FAKE_SERIAL_ as the
// fake_serial_ calls: not the link layer's line_ operations).
enum fake_line_event_kind {
    FAKE_SERIAL_OPEN,
    FAKE_SERIAL_CLOSE,
    FAKE_SERIAL_SET_SETTINGS,  // requested: the speed the line now runs at
    FAKE_SERIAL_SET_TIMEOUTS,
    FAKE_SERIAL_WRITE,  // byte: the byte written
    FAKE_SERIAL_READ,   // requested, got: the counts; byte: the first byte read
    FAKE_SERIAL_BREAK_ON,
    FAKE_SERIAL_BREAK_OFF,
    FAKE_SERIAL_PURGE,  // requested: the flags
    // The close gives the port back the settings and time-outs it had at
    // the open; recorded just before FAKE_SERIAL_CLOSE.
    FAKE_SERIAL_GIVE_BACK,
};

struct fake_line_event {
    uint64_t time_us;
    fake_line_event_kind kind;
    uint8_t byte;
    uint32_t requested;
    uint32_t got;
};

// Echo on, opens succeed, nothing queued, empty timeline, the settings a
// fresh port reports.
void fake_serial_reset();

// With echo off the interface returns nothing of what is written.
void fake_serial_set_echo(bool on);
// An interface that takes its power from DTR (or RTS, or both): it echoes
// only while the line is set on (neither after reset).
void fake_serial_set_echo_needs(bool dtr, bool rts);
// An AT-command device behind the port: while the line runs at `baud`,
// each carriage return written brings `reply` back (nothing after reset).
void fake_serial_set_at_device(uint32_t baud, const char *reply);
// A driver that takes the settings but runs the line at this speed, as some
// do silently; 0 (the value after reset): the speed asked for.
void fake_serial_set_speed_taken(uint32_t baud);
// A driver that keeps DTR on whatever it is asked (off after reset).
void fake_serial_set_dtr_stays_on(bool on);
// A driver that refuses the break with this reason ("": one that does it,
// the value after reset).
void fake_serial_set_break_refused(const char *reason);
// Every serial_open fails, as for an absent port (SERIAL_NO_DEVICE unless
// set otherwise below).
void fake_serial_set_open_fails(bool fails);
// Every serial_open fails with this reason and system code (SERIAL_OPENED:
// opens succeed again).
void fake_serial_set_open_failure(serial_open_reason failure, uint32_t code);

// Queues bytes the ECU sends, in order.
void fake_serial_queue(std::initializer_list<uint8_t> bytes);
void fake_serial_queue(const uint8_t *bytes, size_t count);
// Queues the ECU's complements for a frame the system sends (every byte but
// the end byte, which nobody answers).
void fake_serial_queue_acks(std::initializer_list<uint8_t> frame_without_end);
// ECU bytes queued and not yet read.
size_t fake_serial_pending();

// A run that reads more often than this is taken to hang: the next read
// reports it on stderr and aborts, so a fuzzer or a test sees the hang as a
// crash. 0, the value after reset, means no limit.
void fake_serial_set_read_limit(size_t reads);
// serial_read calls since the reset.
size_t fake_serial_reads();
// The device behind the open port vanishes (on) as a pulled USB adapter
// does: a read waits out its time-out and fails, a write fails at once,
// each with "No such device" as serial_io_failure's reason.
void fake_serial_set_gone(bool on);

const std::vector<fake_line_event> &fake_serial_timeline();
// The bytes the system wrote, in order.
std::vector<uint8_t> fake_serial_written();
// The name of the last serial_open, and whether the port is open now.
const std::string &fake_serial_opened_name();
bool fake_serial_is_open();
// The settings and time-outs the port has now: as last set while it is
// open, given back at the close (or the defaults the port reports).
const serial_settings &fake_serial_settings();
const serial_timeouts &fake_serial_timeouts();
// The settings the system last set, kept after the close gave the port's
// own back: what the line ran with.
const serial_settings &fake_serial_last_set_settings();
// Another program has left the closed port with these settings and
// time-outs (it does not give them back).
void fake_serial_leave_port_with(const serial_settings &settings, const serial_timeouts &timeouts);
