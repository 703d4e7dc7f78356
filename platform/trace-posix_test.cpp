// The trace on the real system's files, ended by a signal in the middle of
// its writing: whatever moment the signal finds (a line being formatted,
// the buffer being handed to the file, the write just returned), every line
// is in the file once, in order, and the file ends on a whole line.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/trace.h"
#include "platform/way_out-posix.h"
#include "tools/scratch_folder.h"

namespace {

class PosixTrace : public ::testing::Test {
protected:
    void SetUp() override { folder = make_scratch_folder("corvane-trace").string(); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
};

std::string content(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What is wrong with a trace whose events' times rise by one from 0: a line
// twice, one left out, one cut short; "" when nothing is.
std::string fault_in(const std::string &text)
{
    const std::string head = std::string(TRACE_HEADER) + "\n";
    if (text.compare(0, head.size(), head) != 0)
        return "no header";
    if (text.back() != '\n')
        return "the last line is cut short";
    unsigned long long want = 0;
    for (size_t at = head.size(); at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        char expected[48];
        snprintf(expected, sizeof expected, "%llu out 55 sent", want);
        if (line != expected)
            return "line '" + line + "' where '" + expected + "' was due";
        ++want;
        at = end + 1;
    }
    return "";
}

// A child writes a trace as fast as it can, each flush a full buffer, until
// a SIGTERM from here ends it at some moment of the writing; the handler
// writes the lines held. Many runs, each ended at another moment.
TEST_F(PosixTrace, ASignalInTheMiddleOfAWriteLeavesEveryLineOnce)
{
    constexpr int RUNS = 40;
    for (int run = 0; run < RUNS; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string path = folder + "/run" + std::to_string(run) + ".trace";
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            way_out_catch_signals();
            char message[300];
            if (!trace_create(0, path.c_str(), message, sizeof message))
                _exit(3);
            (void)!write(ready[1], "r", 1);
            trace_event e{};
            e.type = TRACE_OUT;
            e.kind = TRACE_SENT;
            e.byte = 0x55;
            for (;;) {
                trace_add(0, e);
                ++e.at_us;
                if (e.at_us % 4000 == 0)
                    trace_flush(0);
            }
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        // From a few writes in to some dozens.
        const timespec pause = {0, 200000L + 150000L * (run % 20)};
        nanosleep(&pause, nullptr);
        kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        const std::string fault = fault_in(content(path));
        ASSERT_EQ(fault, "") << "after " << content(path).size() << " bytes";
    }
}

}  // namespace
