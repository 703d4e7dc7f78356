// The replays as corvane-sim runs them: a pass log (--replay, through
// sim_app/replay.h) and a line trace whose ECU side the simulator plays
// (--replay-trace). Each is checked whole before the device is offered;
// what stops or troubles one is said on standard error.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the log and reads it through; true when there is none to play.
// False after one line on standard error that says why it cannot be
// played (a warning, such as a last line cut short, is said too).
bool replay_log_open(const char *path, bool fast);

// Takes in what the ECU did up to now; a log that cannot be read on is
// told once, and its row then stays.
void replay_log_poll(uint64_t now_us);

// " replay=ROW/ROWS" of the status line while a log is played, else "".
void replay_log_status(char *to, size_t size);

// The log's replay ends and its file is closed.
void replay_log_close();

// The trace's ECU side, on a pseudo-terminal, which carries no break;
// true when there is none to play. False after one line on standard
// error.
bool replay_trace_open(const char *path);

// At exit: what the trace's replay found, on standard output, and its end.
void replay_trace_finish();
