// Pieces of the termios serial port that its tests reach directly: how a
// Windows port name becomes a device.
#pragma once

#include "platform/port_name.h"
