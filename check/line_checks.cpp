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

// AT-command devices (an ELM327 and its clones) boot at 38400 or 9600
// baud; some run at 115200, and a tool that finds them also tries 57600
// and 230400. The first character after a pause may be eaten, so a lone
// CR goes first; ATI then brings the name ("ELM327 v1.5") and the prompt.
constexpr uint32_t AT_SPEEDS[] = {38400, 9600, 115200, 57600, 230400};
constexpr uint32_t AT_CR_WAIT_MS = 250;
constexpr uint32_t AT_ATI_WAIT_MS = 750;
constexpr char AT_PROMPT = '>';
constexpr const char *AT_NAME = "LM327";

// Reads into text after `used` until the prompt comes or the wait is over;
// returns the new length.
size_t read_at_reply(char *text, size_t size, size_t used, uint32_t wait_ms)
{
    const uint64_t deadline = clock_now_us() + uint64_t{wait_ms} * 1000;
    uint8_t byte = 0;
    // The commands and their answers are no K-line bytes: not said.
    while (used + 1 < size && read_until(deadline, &byte, TRACE_BYTE)) {
        // A NUL would end the text early: shown as what it is not, '?'.
        text[used++] = byte == 0 ? '?' : static_cast<char>(byte);
        if (byte == AT_PROMPT)
            break;
    }
    text[used] = '\0';
    return used;
}

void write_text(const char *text)
{
    uint32_t written = 0;
    line_write(port_handle, text, static_cast<uint32_t>(strlen(text)), &written);
}

