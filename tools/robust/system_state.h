// The system's module-level variables back to their values at program start,
// for tests and tools that run corvane_main more than once in one process.
#pragma once

// Resets every module-level variable of the system's layers (not the
// platform's): the port, the frame layer, the RAM areas and fault records.
void system_state_reset();
