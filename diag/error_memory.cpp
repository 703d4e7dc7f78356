#include "diag/error_memory.h"

#include <cstdio>
#include <cstring>

#include "diag/failed_exchanges.h"
#include "link/line.h"
#include "link/quit_watch.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/frame.h"

error_record error_records[ERROR_RECORDS];
size_t error_records_read;

namespace {

constexpr uint8_t BIT_2 = 0x04;
constexpr uint8_t BIT_3 = 0x08;

// How the ECU words a fault. A code either has one line whatever its status,
// or up to three chosen by the first status bit set, in the order bit 0,
// bit 1, then `third_bit`. The count goes in place of "%d"; a few lines
// carry none.
struct fault_text {
    uint8_t code;
    const char *whatever_status;
    const char *by_bit[3];
    uint8_t third_bit;
};

// The water temperature sensor reports "implausible" on bit 3, not bit 2.
// clang-format off
const fault_text error_code_table[] = {
    {1, "(%d) ECU internal RAM error", {nullptr, nullptr, nullptr}, 0},
    {2, nullptr, {"(%d) Idle actuator (closing) s/c to 12v", "(%d) Idle actuator (closing) s/c to ground", "(%d) Idle actuator (closing) open circuit"}, BIT_2},
    {3, "(%d) Fuel pump relay s/c to 12v", {nullptr, nullptr, nullptr}, 0},
    {4, nullptr, {"(%d) Idle actuator (opening) s/c to 12v", "(%d) Idle actuator (opening) s/c to ground", "(%d) Idle actuator (opening) open circuit"}, BIT_2},
    // "cicuit" is this line's long-standing spelling, kept as users know it.
    {5, "(%d) Crank sensor open cicuit", {nullptr, nullptr, nullptr}, 0},
    {6, "(%d) ECU internal ROM/EPROM error", {nullptr, nullptr, nullptr}, 0},
    {7, nullptr, {"(%d) Air flow meter s/c to 12v", "(%d) Air flow meter s/c to ground or o/c", nullptr}, BIT_2},
    {8, nullptr, {"(%d) Cam sensor s/c to 12v or o/c", "(%d) Cam sensor s/c to ground", nullptr}, BIT_2},
    {9, "(%d) Speed signal not plausible", {nullptr, nullptr, nullptr}, 0},
    {10, nullptr, {"(%d) Lambda integrator FR upper limit", "(%d) Lambda integrator FR lower limit", nullptr}, BIT_2},
    {12, nullptr, {"(%d) Throttle position sensor past max (253)", "(%d) Throttle position sensor past min (5)", nullptr}, BIT_2},
    {13, "Automatic gearbox input s/c to ground", {nullptr, nullptr, nullptr}, 0},
    {16, nullptr, {"(%d) Modular manifold command s/c to 12v", "(%d) Modular manifold command s/c to ground", "(%d) Modular manifold command open circuit"}, BIT_2},
    {22, nullptr, {"(%d) Timing variator s/c to 12v", "(%d) Timing variator s/c to ground", "(%d) Timing variator open circuit"}, BIT_2},
    {24, "(%d) Cooling fan signal not plausible", {nullptr, nullptr, nullptr}, 0},
    {28, nullptr, {"(%d) Lambda sensor s/c to 12v", "(%d) Lambda sensor s/c to ground", "(%d) Lambda sensor open circuit"}, BIT_2},
    {34, nullptr, {"(%d) Purge canister s/c to 12v", "(%d) Purge canister s/c to ground", "(%d) Purge canister open circuit"}, BIT_2},
    {37, nullptr, {"(%d) Battery voltage over maximum", "(%d) Battery voltage under minimum", nullptr}, BIT_2},
    {44, nullptr, {"(%d) Air temperature sensor s/c to 12v or o/c", "(%d) Air temperature sensor s/c to ground", nullptr}, BIT_2},
    {45, nullptr, {"(%d) Water temperature sensor s/c to 12v or o/c", "(%d) Water temperature sensor s/c to ground", "(%d) Water temperature sensor implausible"}, BIT_3},
    {55, "(%d) Crank sensor signal implausible", {nullptr, nullptr, nullptr}, 0},
    {80, nullptr, {"(%d) Waste gate s/c to 12v", "(%d) Waste gate s/c to ground", "(%d) Waste gate open circuit"}, BIT_2},
    {102, nullptr, {"(%d) FRA self-adaptation parameters beyond upper limit", "(%d) FRA self-adaptation parameters beyond lower limit", nullptr}, BIT_2},
    {103, nullptr, {"(%d) DTV self-adaptation parameters beyond upper limit", "(%d) DTV self-adaptation parameters beyond lower limit", nullptr}, BIT_2},
    {104, nullptr, {"(%d) TRA self-adaptation parameters beyond upper limit", "(%d) TRA self-adaptation parameters beyond lower limit", nullptr}, BIT_2},
    {128, "Knock sensor 1 signal not plausible", {nullptr, nullptr, nullptr}, 0},
    {129, "Knock sensor 2 signal not plausible", {nullptr, nullptr, nullptr}, 0},
    {133, "(%d) Supercharging pressure at top limit", {nullptr, nullptr, nullptr}, 0},
    {137, nullptr, {"(%d) Pressure sensor above maximum", "(%d) Pressure sensor below minimum", nullptr}, BIT_2},
    {138, nullptr, {"(%d) Supercharging adjustment with throttle closed at top limit", "(%d) Supercharging adjustment with throttle closed at bottom limit", nullptr}, BIT_2},
    {143, "Knock evaluation circuit signal not plausible", {nullptr, nullptr, nullptr}, 0},
    {200, "Error between immobiliser and ECU", {nullptr, nullptr, nullptr}, 0},
    {225, nullptr, {"(%d) Injector 1 s/c to 12v", "(%d) Injector 1 s/c to ground", "(%d) Injector 1 open circuit"}, BIT_2},
    {226, nullptr, {"(%d) Injector 2 s/c to 12v", "(%d) Injector 2 s/c to ground", "(%d) Injector 2 open circuit"}, BIT_2},
    {227, nullptr, {"(%d) Injector 3 s/c to 12v", "(%d) Injector 3 s/c to ground", "(%d) Injector 3 open circuit"}, BIT_2},
    {228, nullptr, {"(%d) Injector 4 s/c to 12v", "(%d) Injector 4 s/c to ground", "(%d) Injector 4 open circuit"}, BIT_2},
    {229, nullptr, {"(%d) Injector 5 s/c to 12v", "(%d) Injector 5 s/c to ground", "(%d) Injector 5 open circuit"}, BIT_2},
    {255, nullptr, {"(%d) Exhaust gas recirculator s/c to 12v", "(%d) Exhaust gas recirculator s/c to ground", "(%d) Exhaust gas recirculator open circuit"}, BIT_2},
};
// clang-format on

constexpr size_t FAULT_CODES = sizeof error_code_table / sizeof error_code_table[0];
static_assert(FAULT_CODES == 38, "38 fault codes have a line");

// Covers the longest line of the table.
constexpr char BLANK_FAULT_LINE[] = "                                                                    ";
constexpr int FAULT_LINE_WIDTH = 68;
static_assert(sizeof BLANK_FAULT_LINE == FAULT_LINE_WIDTH + 1, "68 blanks");

constexpr uint16_t RED_FROM_COUNT = 64;

// Frame layout of a fault: code, status, aux1, aux2, count.
constexpr int FIRST_RECORD_AT = 3;
constexpr int SECOND_RECORD_AT = 8;
constexpr int8_t ONE_RECORD_LENGTH = 8;

const fault_text *find_fault(uint8_t code)
{
    for (size_t i = 0; i < FAULT_CODES; ++i)
        if (error_code_table[i].code == code)
            return &error_code_table[i];
    return nullptr;
}

// Counts a frame the ECU did not acknowledge; the exchange goes on.
frame_result counted(frame_result send_result)
{
    if (send_result != FRAME_OK)
        ++diag_failures.exchanges;
    return send_result;
}

// Records past the tenth are dropped; their frame is still acknowledged.
void take_record(size_t k, int position)
{
    if (k >= ERROR_RECORDS)
        return;
    error_record &r = error_records[k];
    r.code = frame_buffer[position];
    r.status = frame_buffer[position + 1];
    r.aux1 = frame_buffer[position + 2];
    r.aux2 = frame_buffer[position + 3];
    r.count = frame_buffer[position + 4];
}

bool is_fault_frame()
{
    return frame_buffer[2] != TITLE_ACK && static_cast<int8_t>(frame_buffer[0]) >= ONE_RECORD_LENGTH;
}

}  // namespace

