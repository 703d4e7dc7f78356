// corvane-floor: the fastest a console can go on a given serial line. It
// makes the same serial reads and writes as Corvane, one byte each, in the
// same lock-step order (wake-up purge, key bytes, identification, then two
// RAM reads a pass and the fault memory every twentieth pass), and does
// nothing else: no screen, no keyboard, no conversions. Corvane's passes per
// second over the floor's on the same line is the share of the line its own
// work leaves.
//
//   corvane-floor PORT PASSES
//
// PORT as for corvane (a device path or a COM number); PASSES a multiple of
// 20 covers whole fault-read cycles. Prints one line, timed from the first
// pass to the end of the last: "passes N seconds S rate R failures F
// bytes_per_pass B start_us T0 end_us T1", B being the byte times a pass
// takes on the wire, T0 and T1 the monotonic clock at the first pass and
// after the last (so a concurrent run can be timed over the same window).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/line.h"
#include "link/port_name.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace {

constexpr uint8_t TITLE_READ_RAM = 0x01;
constexpr uint8_t TITLE_READ_ERRORS = 0x07;
constexpr uint8_t TITLE_ACK = 0x09;
constexpr uint8_t FRAME_END = 0x03;
constexpr int PASSES_PER_ERROR_READ = 20;
constexpr int MAX_FAULT_FRAMES = 32;
constexpr int IDENTIFICATION_BYTES = 30;
constexpr int IDENTIFICATION_MAX_FRAMES = 36;

os_handle port;
uint8_t frame[16];
uint8_t overflow;
uint8_t counter;
uint32_t got;
uint32_t put;
uint64_t failures;
// Every byte on the K-line reaches the tester once, as an echo of its own
// byte or as the ECU's, so the bytes read are the byte times the line used.
uint64_t bytes_on_line;

void read_port(void *dest, uint32_t count)
{
    line_read(port, dest, count, &got);
    bytes_on_line += got;
}

// A byte out, its echo back, and in mode 1 the ECU's complement: true when
// it was right.
bool send_byte(uint8_t byte, bool answered)
{
    uint8_t rx = 0;
    line_write(port, &byte, 1, &put);
    read_port(&rx, 1);
    if (!answered)
        return true;
    read_port(&rx, 1);
    return got == 1 && static_cast<uint8_t>(~rx) == byte;
}

bool receive_byte(uint8_t *dest, bool answered)
{
    read_port(dest, 1);
    if (got == 0)
        return false;
    if (answered) {
        uint8_t rx = static_cast<uint8_t>(~*dest);
        line_write(port, &rx, 1, &put);
        read_port(&rx, 1);
    }
    return true;
}

void send_frame(uint8_t title, uint8_t n)
{
    frame[0] = static_cast<uint8_t>(n + 3);
    frame[1] = counter;
    frame[2] = title;
    bool ok = true;
    for (int i = 0; i <= n + 2; ++i)
        ok = send_byte(frame[i], true) && ok;
    send_byte(FRAME_END, false);
    if (!ok)
        ++failures;
}

void receive_frame()
{
    memset(frame, 0, sizeof frame);
    receive_byte(&frame[0], true);
    // The length byte is signed on the line: 0x80 and up count as below zero.
    int length = frame[0] < 0x80 ? frame[0] : frame[0] - 256;
    int i = 1;
    while (i < length && receive_byte(i < 16 ? &frame[i] : &overflow, true))
        ++i;
    if (!receive_byte(i < 16 ? &frame[i] : &overflow, false))
        ++failures;
    counter = static_cast<uint8_t>(frame[1] + 1);
}

void read_ram(uint8_t count, uint8_t low)
{
    frame[3] = count;
    frame[4] = 0x20;
    frame[5] = low;
    send_frame(TITLE_READ_RAM, 3);
    receive_frame();
}

void read_error_memory()
{
    send_frame(TITLE_READ_ERRORS, 0);
    receive_frame();
    for (int frames = 0; frames < MAX_FAULT_FRAMES && frame[2] != TITLE_ACK && static_cast<int8_t>(frame[0]) >= 8;
         ++frames) {
        send_frame(TITLE_ACK, 0);
        send_frame(TITLE_READ_ERRORS, 0);
        receive_frame();
    }
}

bool open_port(const char *argument)
{
    char name[160];
    if (!port_name_of(argument, name, sizeof name))
        return false;
    // Set up exactly as Corvane sets up its port.
    port = open_serial_port(LINE_BAUD, name);
    return port != nullptr;
}

// The wake-up's purge (on a pseudo-terminal it stands for the whole
// wake-up), the six key bytes and the complement of the third, then the
// identification frames.
void link_setup()
{
    line_purge(port, SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR);
    uint8_t key[6] = {};
    line_read(port, key, 6, &got);
    key[2] = static_cast<uint8_t>(~key[2]);
    line_write(port, &key[2], 1, &put);
    line_read(port, key, 1, &got);

    uint8_t total = 0;
    for (int frames = 0; total < IDENTIFICATION_BYTES && frames < IDENTIFICATION_MAX_FRAMES; ++frames) {
        receive_frame();
        total = static_cast<uint8_t>(total + static_cast<int8_t>(frame[0]) - 3);
        send_frame(TITLE_ACK, 0);
    }
    receive_frame();
}

}  // namespace

int main(int argc, char **argv)
{
    long wanted = argc == 3 ? strtol(argv[2], nullptr, 10) : 0;
    if (wanted <= 0 || wanted > 10000000) {
        fprintf(stderr, "usage: corvane-floor PORT PASSES\n");
        return 2;
    }
    if (!open_port(argv[1])) {
        fprintf(stderr, "corvane-floor: cannot open %s\n", argv[1]);
        return 1;
    }
    link_setup();
    failures = 0;
    bytes_on_line = 0;

    const uint64_t start = clock_now_us();
    uint64_t passes = 0;
    int pass_counter = 0;
    while (passes < static_cast<uint64_t>(wanted)) {
        read_ram(10, 0x00);
        read_ram(7, 0x10);
        if (++pass_counter == PASSES_PER_ERROR_READ) {
            pass_counter = 0;
            read_error_memory();
        }
        ++passes;
    }
    const uint64_t now = clock_now_us();
    line_close(port);
    double elapsed = static_cast<double>(now - start) / 1e6;
    printf("passes %llu seconds %.3f rate %.3f failures %llu bytes_per_pass %.3f start_us %llu end_us %llu\n",
           static_cast<unsigned long long>(passes), elapsed, static_cast<double>(passes) / elapsed,
           static_cast<unsigned long long>(failures),
           passes > 0 ? static_cast<double>(bytes_on_line) / static_cast<double>(passes) : 0.0,
           static_cast<unsigned long long>(start), static_cast<unsigned long long>(now));
    return 0;
}
