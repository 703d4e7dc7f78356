#include "check/line_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check/verdict.h"
#include "link/line.h"
#include "link/serial_port.h"
#include "platform/clock.h"

const char LATENCY_COST[] = "at 16 ms a pass takes two to three times as long as at 1 ms";

namespace {

// A byte of 0x55 alternates its bits: a wrong speed shows in its echo.
constexpr uint8_t ECHO_TEST_BYTE = 0x55;
// Far longer than any echo, a latency timer's included.
constexpr uint32_t ECHO_WAIT_MS = 500;
// Three byte times: an echo later than this has waited in the adapter.
constexpr uint64_t SLOW_ECHO_US = 6000;
// How long the break is held, when the test byte is written into it, and
// how long the line then stays idle: long enough for an ECU that took our
// bytes for the start of an address to give up before the wake-up.
constexpr uint64_t BREAK_US = 1000000;
constexpr uint64_t BREAK_BYTE_AT_US = 500000;
constexpr uint32_t IDLE_AFTER_MS = 2500;
// Before the first test byte the line must be quiet: an ECU left in its
// session by an earlier run takes test bytes for a frame until it drops
// the session (after about a second without a block), and bytes from
// something still talking would pass for echoes. Quiet is no byte for
// longer than that second, within a bounded wait; the byte bound holds
// more than the line carries in that time at 4800 baud.
constexpr uint32_t QUIET_MS = 1200;
constexpr uint32_t QUIET_WITHIN_MS = 5000;
constexpr int QUIET_MAX_BYTES = 2500;
// A held break's 0x00 comes back a byte time after it begins (2 ms, later
// by an adapter's latency timer); a driver that fakes the break with a slow
// NUL byte (CH340's fallback) gives it after about 200 ms.
constexpr uint64_t FAKED_BREAK_US = 100000;

// The port's own time-outs, with reads waiting at most `ms`.
void wait_reads_at_most(uint32_t ms)
{
    serial_timeouts t = port_timeouts;
    t.read_total_constant = ms;
    t.read_total_multiplier = 0;
    t.read_interval = 0;
    line_set_timeouts(port_handle, &t);
}

void restore_timeouts() { line_set_timeouts(port_handle, &port_timeouts); }

// One byte, waiting until `deadline_us` at most, traced as `kind`. False
// when none came.
bool read_until(uint64_t deadline_us, uint8_t *byte, trace_kind kind)
{
    const uint64_t now = clock_now_us();
    if (now >= deadline_us)
        return false;
    wait_reads_at_most(static_cast<uint32_t>((deadline_us - now + 999) / 1000));
    uint32_t got = 0;
    line_trace_next(TRACE_BYTE, kind);
    line_read(port_handle, byte, 1, &got);
    return got == 1;
}

// Ten values: an insertion sort. std::sort here trips g++ 12's -Warray-bounds
// (a false alarm, fatal under -Werror).
void sort(uint64_t *values, int count)
{
    for (int i = 1; i < count; ++i)
        for (int k = i; k > 0 && values[k - 1] > values[k]; --k) {
            uint64_t swap = values[k];
            values[k] = values[k - 1];
            values[k - 1] = swap;
        }
}

double ms_of(uint64_t us) { return static_cast<double>(us) / 1000.0; }

// What came while the line was waited on to fall quiet.
struct line_noise {
    int bytes;
    uint8_t first[3];
    uint64_t for_us;  // from the first byte to the last
};

// Waits until nothing has arrived for QUIET_MS; false when the line is
// still talking after QUIET_WITHIN_MS (or QUIET_MAX_BYTES).
bool wait_for_quiet_line(line_noise *noise)
{
    *noise = line_noise{};
    const uint64_t start = clock_now_us();
    uint64_t first_at = 0;
    uint8_t byte = 0;
    // Whoever else is talking: what its bytes are is not known.
    while (read_until(clock_now_us() + uint64_t{QUIET_MS} * 1000, &byte, TRACE_BYTE)) {
        const uint64_t now = clock_now_us();
        if (noise->bytes == 0)
            first_at = now;
        if (noise->bytes < 3)
            noise->first[noise->bytes] = byte;
        ++noise->bytes;
        noise->for_us = now - first_at;
        if (now - start >= uint64_t{QUIET_WITHIN_MS} * 1000 || noise->bytes >= QUIET_MAX_BYTES)
            return false;
    }
    return true;
}

// The first bytes heard, as "55 01 8A".
void format_first_bytes(const line_noise &noise, char *text, size_t size)
{
    text[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < noise.bytes && i < 3 && used < size; ++i)
        used += static_cast<size_t>(snprintf(text + used, size - used, "%s%02X", i ? " " : "", noise.first[i]));
}

// False when the line never fell quiet: the echo test would mean nothing.
bool check_line_quiet()
{
    line_noise noise{};
    const bool quiet = wait_for_quiet_line(&noise);
    if (quiet && noise.bytes == 0)
        return true;
    char first[16];
    format_first_bytes(noise, first, sizeof first);
    if (!quiet) {
        verdict_fail("line", "something is still talking on the line: %d bytes in %.1f s", noise.bytes,
                     ms_of(noise.for_us) / 1000.0);
        verdict_detail("never %.1f s without a byte; the first: %s", QUIET_MS / 1000.0, first);
        verdict_fix("end any other tester or program on the port or K-line; check again");
        return false;
    }
    verdict_warn("line", "not quiet at first: %d byte%s in %.1f s, then quiet", noise.bytes,
                 noise.bytes == 1 ? "" : "s", ms_of(noise.for_us) / 1000.0);
    verdict_detail("the first: %s", first);
    verdict_fix("if it happens again, end the other tester or program on the line");
    return true;
}

// An ELM327 answers "ATI" with its name ("ELM327 v1.5"), at one of these.
constexpr uint32_t ELM327_SPEEDS[] = {38400, 9600};
constexpr uint32_t ELM327_WAIT_MS = 1000;

// Asks the device for its identity at the usual ELM327 speeds; the line is
// back at the K-line's settings after. True, with the name and the speed
// that answered, when an ELM327 did.
bool ask_elm327(char *name, size_t size, uint32_t *baud)
{
    bool found = false;
    for (uint32_t speed : ELM327_SPEEDS) {
        serial_settings s = port_settings;
        s.baud_rate = speed;
        line_set_settings(port_handle, &s);
        line_purge(port_handle, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
        const char ask[] = "ATI\r";
        uint32_t written = 0;
        line_write(port_handle, ask, sizeof ask - 1, &written);
        // Its echo of the command, its answer, and its prompt '>' at the end.
        char heard[64];
        size_t used = 0;
        const uint64_t deadline = clock_now_us() + uint64_t{ELM327_WAIT_MS} * 1000;
        uint8_t byte = 0;
        // The command and its answer are no K-line bytes: not said.
        while (used + 1 < sizeof heard && read_until(deadline, &byte, TRACE_BYTE) && byte != '>')
            heard[used++] = static_cast<char>(byte);
        heard[used] = '\0';
        const char *at = strstr(heard, "ELM");
        if (at != nullptr) {
            size_t length = strcspn(at, "\r\n");
            if (length >= size)
                length = size - 1;
            memcpy(name, at, length);
            name[length] = '\0';
            *baud = speed;
            found = true;
            break;
        }
    }
    line_set_settings(port_handle, &port_settings);
    line_purge(port_handle, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
    restore_timeouts();
    return found;
}

}  // namespace

void check_settings(bool modem_lines)
{
    serial_settings s{};
    if (!line_get_settings(port_handle, &s)) {
        verdict_fail("settings", "the port does not report its settings");
        verdict_fix("try another interface or driver");
        return;
    }
    char wrong[256] = "";
    size_t used = 0;
    auto add = [&](const char *what) {
        used += static_cast<size_t>(snprintf(wrong + used, sizeof wrong - used, "%s%s", used ? ", " : "", what));
        if (used >= sizeof wrong)
            used = sizeof wrong - 1;
    };
    char speed[48];
    if (s.baud_rate != LINE_BAUD) {
        snprintf(speed, sizeof speed, "%lu baud, not 4800", static_cast<unsigned long>(s.baud_rate));
        add(speed);
    }
    if (s.byte_size != 8 || s.parity != SERIAL_NOPARITY || s.stop_bits != SERIAL_ONESTOPBIT)
        add("not 8N1");
    if (s.outx_cts_flow || s.outx_dsr_flow || s.out_x || s.in_x || s.dsr_sensitivity ||
        s.rts_control == SERIAL_RTS_CONTROL_HANDSHAKE || s.dtr_control == SERIAL_DTR_CONTROL_HANDSHAKE)
        add("flow control on");
    if (!s.binary || s.parity_check || s.error_char || s.null_strip)
        add("not raw");
    if (modem_lines && (s.dtr_control == SERIAL_DTR_CONTROL_ENABLE || s.rts_control == SERIAL_RTS_CONTROL_ENABLE))
        add("DTR or RTS on");
    if (used == 0) {
        verdict_ok("settings", "read back: 4800 8N1, raw, no flow control%s", modem_lines ? ", DTR and RTS off" : "");
        return;
    }
    verdict_fail("settings", "read back after they were set: %s", wrong);
    verdict_detail("the driver does not take the K-line's settings");
    verdict_fix("try another interface, or another driver for it");
}

namespace {

// Writes the test bytes and reads their echoes; when none came back, asks
// the device whether it is an ELM327.
void measure_echo(echo_seen *seen)
{
    *seen = echo_seen{};
    seen->all_zero = true;
    for (int i = 0; i < ECHO_BYTES; ++i) {
        const uint8_t sent = ECHO_TEST_BYTE;
        uint32_t written = 0;
        const uint64_t start = clock_now_us();
        line_write(port_handle, &sent, 1, &written);
        uint8_t echo = 0;
        // The test byte is no frame's: written plain, read back as its echo.
        if (!read_until(start + uint64_t{ECHO_WAIT_MS} * 1000, &echo, TRACE_ECHO)) {
            // Nothing at all for the first two: no need to wait out the rest.
            if (++seen->missing == 2 && seen->back == 0)
                break;
            continue;
        }
        seen->times[seen->back++] = clock_now_us() - start;
        if (echo != sent) {
            if (seen->changed++ == 0)
                seen->changed_to = echo;
            seen->all_zero = seen->all_zero && echo == 0x00;
        }
    }
    restore_timeouts();
    if (seen->back == 0)
        seen->elm327 = ask_elm327(seen->elm327_name, sizeof seen->elm327_name, &seen->elm327_baud);
}

// Sets the break, reads what comes back of it, writes a byte into it half-way
// and reads whether that comes back before the break ends; then the line is
// left idle.
void measure_break(break_seen *seen)
{
    *seen = break_seen{};
    const uint64_t start = clock_now_us();
    if (!line_set_break(port_handle)) {
        seen->refused = true;
        snprintf(seen->refusal, sizeof seen->refusal, "%s", line_break_refusal(port_handle));
        line_clear_break(port_handle);
        clock_sleep_ms(IDLE_AFTER_MS);
        return;
    }
    // The interface returns the break as a zero byte soon after it begins.
    uint8_t byte = 0;
    // The interface's echo of the line held low: the 00 of a break.
    while (read_until(start + BREAK_BYTE_AT_US, &byte, TRACE_ECHO)) {
        if (byte == 0x00 && !seen->zero) {
            seen->zero = true;
            seen->zero_after_us = clock_now_us() - start;
        } else if (byte != 0x00 && !seen->zero && !seen->other) {
            seen->other = true;
            seen->other_byte = byte;
        }
    }
    // A byte written into a held break cannot come back before it is
    // cleared; one that does went out on a line that was idle again.
    const uint64_t written_at = clock_now_us();
    const uint8_t test = ECHO_TEST_BYTE;
    uint32_t written = 0;
    line_write(port_handle, &test, 1, &written);
    while (read_until(start + BREAK_US, &byte, TRACE_ECHO))
        if (byte != 0x00 && !seen->came_back) {
            seen->came_back = true;
            seen->back_after_us = clock_now_us() - written_at;
        }
    line_clear_break(port_handle);
    restore_timeouts();
    clock_sleep_ms(IDLE_AFTER_MS);
}

}  // namespace

bool check_echo()
{
    if (!check_line_quiet()) {
        restore_timeouts();
        return false;
    }
    echo_seen seen{};
    measure_echo(&seen);
    return judge_echo(seen);
}

bool judge_echo(const echo_seen &seen)
{
    const int back = seen.back;
    if (back == 0) {
        if (seen.elm327) {
            verdict_fail("echo", "an ELM327, not a K-line interface: \"%s\"", seen.elm327_name);
            verdict_detail("it answers ATI at %lu baud; an ELM327 cannot speak this protocol",
                           static_cast<unsigned long>(seen.elm327_baud));
            verdict_fix("use a KKL interface (a plain K-line one) in its place");
            return false;
        }
        verdict_fail("echo", "no echo: nothing came back of the bytes sent");
        verdict_detail("nor does anything answer ATI at 38400 or 9600 baud, as an ELM327 would");
        verdict_fix("measure 12 V on pin 16 (there with the ignition off too)");
        verdict_fix("if it is missing, check the fuse that feeds pin 16");
        verdict_fix("check the earth on pins 4 and 5 of the socket");
        verdict_fix("check the K-line (pin 7): connected, and not shorted to 12 V");
        return false;
    }
    uint64_t times[ECHO_BYTES];
    memcpy(times, seen.times, sizeof times);
    sort(times, back);
    const uint64_t median = back % 2 ? times[back / 2] : (times[back / 2 - 1] + times[back / 2]) / 2;
    const uint64_t worst = times[back - 1];
    if (seen.changed > 0 && seen.all_zero) {
        verdict_fail("echo", "%d of %d came back as 00 (55 sent): the line is held low", seen.changed, back);
        verdict_detail("a short to earth, or another tester on the line pulling it down");
        verdict_fix("unplug any other tester or scan tool from the socket");
        verdict_fix("look for a short to earth on the K-line (pin 7) and its wiring");
        return true;
    }
    if (seen.changed > 0) {
        verdict_fail("echo", "%d of %d bytes came back changed (%02X sent, %02X back)", seen.changed, back,
                     ECHO_TEST_BYTE, seen.changed_to);
        verdict_detail("not a wrong speed, which echoes unchanged: transceiver, wiring or noise");
        verdict_fix("check the plug in the socket and the earth on pins 4 and 5");
        verdict_fix("if it stays so, try another interface: its transceiver may be faulty");
        return true;
    }
    if (seen.missing > 0) {
        verdict_fail("echo", "%d of %d bytes did not come back", seen.missing, back + seen.missing);
        verdict_fix("check the plug in the socket and the cable for a loose contact");
        verdict_fix("if it stays so, try another interface: it drops bytes");
        return true;
    }
    if (median > SLOW_ECHO_US) {
        verdict_warn("echo", "%d of %d back unchanged, late: median %.1f, worst %.1f ms", back, ECHO_BYTES,
                     ms_of(median), ms_of(worst));
        verdict_detail("a byte takes 2.1 ms: the adapter holds received bytes back;");
        verdict_detail("%s", LATENCY_COST);
        verdict_fix("set the adapter's latency timer to 1 ms");
        return true;
    }
    verdict_ok("echo", "%d of %d bytes back unchanged; median %.1f ms, worst %.1f ms", back, ECHO_BYTES, ms_of(median),
               ms_of(worst));
    return true;
}

bool check_break(bool pseudo_terminal)
{
    if (pseudo_terminal) {
        verdict_warn("break", "cannot be tested: a pseudo-terminal carries no break");
        verdict_detail("nothing to do here; on a real interface this tells if it is held");
        return true;
    }
    break_seen seen{};
    measure_break(&seen);
    return judge_break(seen);
}

bool judge_break(const break_seen &seen)
{
    if (seen.refused) {
        verdict_fail("break", "the driver refuses the break: %s", seen.refusal[0] ? seen.refusal : "no reason given");
        verdict_detail("the wake-up sends the ECU's address with the break");
        verdict_fix("use an interface with an FTDI chip: its driver holds the break");
        return false;
    }
    if (!seen.zero && seen.other) {
        verdict_fail("break", "came back as %02X, not 00: the line was not held low", seen.other_byte);
        verdict_detail("a held break comes back as 00, a byte of nothing but zero bits");
        verdict_fix("check the plug in the socket and the earth on pins 4 and 5");
        verdict_fix("if it stays so, try another interface: its transceiver may be faulty");
        return false;
    }
    if (!seen.zero) {
        verdict_fail("break", "nothing came back: the break never reached the line");
        verdict_detail("the interface returns a held break as 00 soon after it begins");
        verdict_fix("its driver ignores the break: use an interface with an FTDI chip");
        return false;
    }
    if (seen.zero_after_us > FAKED_BREAK_US) {
        verdict_fail("break", "back as 00 after %.0f ms, not 2: the driver fakes it", ms_of(seen.zero_after_us));
        verdict_detail("a held break comes back in a byte time; CH340's fallback takes 0.2 s");
        verdict_fix("use an interface with an FTDI chip: its driver holds the break");
        return false;
    }
    if (seen.came_back) {
        verdict_fail("break", "a byte written 0.5 s into it came back %.0f ms later: not held",
                     ms_of(seen.back_after_us));
        verdict_fix("its driver cuts the break short: use an interface with an FTDI chip");
        return false;
    }
    verdict_ok("break", "back as 0x00 after %.1f ms and held for the whole second", ms_of(seen.zero_after_us));
    return true;
}