// Asks the device at each speed an AT-command device runs at whether it is
// one; the line is back at the K-line's settings after. True, with what it
// sent and the speed, when a prompt or its name came back.
bool ask_at_device(char *reply, size_t size, uint32_t *baud)
{
    bool found = false;
    for (uint32_t speed : AT_SPEEDS) {
        serial_settings s = port_settings;
        s.baud_rate = speed;
        line_set_settings(port_handle, &s);
        line_purge(port_handle, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
        write_text("\r");
        size_t used = read_at_reply(reply, size, 0, AT_CR_WAIT_MS);
        write_text("ATI\r");
        read_at_reply(reply, size, used, AT_ATI_WAIT_MS);
        if (strchr(reply, AT_PROMPT) != nullptr || strstr(reply, AT_NAME) != nullptr) {
            *baud = speed;
            found = true;
            break;
        }
    }
    if (!found)
        reply[0] = '\0';
    line_set_settings(port_handle, &port_settings);
    line_purge(port_handle, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
    restore_timeouts();
    return found;
}

// The port's settings with these control lines on and the others off.
void hold_lines(uint8_t lines)
{
    port_settings.dtr_control = (lines & LINE_DTR) != 0 ? SERIAL_DTR_CONTROL_ENABLE : SERIAL_DTR_CONTROL_DISABLE;
    port_settings.rts_control = (lines & LINE_RTS) != 0 ? SERIAL_RTS_CONTROL_ENABLE : SERIAL_RTS_CONTROL_DISABLE;
    line_set_settings(port_handle, &port_settings);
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
    // DTR and RTS as the options hold them: off unless asked on.
    const bool dtr = s.dtr_control == SERIAL_DTR_CONTROL_ENABLE;
    const bool rts = s.rts_control == SERIAL_RTS_CONTROL_ENABLE;
    if (modem_lines && dtr != port_dtr_on)
        add(dtr ? "DTR on, not off" : "DTR off, not on as asked");
    if (modem_lines && rts != port_rts_on)
        add(rts ? "RTS on, not off" : "RTS off, not on as asked");
    if (used == 0) {
        const char *lines = !port_dtr_on && !port_rts_on ? ", DTR and RTS off"
                            : !port_rts_on               ? ", DTR on as asked, RTS off"
                            : !port_dtr_on               ? ", RTS on as asked, DTR off"
                                                         : ", DTR and RTS on as asked";
        verdict_ok("settings", "read back: 4800 8N1, raw, no flow control%s", modem_lines ? lines : "");
        return;
    }
    verdict_fail("settings", "read back after they were set: %s", wrong);
    verdict_detail("the driver does not take the K-line's settings");
    verdict_fix("try another interface, or another driver for it");
}

namespace {

// Writes the test bytes and reads their echoes.
void measure_echo_bytes(echo_seen *seen)
{
    seen->back = 0;
    seen->changed = 0;
    seen->missing = 0;
    seen->changed_to = 0;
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
}

// An interface that takes its power or a pull-up from a control line needs
// a moment after the line comes on before it passes bytes.
constexpr uint32_t LINE_POWER_UP_MS = 200;
// Tried in this order when nothing echoes with both off.
constexpr uint8_t LINE_TRIES[] = {LINE_DTR, LINE_RTS, LINE_DTR | LINE_RTS};

// With DTR and RTS off and no echo: the first control lines that bring one
// back (0: none), held on from then on; none is left on when none helps.
uint8_t try_control_lines()
{
    for (uint8_t lines : LINE_TRIES) {
        hold_lines(lines);
        clock_sleep_ms(LINE_POWER_UP_MS);
        line_purge(port_handle, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
        const uint8_t sent = ECHO_TEST_BYTE;
        uint32_t written = 0;
        const uint64_t start = clock_now_us();
        line_write(port_handle, &sent, 1, &written);
        uint8_t echo = 0;
        const bool back = read_until(start + uint64_t{ECHO_WAIT_MS} * 1000, &echo, TRACE_ECHO);
        restore_timeouts();
        if (back)
            return lines;
    }
    hold_lines(0);
    return 0;
}

// The echo test; with no echo at all the control lines are tried, and then
// the device is asked whether it is an AT-command device.
void measure_echo(echo_seen *seen)
{
    const echo_context context = seen->context;
    *seen = echo_seen{};
    seen->context = context;
    measure_echo_bytes(seen);
    if (seen->back == 0 && !port_dtr_on && !port_rts_on) {
        seen->lines_tried = true;
        seen->lines_needed = try_control_lines();
        if (seen->lines_needed != 0)
            measure_echo_bytes(seen);
    }
    if (seen->back == 0)
        seen->at_device = ask_at_device(seen->at_reply, sizeof seen->at_reply, &seen->at_baud);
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

bool check_echo(const echo_context &context)
{
    if (!check_line_quiet()) {
        restore_timeouts();
        return false;
    }
    echo_seen seen{};
    seen.context = context;
    measure_echo(&seen);
    return judge_echo(seen);
}

namespace {

// "DTR", "RTS" or "DTR and RTS".
const char *lines_name(uint8_t lines) { return lines == LINE_DTR ? "DTR" : lines == LINE_RTS ? "RTS" : "DTR and RTS"; }

// The line the AT-command device's name stands on ("ELM327 v1.5"), its
// prompts taken off; empty when it sent no name.
void at_device_name(const char *reply, char *name, size_t size)
{
    name[0] = '\0';
    const char *at = strstr(reply, AT_NAME);
    if (at == nullptr)
        return;
    const char *start = at;
    while (start > reply && strchr("\r\n>", start[-1]) == nullptr)
        --start;
    const size_t length = strcspn(start, "\r\n>");
    snprintf(name, size, "%.*s", static_cast<int>(length), start);
}

void judge_no_echo(const echo_seen &seen)
{
    if (seen.at_device) {
        char name[AT_REPLY_SIZE];
        at_device_name(seen.at_reply, name, sizeof name);
        if (name[0] != '\0') {
            verdict_fail("echo", "an ELM327, not a K-line interface: \"%s\"", name);
            verdict_detail("it answers ATI at %lu baud; an ELM327 cannot speak this protocol",
                           static_cast<unsigned long>(seen.at_baud));
        } else {
            verdict_fail("echo", "an AT-command device, not a K-line interface: it prompts '>'");
            verdict_detail("at %lu baud, as an ELM327 does; it cannot speak this protocol",
                           static_cast<unsigned long>(seen.at_baud));
        }
        verdict_fix("use a KKL interface (a plain K-line one) in its place");
        return;
    }
    verdict_fail("echo", "no echo: nothing came back of the bytes sent");
    if (seen.lines_tried)
        verdict_detail("nor with DTR or RTS on, which some interfaces take their power from");
    char speeds[64] = "";
    size_t used = 0;
    const size_t count = sizeof AT_SPEEDS / sizeof AT_SPEEDS[0];
    for (size_t i = 0; i < count; ++i)
        used += static_cast<size_t>(snprintf(speeds + used, sizeof speeds - used, "%s%lu",
                                             i == 0           ? ""
                                             : i + 1 == count ? " or "
                                                              : ", ",
                                             static_cast<unsigned long>(AT_SPEEDS[i])));
    verdict_detail("nor does an ELM327 answer ATI at %s baud", speeds);
    verdict_fix("measure 12 V on pin 16 (there with the ignition off too)");
    verdict_fix("if it is missing, check the fuse that feeds pin 16");
    verdict_fix("check the earth on pins 4 and 5 of the socket");
    verdict_fix("check the K-line (pin 7): connected, and not shorted to 12 V");
    verdict_fix("an older car's socket has no pin 16: use the adapter's own 12 V lead");
}

// What a late echo means depends on the adapter's chip: only FTDI's has a
// latency timer to set.
void judge_late_echo(const echo_context &context)
{
    verdict_detail("a byte takes 2.1 ms: the adapter holds received bytes back;");
    switch (context.latency) {
    case LATENCY_TIMER:
        verdict_detail("%s", LATENCY_COST);
        verdict_fix("set the adapter's latency timer to 1 ms");
        return;
    case LATENCY_NO_TIMER:
        verdict_detail("a %s chip has no latency timer to set", context.chip);
        verdict_fix("use an FTDI-based interface, the known fast case (its timer at 1 ms)");
        return;
    case LATENCY_UNKNOWN: break;
    }
    verdict_detail("an FTDI chip does so for its latency timer (16 ms unless set);");
    verdict_detail("CP210x, CH340/CH341 and PL2303 chips have no timer to set");
    verdict_fix("if the interface has an FTDI chip, set its latency timer to 1 ms");
}

}  // namespace

bool judge_echo(const echo_seen &seen)
{
    const int back = seen.back;
    if (back == 0) {
        judge_no_echo(seen);
        return false;
    }
    if (seen.lines_needed != 0) {
        const char *lines = lines_name(seen.lines_needed);
        verdict_fail("control lines", "no echo with DTR and RTS off; %s on brings it back", lines);
        verdict_detail("the interface takes its power or a pull-up from %s; the checks keep %s on", lines,
                       seen.lines_needed == (LINE_DTR | LINE_RTS) ? "them" : "it");
        const char *options = seen.lines_needed == LINE_DTR   ? "--dtr on"
                              : seen.lines_needed == LINE_RTS ? "--rts on"
                                                              : "--dtr on --rts on";
        verdict_fix("hold %s on for this interface: corvane %s %s", lines, options, seen.context.port);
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
        judge_late_echo(seen.context);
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
        verdict_fail("break", "faked by the driver: back as 00 after %.0f ms, not in 2 ms", ms_of(seen.zero_after_us));
        verdict_detail("a held break comes back in a byte time; this is one slow NUL byte,");
        verdict_detail("low for about 196 ms whatever is asked, as the ch341 driver's fallback;");
        verdict_detail("the ECU's address at 5 baud cannot be sent so: the wake-up fails");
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
