// The corvane-report program: its command line, the log read to its end,
// then the page written.
#pragma once

#include <string>

// The page's name when no -o gives one: LOG with .html in place of a
// final .csv (in any case), or with .html added.
std::string report_output_name(const char *log_path);

// The whole program; returns its exit status (0 written, 1 refused or
// failed, 2 a usage error).
int report_main(int argc, char **argv);