// A known code whose status has none of the bits its wording knows still
// names the code and status, padded over the whole row, so nothing of an
// older line is left standing.
void format_fault_line(char *tmp, const error_record &r)
{
    const fault_text *t = r.code == 0 ? nullptr : find_fault(r.code);
    if (t == nullptr) {
        snprintf(tmp, LINE_BUFFER_SIZE, "%s", BLANK_FAULT_LINE);
        return;
    }
    const char *text = t->whatever_status;
    if (text == nullptr) {
        const uint8_t bits[3] = {0x01, 0x02, t->third_bit};
        for (int i = 0; i < 3 && text == nullptr; ++i)
            if (t->by_bit[i] != nullptr && (r.status & bits[i]) != 0)
                text = t->by_bit[i];
    }
    if (text != nullptr) {
        snprintf(tmp, LINE_BUFFER_SIZE, text, r.count);
        return;
    }
    snprintf(tmp, LINE_BUFFER_SIZE, "(%d) Fault code %d, status 0x%02X", r.count, r.code, r.status);
    size_t length = strlen(tmp);
    while (length < FAULT_LINE_WIDTH && length + 1 < LINE_BUFFER_SIZE)
        tmp[length++] = ' ';
    tmp[length] = '\0';
}

void read_error_memory()
{
    memset(error_records, 0, sizeof error_records);
    counted(send_frame(TITLE_READ_ERRORS, 0));
    receive_frame();
    size_t k = 0;
    int frames = 0;
    while (is_fault_frame()) {
        take_record(k, FIRST_RECORD_AT);
        if (static_cast<int8_t>(frame_buffer[0]) == ONE_RECORD_LENGTH) {
            k += 1;
        } else {
            take_record(k + 1, SECOND_RECORD_AT);
            k += 2;
        }
        if (counted(send_frame(TITLE_ACK, 0)) != FRAME_OK) {
            ++diag_failures.fault_acks;
            console_printf("Error in error memory frame internal ack\n\r");
            line_trace_note("Error in error memory frame internal ack");
        }
        // At the bound the read stops on this acknowledgement; the next
        // pass's request then follows it back to back, as a read request
        // would have.
        if (++frames == MAX_FAULT_FRAMES)
            break;
        // The acknowledgement and the next request go out back to back.
        counted(send_frame(TITLE_READ_ERRORS, 0));
        receive_frame();
    }
    error_records_read = k < ERROR_RECORDS ? k : ERROR_RECORDS;
}

