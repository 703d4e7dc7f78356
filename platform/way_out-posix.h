// How a run on POSIX ends, however it ends: the signals that end a process
// (Ctrl-C, Ctrl-\, a hung-up terminal, kill, a closed pipe) are caught, the
// serial port and then the terminal are given back as they were found, and
// the process ends as killed by the signal. A signal ignored by whoever
// started us (nohup) stays ignored.
#pragma once

// Installs the handlers; once, whoever calls it first (the console or the
// serial port at its open).
void way_out_catch_signals();

// For a program that must end by itself with its files whole (one without
// a terminal): from now on SIGINT and SIGTERM do not end the process but
// call on_stop, which may only set flags of type sig_atomic_t, every time
// one comes. The other ending signals end it as above. Installs the
// handlers above first, so a later way_out_catch_signals keeps this.
void way_out_stop_on_request(void (*on_stop)());
// The signal that last asked to stop ("SIGTERM", "SIGINT"), or "" for none.
const char *way_out_stop_signal();

// The give-backs the handler makes, each with only the calls that are safe
// in a signal handler; each does nothing when there is nothing to give
// back. The serial port's is in serial-posix.cpp, the terminal's in
// console-posix.cpp.
void serial_give_back_at_signal();
// The lines a file holder asked to keep (file_write_at_signal), in
// file-posix.cpp.
void file_give_back_at_signal();
void console_give_back_at_signal();
