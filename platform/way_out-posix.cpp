// The ending signals: everything the run took is given back, then the
// signal is raised again so the process ends as killed by it.
#include "platform/way_out-posix.h"

#include <signal.h>

#include <cerrno>

namespace {

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
const int STOPPING_SIGNALS[] = {SIGINT, SIGTERM};
bool caught;

void (*volatile stop_callback)();
volatile sig_atomic_t stop_signal;

void on_stopping_signal(int sig)
{
    int saved_errno = errno;
    stop_signal = sig;
    if (stop_callback != nullptr)
        stop_callback();
    errno = saved_errno;
}

void on_ending_signal(int sig)
{
    int saved_errno = errno;
    file_give_back_at_signal();
    serial_give_back_at_signal();
    console_give_back_at_signal();
    // The handler was reset to the default on entry; the signal raised again
    // is delivered when the handler returns and ends the process as killed.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved_errno;
}

// The handler for the signal, unless whoever started us ignores it
// (nohup): then it stays ignored. One handler at a time: every ending
// signal waits while one runs (a second give-back waits for the first).
void catch_signal(int sig, void (*handler)(int), int flags)
{
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int other : ENDING_SIGNALS)
        sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
}

}  // namespace

void way_out_catch_signals()
{
    if (caught)
        return;
    caught = true;
    for (int sig : ENDING_SIGNALS)
        catch_signal(sig, on_ending_signal, SA_RESETHAND);
}

void way_out_stop_on_request(void (*on_stop)())
{
    way_out_catch_signals();
    stop_callback = on_stop;
    for (int sig : STOPPING_SIGNALS)
        catch_signal(sig, on_stopping_signal, SA_RESTART);
}

const char *way_out_stop_signal()
{
    switch (stop_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "";
    }
}