uint16_t fault_line_colour(const error_record &r) { return r.count >= RED_FROM_COUNT ? COLOUR_RED : COLOUR_YELLOW; }

void draw_error_records(os_handle console, char *tmp)
{
    for (int i = 0; i < FAULT_ROWS; ++i) {
        const error_record &r = error_records[i];
        format_fault_line(tmp, r);
        print_at(console, tmp, 0, FIRST_FAULT_ROW + i, fault_line_colour(r));
    }
}

void error_memory_pass(os_handle console, char *tmp)
{
    read_error_memory();
    // The user has asked to quit on a silent line: nothing read to draw.
    if (quit_asked())
        return;
    draw_error_records(console, tmp);
}

bool clear_error_memory()
{
    const bool sent = counted(send_frame(TITLE_CLEAR_ERRORS, 0)) == FRAME_OK;
    const bool came = receive_frame() == FRAME_OK;
    // Whole: every byte from the length byte to the end byte came.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c): signed, as the frame layer reads it
    const int length = static_cast<int8_t>(frame_buffer[0]);
    const bool whole = came && length >= 3 && frame_bytes_received == length + 1;
    return sent && whole && frame_buffer[2] == TITLE_ACK;
}

bool fault_wording_of(uint8_t code, fault_wording *wording)
{
    const fault_text *t = code == 0 ? nullptr : find_fault(code);
    if (t == nullptr)
        return false;
    *wording =
        fault_wording{t->whatever_status, {0x01, 0x02, t->third_bit}, {t->by_bit[0], t->by_bit[1], t->by_bit[2]}};
    return true;
}
