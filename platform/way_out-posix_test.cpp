// The ways a run on POSIX ends, in a child process of each test (the
// handlers would stay in the test program otherwise): a program that asked
// for it is told of SIGTERM and SIGINT and goes on, every time one comes;
// the other ending signals still end it, as killed; a signal ignored by
// whoever started the program stays ignored.
#include "platform/way_out-posix.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

namespace {

volatile std::sig_atomic_t stops;
void count_stop() { stops = stops + 1; }

// Runs body in a child; its exit status, or 128 + the signal that ended it.
template <typename Body> int in_child(Body body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(WayOut, AStopAskedForComesAsACallEveryTime)
{
    EXPECT_EQ(in_child([] {
                  way_out_stop_on_request(count_stop);
                  if (way_out_stop_signal()[0] != '\0')
                      return 3;
                  raise(SIGTERM);
                  if (stops != 1 || strcmp(way_out_stop_signal(), "SIGTERM") != 0)
                      return 4;
                  raise(SIGINT);
                  raise(SIGTERM);
                  if (stops != 3 || strcmp(way_out_stop_signal(), "SIGTERM") != 0)
                      return 5;
                  raise(SIGINT);
                  return strcmp(way_out_stop_signal(), "SIGINT") == 0 ? 0 : 6;
              }),
              0);
    // A later catch of the ending signals (the serial port's open) keeps it.
    EXPECT_EQ(in_child([] {
                  way_out_stop_on_request(count_stop);
                  way_out_catch_signals();
                  raise(SIGTERM);
                  return stops == 1 ? 0 : 7;
              }),
              0);
}

TEST(WayOut, TheOtherEndingSignalsStillEndTheRun)
{
    EXPECT_EQ(in_child([] {
                  way_out_stop_on_request(count_stop);
                  raise(SIGHUP);
                  return 0;
              }),
              128 + SIGHUP);
    EXPECT_EQ(in_child([] {
                  way_out_catch_signals();
                  raise(SIGTERM);
                  return 0;
              }),
              128 + SIGTERM);
}

TEST(WayOut, ASignalIgnoredByWhoeverStartedUsStaysIgnored)
{
    EXPECT_EQ(in_child([] {
                  signal(SIGINT, SIG_IGN);
                  way_out_stop_on_request(count_stop);
                  raise(SIGINT);
                  return stops == 0 ? 0 : 8;
              }),
              0);
}

}  // namespace
