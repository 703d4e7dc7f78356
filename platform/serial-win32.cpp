// The serial port on Windows: kernel32's communications API on a handle
// opened for synchronous input and output.
#include <cstdio>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/win32.h"

static_assert(SERIAL_PURGE_TXABORT == PURGE_TXABORT && SERIAL_PURGE_RXABORT == PURGE_RXABORT &&
                  SERIAL_PURGE_TXCLEAR == PURGE_TXCLEAR && SERIAL_PURGE_RXCLEAR == PURGE_RXCLEAR,
              "purge flags go to PurgeComm unchanged");
static_assert(SERIAL_DTR_CONTROL_DISABLE == DTR_CONTROL_DISABLE && SERIAL_DTR_CONTROL_ENABLE == DTR_CONTROL_ENABLE &&
                  SERIAL_DTR_CONTROL_HANDSHAKE == DTR_CONTROL_HANDSHAKE,
              "DTR control values are the DCB's");
static_assert(SERIAL_RTS_CONTROL_DISABLE == RTS_CONTROL_DISABLE && SERIAL_RTS_CONTROL_ENABLE == RTS_CONTROL_ENABLE &&
                  SERIAL_RTS_CONTROL_HANDSHAKE == RTS_CONTROL_HANDSHAKE &&
                  SERIAL_RTS_CONTROL_TOGGLE == RTS_CONTROL_TOGGLE,
              "RTS control values are the DCB's");
static_assert(SERIAL_NOPARITY == NOPARITY && SERIAL_ODDPARITY == ODDPARITY && SERIAL_EVENPARITY == EVENPARITY &&
                  SERIAL_MARKPARITY == MARKPARITY && SERIAL_SPACEPARITY == SPACEPARITY,
              "parity values are the DCB's");
static_assert(SERIAL_ONESTOPBIT == ONESTOPBIT && SERIAL_ONE5STOPBITS == ONE5STOPBITS &&
                  SERIAL_TWOSTOPBITS == TWOSTOPBITS,
              "stop bit values are the DCB's");

namespace {

// How long a failed read waits when no total time-out is known (or the port
// would wait for ever): the system's own read time-out.
constexpr uint32_t FAILED_READ_WAIT_MS = 2000;

// The time-outs last asked for, which a failing read waits out in place of
// the port.
serial_timeouts read_timeouts;
bool read_timeouts_known;

// What the port had when it was opened, given back before it is closed,
// or when Ctrl-C, Ctrl-Break or a closed window ends the process: the next
// program finds the port as the user left it. found_port is the port while
// there is something to give back; whoever takes it gives it back.
HANDLE volatile found_port;
DCB found_dcb;
COMMTIMEOUTS found_timeouts;
bool found_timeouts_known;
bool console_events_caught;

// Says why the open gives no port, with GetLastError behind it; returns the
// null handle to give.
os_handle refuse_open(serial_open_reason *why, uint32_t *code, serial_open_reason failure, DWORD error)
{
    *why = failure;
    *code = error;
    return nullptr;
}

// What CreateFileA's error means for a COM port. Another program's open
// of a COM port makes ours fail with access denied, not with a sharing
// violation.
serial_open_reason failure_of_create_error(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST: return SERIAL_NO_DEVICE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return SERIAL_BUSY;
    default: return SERIAL_REFUSED;
    }
}

// A read that ends at once with nothing (the device has gone, a USB cable
// was pulled) still takes as long as a time-out would, so the byte exchange
// above never spins on a dead port.
void wait_out_read_timeout(uint64_t started_us, uint32_t count)
{
    uint64_t total_ms = 0;
    if (read_timeouts_known) {
        total_ms = uint64_t{read_timeouts.read_total_constant} + uint64_t{count} * read_timeouts.read_total_multiplier;
    }
    if (total_ms == 0) {
        total_ms = FAILED_READ_WAIT_MS;
    }
    uint64_t deadline_us = started_us + total_ms * 1000u;
    uint64_t now_us = clock_now_us();
    if (now_us >= deadline_us) {
        return;
    }
    uint64_t rest_ms = (deadline_us - now_us + 999u) / 1000u;
    clock_sleep_ms(rest_ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rest_ms));
}

