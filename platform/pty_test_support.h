// A pseudo-terminal pair for the tests of the terminal and the serial port:
// the test keeps the master as the far side, the code under test opens the
// slave by its path.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// The master's descriptor, with the slave's path in *slave; -1 when no pair
// could be made.
inline int open_pty_pair(std::string *slave)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return -1;
    const char *name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (name == nullptr) {
        close(master);
        return -1;
    }
    *slave = name;
    return master;
}
