// The speed from the old speed codes of termios: a speed set as a number
// that has no code reads as 0.
#include "sim_app/line_speed.h"

#include <termios.h>

namespace {

struct speed_code {
    speed_t code;
    uint32_t baud;
};

const speed_code SPEED_CODES[] = {
    {B0, 0},       {B50, 50},     {B75, 75},       {B110, 110},     {B134, 134},   {B150, 150},
    {B200, 200},   {B300, 300},   {B600, 600},     {B1200, 1200},   {B1800, 1800}, {B2400, 2400},
    {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
};

uint32_t baud_of(speed_t code)
{
    for (const speed_code &s : SPEED_CODES)
        if (s.code == code)
            return s.baud;
    return 0;
}

}  // namespace

bool line_speed_read_codes(int fd, uint32_t *out_baud, uint32_t *in_baud)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    *out_baud = baud_of(cfgetospeed(&t));
    speed_t in = cfgetispeed(&t);
    *in_baud = in == B0 ? *out_baud : baud_of(in);
    return true;
}