// Sets back what the open found; once, by the close or the console event,
// whichever comes first.
void give_back_found_state(bool drain)
{
    HANDLE port = static_cast<HANDLE>(InterlockedExchangePointer(&found_port, nullptr));
    if (port == nullptr) {
        return;
    }
    if (drain) {
        // The last byte goes out at the speed it was written at.
        FlushFileBuffers(port);
    }
    SetCommState(port, &found_dcb);
    if (found_timeouts_known) {
        SetCommTimeouts(port, &found_timeouts);
    }
}

// Runs on a thread of its own; FALSE lets the default handler end the
// process as before.
BOOL WINAPI give_back_on_console_event(DWORD)
{
    give_back_found_state(false);
    return FALSE;
}

}  // namespace

void serial_settings_from_dcb(const DCB *dcb, serial_settings *settings)
{
    settings->baud_rate = dcb->BaudRate;
    settings->binary = dcb->fBinary != 0;
    settings->parity_check = dcb->fParity != 0;
    settings->outx_cts_flow = dcb->fOutxCtsFlow != 0;
    settings->outx_dsr_flow = dcb->fOutxDsrFlow != 0;
    settings->dtr_control = static_cast<uint8_t>(dcb->fDtrControl);
    settings->dsr_sensitivity = dcb->fDsrSensitivity != 0;
    settings->tx_continue_on_xoff = dcb->fTXContinueOnXoff != 0;
    settings->out_x = dcb->fOutX != 0;
    settings->in_x = dcb->fInX != 0;
    settings->error_char = dcb->fErrorChar != 0;
    settings->null_strip = dcb->fNull != 0;
    settings->rts_control = static_cast<uint8_t>(dcb->fRtsControl);
    settings->abort_on_error = dcb->fAbortOnError != 0;
    settings->byte_size = dcb->ByteSize;
    settings->parity = dcb->Parity;
    settings->stop_bits = dcb->StopBits;
}

void serial_settings_to_dcb(const serial_settings *settings, DCB *dcb)
{
    dcb->BaudRate = settings->baud_rate;
    dcb->fBinary = settings->binary;
    dcb->fParity = settings->parity_check;
    dcb->fOutxCtsFlow = settings->outx_cts_flow;
    dcb->fOutxDsrFlow = settings->outx_dsr_flow;
    dcb->fDtrControl = settings->dtr_control & 0x3u;
    dcb->fDsrSensitivity = settings->dsr_sensitivity;
    dcb->fTXContinueOnXoff = settings->tx_continue_on_xoff;
    dcb->fOutX = settings->out_x;
    dcb->fInX = settings->in_x;
    dcb->fErrorChar = settings->error_char;
    dcb->fNull = settings->null_strip;
    dcb->fRtsControl = settings->rts_control & 0x3u;
    dcb->fAbortOnError = settings->abort_on_error;
    dcb->ByteSize = settings->byte_size;
    dcb->Parity = settings->parity;
    dcb->StopBits = settings->stop_bits;
}

os_handle serial_open(const char *name, serial_open_reason *why, uint32_t *code)
{
    if (name == nullptr) {
        return refuse_open(why, code, SERIAL_NO_DEVICE, 0);
    }
    HANDLE port =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A folder is refused as access denied too, but it is no port in use.
        DWORD attributes = GetFileAttributesA(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return refuse_open(why, code, SERIAL_NOT_SERIAL, error);
        }
        return refuse_open(why, code, failure_of_create_error(error), error);
    }
    // Only a serial line takes K-line bytes: a name that reaches a file, a
    // pipe or another device is refused before anything is written to it.
    DCB dcb;
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(port) != FILE_TYPE_CHAR || !GetCommState(port, &dcb)) {
        CloseHandle(port);
        return refuse_open(why, code, SERIAL_NOT_SERIAL, 0);
    }
    found_dcb = dcb;
    found_timeouts_known = GetCommTimeouts(port, &found_timeouts) != 0;
    found_port = port;
    if (!console_events_caught) {
        console_events_caught = SetConsoleCtrlHandler(give_back_on_console_event, TRUE) != 0;
    }
    read_timeouts_known = false;
    *why = SERIAL_OPENED;
    *code = 0;
    return port;
}

