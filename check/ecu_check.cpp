#include "check/ecu_check.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check/verdict.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "diag/pass.h"
#include "link/byte_exchange.h"
#include "link/line.h"
#include "link/serial_port.h"
#include "link/wakeup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "platform/screen.h"
#include "protocol/frame.h"

namespace {

constexpr uint8_t SYNC_BYTE = 0x55;
// The stop bit of the address lasts one bit period after the wake-up
// returns the line to idle.
constexpr uint64_t STOP_BIT_US = 200000;
constexpr int TAB_STOP = 8;
// The engine's state from the revs: stopped at 0, cranking below the idle.
constexpr float CRANKING_BELOW_RPM = 400.0f;
// A battery at rest: 12.6 V full, 12.2 V about half, 12.0 V about a
// quarter charged; while cranking a healthy one dips to 9.5-10.5 V and is
// weak below about 9.6 V; with the engine running the alternator holds
// 13.5-14.5 V, and below about 13 V it is not charging.
constexpr float RESTING_HALF_V = 12.2f;
constexpr float CRANKING_WEAK_V = 9.6f;
constexpr float RUNNING_CHARGING_V = 13.0f;

char tmp[LINE_BUFFER_SIZE];
ecu_identification identification;
pass_record ecu_pass;

double ms_of(uint64_t us) { return static_cast<double>(us) / 1000.0; }

// Sums the three failure counts; sent and received play no part, so zero means a clean exchange
// however few bytes moved.
uint32_t problems(const byte_tally &t) { return t.not_answered + t.answered_wrongly + t.missing; }

byte_tally since(const byte_tally &before)
{
    // The global keeps counting, so `before` has to be a copy taken ahead of the read, not a
    // reference to the tally.
    const byte_tally &now = byte_exchange_tally;
    return byte_tally{now.sent - before.sent, now.received - before.received, now.not_answered - before.not_answered,
                      now.answered_wrongly - before.answered_wrongly, now.missing - before.missing};
}

// "3 unanswered, 1 answered wrongly, 2 missing from the ECU", what there is.
void describe_problems(const byte_tally &t, char *text, size_t size)
{
    size_t used = 0;
    text[0] = '\0';
    auto add = [&](uint32_t count, const char *what) {
        // snprintf returns the length it wanted, so after a truncation `used` can pass `size`.
        // Stopping here keeps `size - used` from wrapping to a huge number.
        if (count == 0 || used >= size)
            return;
        used += static_cast<size_t>(
            snprintf(text + used, size - used, "%s%lu %s", used ? ", " : "", static_cast<unsigned long>(count), what));
    };
    add(t.not_answered, "unanswered");
    add(t.answered_wrongly, "answered wrongly");
    add(t.missing, "missing from the ECU");
}

// A line as the console shows it: tabs to the next multiple of eight,
// trailing blanks (which blank what stood there before) gone.
void as_shown(const char *line, char *out, size_t size)
{
    // Needs a size of at least 1, since the terminator is written in every case. "ab", a tab and
    // "c" put c at column 8; a tab already at column 8 still writes a blank and runs on to 16.
    size_t used = 0;
    for (const char *c = line; *c != '\0' && used + 1 < size; ++c) {
        if (*c == '\t') {
            do
                out[used++] = ' ';
            while (used % TAB_STOP != 0 && used + 1 < size);
        } else {
            out[used++] = *c;
        }
    }
    while (used > 0 && out[used - 1] == ' ')
        --used;
    out[used] = '\0';
}

// An identification frame's data: printable ASCII as it stands, every
// other byte in hex.
void frame_text(const identification_frame &frame, char *text, size_t size)
{
    // The length byte read as the identification reads it: signed.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c): signed on purpose
    const int length = static_cast<int8_t>(frame.bytes[0]);
    // A length byte above 7F is negative here (FF is -1), so the loop below does not run and the
    // text stays empty. The cap keeps the index inside the frame buffer.
    const int end = length < static_cast<int>(FRAME_BUFFER_SIZE) ? length : static_cast<int>(FRAME_BUFFER_SIZE);
    size_t used = 0;
    text[0] = '\0';
    // Data starts after the three leading bytes. The room asked for covers the longest piece,
    // "[0A]" with its terminator, so the snprintf below is not cut off.
    for (int i = 3; i < end && used + 5 < size; ++i) {
        const uint8_t b = frame.bytes[i];
        if (printable_byte(b))
            text[used++] = static_cast<char>(b);
        else
            used += static_cast<size_t>(snprintf(text + used, size - used, "[%02X]", b));
    }
    text[used] = '\0';
}

// Judges the arrivals logged during the handshake. True means three bytes came and identification
// is worth trying, even if the first was not the sync byte and the verdict is a failure.
bool check_wakeup(uint64_t stop_bit_end)
{
    const line_arrival *log = nullptr;
    const size_t logged = line_arrivals(&log);
    size_t keys = 0;
    // Counts the leading entries whose `read` is 0 and stops at the first other one, so later
    // traffic in the log is not taken for key bytes.
    while (keys < logged && log[keys].read == 0)
        ++keys;
    if (keys == 0) {
        verdict_fail("wake-up", "no answer to the ECU's address");
        verdict_detail("the ECU wants the ignition on a moment (about 2 s) before the wake-up");
        verdict_fix("turn the ignition on, wait two seconds, run the check again");
        verdict_fix("check the interface's K-line sits on pin 7 of the 16-pin socket");
        verdict_fix("an older car has its maker's own socket: use the adapter for it");
        verdict_fix("unplug any other tester from the socket");
        return false;
    }
    if (keys < 3) {
        if (keys == 1)
            verdict_fail("wake-up", "only 1 byte after the address (%02X): no key bytes", log[0].byte);
        else
            verdict_fail("wake-up", "only 2 bytes after the address (%02X %02X): key byte 2 missing", log[0].byte,
                         log[1].byte);
        verdict_detail("the ECU answered, but bytes were lost on a weak or noisy K-line");
        verdict_fix("check the plug in the socket and the earth on pins 4 and 5");
        return false;
    }
    // The times are unsigned: a byte logged 50 ms before the computed end of the stop bit would
    // wrap to an enormous delay, so it counts as 0.
    const uint64_t sync_after = log[0].at_us > stop_bit_end ? log[0].at_us - stop_bit_end : 0;
    if (log[0].byte != SYNC_BYTE) {
        verdict_fail("wake-up", "%02X where the sync byte 55 belongs, key bytes %02X %02X", log[0].byte, log[1].byte,
                     log[2].byte);
        verdict_detail("the ECU's 55 read at another speed than 4800 baud, or noise");
        verdict_fix("try another interface");
        return true;
    }
    verdict_ok("wake-up", "sync %02X and key bytes %02X %02X", log[0].byte, log[1].byte, log[2].byte);
    verdict_detail("%.0f ms after the stop bit, then %.0f and %.0f ms apart", ms_of(sync_after),
                   ms_of(log[1].at_us - log[0].at_us), ms_of(log[2].at_us - log[1].at_us));
    return true;
}

bool check_identification(const byte_tally &exchange)
{
    const int frames = identification.frame_count;
    const identification_frame *frame_kept = identification.frames;
    if (frames == 0 || !frame_kept[0].whole) {
        verdict_fail("identification", "none came after the complement of key byte 2");
        verdict_detail("the ECU did not take the complement of key byte 2 in time");
        verdict_fix("run the check again");
        verdict_fix("if it stays so, check the plug in the socket for a loose contact");
        return false;
    }
    int data = 0;
    int cut_short = 0;
    for (int i = 0; i < frames; ++i) {
        if (frame_kept[i].whole)
            data += static_cast<int8_t>(frame_kept[i].bytes[0]) - 3;
        else
            ++cut_short;
    }
    char went_wrong[128];
    describe_problems(exchange, went_wrong, sizeof went_wrong);
    if (cut_short > 0)
        verdict_fail("identification", "%d frame%s, %d of them cut short:", frames, frames == 1 ? "" : "s", cut_short);
    else if (problems(exchange) != 0)
        verdict_fail("identification", "%d frame%s, but bytes went wrong: %s:", frames, frames == 1 ? "" : "s",
                     went_wrong);
    else
        verdict_ok("identification", "%d frame%s, %d data bytes:", frames, frames == 1 ? "" : "s", data);
    for (int i = 0; i < frames; ++i) {
        char text[FRAME_BUFFER_SIZE * 4 + 1];
        frame_text(frame_kept[i], text, sizeof text);
        if (frame_kept[i].whole)
            verdict_detail("%s", text);
        else
            verdict_detail("%s(cut short)", text[0] ? text : "nothing came ");
    }
    if (cut_short > 0) {
        verdict_detail("the ECU fell silent, or the line lost bytes");
        verdict_fix("check the plug in the socket, then run the check again");
    } else if (problems(exchange) != 0) {
        verdict_detail("bytes changed on the way: noise or a loose contact");
        verdict_fix("check the plug in the socket and the earth on pins 4 and 5");
    }
    return cut_short == 0 && problems(exchange) == 0;
}

// A read of the session that lost or garbled bytes: false when it did.
bool read_went_well(const char *check, const char *what, const byte_tally &read)
{
    // Prints nothing on success, leaving the caller to give the verdict. On failure the verdict,
    // detail and fix are already out and the caller just returns.
    if (problems(read) == 0)
        return true;
    char text[128];
    describe_problems(read, text, sizeof text);
    verdict_fail(check, "%s went wrong: %s", what, text);
    verdict_detail("the ECU dropped the session, or the line loses bytes");
    verdict_fix("run the check again");
    return false;
}

void check_live_data(const byte_tally &pass)
{
    if (read_went_well("live data", "RAM reads", pass))
        judge_live_data(ecu_pass);
}

// A fault read goes request, fault frame, acknowledgement, request, and
// so on: the request and the acknowledgement carry no data, four bytes sent
// each (length, counter, title, end), so the first byte of the read request
// after the k-th fault frame is send 8k + 1 of the read.
constexpr uint32_t FAULT_READ_ROUND = 8;

// The fault frame after which the ECU answered the next read request's
// first byte with the length byte of a frame of its own, as an ECU that
// keeps the turn and sends its next fault frame unasked does; 0 when the
// read showed no such thing. A length byte (3 to 15) is four bits or more
// from that byte's complement (FC): not what noise makes of it; and the
// frame's next bytes come in place of the next complements, wrong too.
// `sent_before` is the tally's count before the read.
uint32_t frame_before_turn_kept(const byte_tally &read, uint32_t sent_before)
{
    const wrong_answer &w = byte_exchange_first_wrong;
    if (read.answered_wrongly < 2 || w.at_send <= sent_before || w.got < 3 || w.got >= FRAME_BUFFER_SIZE)
        return 0;
    const uint32_t at = w.at_send - sent_before;
    return at > FAULT_READ_ROUND && (at - 1) % FAULT_READ_ROUND == 0 ? (at - 1) / FAULT_READ_ROUND : 0;
}

// True when the read's problems are explained as the ECU's keeping the turn.
bool check_fault_memory(const byte_tally &read, uint32_t sent_before, const char *port)
{
    const uint32_t frame = frame_before_turn_kept(read, sent_before);
    if (frame != 0) {
        const wrong_answer &w = byte_exchange_first_wrong;
        verdict_fail("fault memory", "after fault frame %lu the ECU went on sending unasked",
                     static_cast<unsigned long>(frame));
        verdict_detail("the next read request's first byte was answered with %02X, not %02X;", w.got,
                       static_cast<uint8_t>(~w.sent));
        verdict_detail("a frame's length byte: it kept the turn and sent its next fault frame");
        verdict_detail("without being asked; this console asks for each fault frame, and");
        verdict_detail("cannot follow such an ECU");
        verdict_fix("send a trace with a bug report: corvane --check --trace check.txt %s", port);
        return true;
    }
    if (!read_went_well("fault memory", "the read", read))
        return false;
    size_t stored = 0;
    for (const error_record &r : ecu_pass.faults)
        if (r.code != 0)
            ++stored;
    if (stored == 0) {
        verdict_ok("fault memory", "no fault stored");
        return false;
    }
    verdict_ok("fault memory", "%zu fault%s stored:", stored, stored == 1 ? "" : "s");
    for (const error_record &r : ecu_pass.faults) {
        if (r.code == 0)
            continue;
        char shown[LINE_BUFFER_SIZE];
        format_fault_line(tmp, r);
        as_shown(tmp, shown, sizeof shown);
        if (shown[0] == '\0')
            snprintf(shown, sizeof shown, "(%d) Fault code %d, status 0x%02X, which has no text", r.count, r.code,
                     r.status);
        verdict_detail_in(fault_line_colour(r), shown);
    }
    return false;
}

// `turn_kept`: the problems of this read are the fault read's, told above
// as the ECU's keeping the turn.
void check_exchange(const byte_tally &fault_read, bool turn_kept)
{
    const byte_tally &t = byte_exchange_tally;
    if (problems(t) == 0) {
        verdict_ok("exchange", "%lu sent and %lu received, none unanswered or wrong",
                   static_cast<unsigned long>(t.sent), static_cast<unsigned long>(t.received));
        return;
    }
    char text[128];
    describe_problems(t, text, sizeof text);
    verdict_fail("exchange", "%lu sent, %lu received: %s", static_cast<unsigned long>(t.sent),
                 static_cast<unsigned long>(t.received), text);
    if (turn_kept && problems(t) == problems(fault_read)) {
        verdict_detail("all in the fault read, where the ECU kept the turn (above)");
        return;
    }
    verdict_detail("a loose contact or noise on the K-line");
    verdict_fix("check the plug, the wiring and the earth on pins 4 and 5");
}

}  // namespace

