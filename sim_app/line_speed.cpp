// TCGETS2 where the kernel has it (Linux), which reports the speed as a
// number whatever way it was set; elsewhere, and where the call is not
// carried (an emulator of the system calls may lack it), the speed codes of
// termios (line_speed_codes.cpp).
#include "sim_app/line_speed.h"

#if defined(__linux__)

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

bool line_speed_read(int fd, uint32_t *out_baud, uint32_t *in_baud)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno == ENOSYS || errno == EINVAL ? line_speed_read_codes(fd, out_baud, in_baud) : false;
    *out_baud = t.c_ospeed;
    *in_baud = t.c_ispeed != 0 ? t.c_ispeed : t.c_ospeed;
    return true;
}

#else

bool line_speed_read(int fd, uint32_t *out_baud, uint32_t *in_baud)
{
    return line_speed_read_codes(fd, out_baud, in_baud);
}

#endif