bool serial_get_settings(os_handle port, serial_settings *settings)
{
    DCB dcb;
    dcb.DCBlength = sizeof dcb;
    if (port == nullptr || !GetCommState(port, &dcb)) {
        return false;
    }
    serial_settings_from_dcb(&dcb, settings);
    return true;
}

bool serial_set_settings(os_handle port, const serial_settings *settings)
{
    // Start from what the port reports so the fields we do not name keep
    // the driver's values.
    DCB dcb;
    dcb.DCBlength = sizeof dcb;
    if (port == nullptr || !GetCommState(port, &dcb)) {
        return false;
    }
    serial_settings_to_dcb(settings, &dcb);
    return SetCommState(port, &dcb) != 0;
}

bool serial_get_timeouts(os_handle port, serial_timeouts *timeouts)
{
    COMMTIMEOUTS native;
    if (port == nullptr || !GetCommTimeouts(port, &native)) {
        return false;
    }
    timeouts->read_interval = native.ReadIntervalTimeout;
    timeouts->read_total_multiplier = native.ReadTotalTimeoutMultiplier;
    timeouts->read_total_constant = native.ReadTotalTimeoutConstant;
    timeouts->write_total_multiplier = native.WriteTotalTimeoutMultiplier;
    timeouts->write_total_constant = native.WriteTotalTimeoutConstant;
    read_timeouts = *timeouts;
    read_timeouts_known = true;
    return true;
}

bool serial_set_timeouts(os_handle port, const serial_timeouts *timeouts)
{
    // What the system asked for is what its reads expect, whatever the port
    // made of it.
    read_timeouts = *timeouts;
    read_timeouts_known = true;
    if (port == nullptr) {
        return false;
    }
    COMMTIMEOUTS native;
    native.ReadIntervalTimeout = timeouts->read_interval;
    native.ReadTotalTimeoutMultiplier = timeouts->read_total_multiplier;
    native.ReadTotalTimeoutConstant = timeouts->read_total_constant;
    native.WriteTotalTimeoutMultiplier = timeouts->write_total_multiplier;
    native.WriteTotalTimeoutConstant = timeouts->write_total_constant;
    return SetCommTimeouts(port, &native) != 0;
}

namespace {

char break_refusal[96];
char io_failure[96];

// The system's words for an error code, without the line end and full stop
// the system puts after its text.
void system_words(DWORD code, char *to, DWORD size)
{
    DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, to, size, nullptr);
    while (n > 0 && (to[n - 1] == '\r' || to[n - 1] == '\n' || to[n - 1] == '.'))
        to[--n] = '\0';
    if (n == 0)
        snprintf(to, size, "error %lu", static_cast<unsigned long>(code));
}

// The refusal in the system's words, kept for whoever asks.
bool break_done(bool done)
{
    break_refusal[0] = '\0';
    if (done)
        return true;
    system_words(GetLastError(), break_refusal, sizeof break_refusal);
    return false;
}

}  // namespace

bool serial_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    uint64_t started_us = clock_now_us();
    DWORD n = 0;
    bool ok = port != nullptr && ReadFile(port, dest, count, &n, nullptr) != 0;
    if (!ok && port != nullptr)
        system_words(GetLastError(), io_failure, sizeof io_failure);
    *got = n;
    if (!ok || (n == 0 && count > 0)) {
        wait_out_read_timeout(started_us, count);
    }
    return ok;
}

bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    DWORD n = 0;
    bool ok = port != nullptr && WriteFile(port, src, count, &n, nullptr) != 0;
    if (!ok && port != nullptr)
        system_words(GetLastError(), io_failure, sizeof io_failure);
    *written = n;
    return ok;
}

const char *serial_io_failure() { return io_failure; }

bool serial_set_break(os_handle port) { return port != nullptr && break_done(SetCommBreak(port) != 0); }

bool serial_clear_break(os_handle port) { return port != nullptr && break_done(ClearCommBreak(port) != 0); }

const char *serial_break_refusal() { return break_refusal; }

bool serial_purge(os_handle port, uint32_t flags) { return port != nullptr && PurgeComm(port, flags) != 0; }

bool serial_close(os_handle port)
{
    read_timeouts_known = false;
    if (port != nullptr && port == found_port) {
        give_back_found_state(true);
    }
    return port != nullptr && CloseHandle(port) != 0;
}
