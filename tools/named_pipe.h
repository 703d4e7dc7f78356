// A named pipe for tests of what is refused as no file (a replay, a log
// read back): nobody writes it, so an open that waits for a writer would
// never return. POSIX only.
#pragma once

#ifndef _WIN32
#include <sys/stat.h>

#include <string>

// Makes the named pipe; false when the system refuses.
inline bool make_named_pipe(const std::string &path) { return mkfifo(path.c_str(), 0600) == 0; }
#endif