void judge_live_data(const pass_record &pass)
{
    const float *values = pass.values;
    // Judged as shown, to a tenth of a volt: a battery shown at 12.2 V is
    // not called below it.
    const float battery = std::round(values[LIVE_BATTERY] * 10.0f) / 10.0f;
    const float revs = values[LIVE_REVS];
    const double volts = static_cast<double>(battery);
    const double rpm = static_cast<double>(revs);
    // The battery is judged by the engine's state in the same pass.
    const char *state = revs <= 0.0f ? "off" : revs < CRANKING_BELOW_RPM ? "cranking" : "running";
    const bool low = revs <= 0.0f                ? battery < RESTING_HALF_V
                     : revs < CRANKING_BELOW_RPM ? battery < CRANKING_WEAK_V
                                                 : battery < RUNNING_CHARGING_V;
    if (low)
        verdict_warn("live data", "one pass, engine %s (%.0f rpm); battery %.1f V, %s:", state, rpm, volts,
                     revs > 0.0f && revs < CRANKING_BELOW_RPM ? "weak" : "low");
    else
        verdict_ok("live data", "one pass, engine %s (%.0f rpm); battery %.1f V:", state, rpm, volts);
    for (int id = 0; id < LIVE_VALUES; ++id) {
        char shown[LINE_BUFFER_SIZE];
        format_live_line(id, values[id], tmp, sizeof tmp);
        as_shown(tmp, shown, sizeof shown);
        verdict_detail_in(live_value_colour(id, values[id]), shown);
    }
    if (!low)
        return;
    if (revs <= 0.0f) {
        verdict_detail("at rest 12.6 V is full, 12.2 V about half and 12.0 V a quarter charged");
        verdict_fix("charge the battery, or keep a charger on it while testing");
    } else if (revs < CRANKING_BELOW_RPM) {
        verdict_detail("while cranking a healthy battery dips to 9.5-10.5 V, a weak one below 9.6");
        verdict_fix("charge the battery and crank again; if it stays so, have it tested");
    } else {
        verdict_detail("running, the alternator holds 13.5-14.5 V; below 13 V it is not charging");
        verdict_fix("have the charging looked at: the alternator, its belt and its wiring");
    }
}

bool check_ecu(const char *port)
{
    // The console's own code, drawing nothing: the results are printed here.
    console_mute(true);
    verdict_ecu_checks_begin();
    byte_exchange_tally = byte_tally{};
    five_baud_wakeup(port_handle);
    const uint64_t stop_bit_end = clock_now_us() + STOP_BIT_US;
    line_log_arrivals(true);
    key_byte_handshake(nullptr, tmp);
    line_log_arrivals(false);
    if (!check_wakeup(stop_bit_end)) {
        console_mute(false);
        return false;
    }
    byte_tally before = byte_exchange_tally;
    pass_identify_ecu(&identification);
    if (check_identification(since(before))) {
        before = byte_exchange_tally;
        pass_read_live_data(&ecu_pass);
        check_live_data(since(before));
        before = byte_exchange_tally;
        byte_exchange_first_wrong = wrong_answer{};
        pass_read_error_memory(&ecu_pass);
        const byte_tally fault_read = since(before);
        const bool turn_kept = check_fault_memory(fault_read, before.sent, port);
        check_exchange(fault_read, turn_kept);
    }
    console_mute(false);
    return true;
}
