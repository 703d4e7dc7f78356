// Test controls of the fake wall clock: it stands at the time a test sets
// and moves on with the virtual clock of platform/clock-fake.h.
#pragma once

#include "platform/wall_clock.h"

// From now on the wall clock reads `now`, plus however far the virtual
// clock moves from here. The date must be a real one from 1970 on.
void fake_wall_clock_set(const wall_time &now);
