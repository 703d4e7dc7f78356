// Shared by the tests of whole runs: corvane_main called as the shell would
// call the program.
#pragma once

#include <string>
#include <vector>

#include "app/corvane.h"

// Runs corvane_main as "corvane args..." and returns its status.
inline int run_corvane(std::vector<std::string> args)
{
    args.insert(args.begin(), "corvane");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return corvane_main(static_cast<int>(args.size()), argv.data());
}
