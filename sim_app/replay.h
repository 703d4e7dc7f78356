// A pass log played back through the simulated ECU: every pass of the
// console (a read of RAM 0x2000, then one of 0x2010) is served the RAM bytes
// of one row of the log, row after row, and the fault memory holds what the
// log's fault reads found, so a recorded drive shows on the console as it
// was seen.
//
// - A row is served to whole passes: the next one is set up once the second
//   RAM read of a pass has been taken (its reply is fixed then), and only
//   when its time has come (its ms after the first row's, counted from the
//   moment the first row was served), unless the replay is fast. A pass
//   that comes sooner gets the row before again; no row is ever left out.
// - The fault memory holds the records of the latest row served whose pass
//   read them (each sent in a frame of its own), taken in when that pass's
//   RAM reads are done, so the fault read that follows in the same pass
//   finds them. A row marked cleared empties the memory when it is served,
//   as the user's clear did. Before the log's first fault read the memory
//   holds the records that read found.
// - After the last row the last row stays: the console goes on seeing it.
// - Every wake-up of the ECU starts the log again from its first row.
//
// The log is read in fixed memory, one row ahead; replay_poll takes in what
// the ECU has done since it was last called and must be called before and
// after every tester byte is handed to the ECU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Room for a message: what is wrong and where.
constexpr size_t REPLAY_MESSAGE_SIZE = 300;

// How the replay stands.
struct replay_stats {
    int64_t rows;  // whole rows in the log
    int64_t row;   // the row being served, 1 for the first
};

// Reads the whole log once from an open file that stays open and is read
// again from its start at each wake-up (the caller closes it after
// replay_close), or from size bytes at data that stay put. The simulator
// must have been reset with the engine model off; the first row's bytes and
// the fault memory are set at once. Returns false for a log that cannot be
// read, is malformed or holds no row, with "line N: what is wrong" in
// reason. A last line cut short is left out with a warning
// (replay_warning); otherwise the warning is "".
bool replay_open_file(FILE *file, bool fast_replay, char *reason, size_t size);
bool replay_open_memory(const void *data, size_t data_size, bool fast_replay, char *reason, size_t size);
const char *replay_warning();

// Takes in the RAM reads and wake-ups of the ECU up to now and sets the ECU
// up for what comes next. Returns false once, the first time the log could
// not be read on (it changed since it was opened); replay_message says why,
// and the row being served stays from then on.
bool replay_poll(uint64_t now_us);
const char *replay_message();

replay_stats replay_get_stats();

// The replay ends; the simulator keeps what it was last given.
void replay_close();
