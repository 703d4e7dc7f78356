/*
 * Keeps one verdict, the reason the exchanges are skipped, which quit_asked() and
 * quit_watch_reason() merely read. What happens on the line or by signal only leaves marks: the
 * time of the last answer and two flags. quit_watch_look() weighs them, a stop first, then a
 * refused port, the silence and the keys, and stores the first that holds. A reason other than the
 * keys stays until quit_watch_on() works it out anew.
 */
#include "link/quit_watch.h"

#include <csignal>

#include "platform/clock.h"
#include "platform/console.h"

namespace {
// As many as the POSIX console holds; keys beyond them are not looked at.
constexpr int KEYS_LOOKED_AT = 64;

constexpr uint8_t KEY_LEAD_FUNCTION = 0x00;
constexpr uint8_t KEY_LEAD_EXTENDED = 0xE0;

bool watching;
watch_stop reason = WATCH_GOING;

uint64_t silence_limit_us;
bool end_on_failure;
uint64_t last_answer_us;
bool line_failed;
volatile std::sig_atomic_t stop_asked;
void (*after_wait)();
}  // namespace

bool key_codes_end_run(const uint8_t *codes, int count)
{
    int last = -1;
    for (int i = 0; i < count; ++i) {
        // A lead code with its scan code behind it is one key and no letter.
        if ((codes[i] == KEY_LEAD_FUNCTION || codes[i] == KEY_LEAD_EXTENDED) && i + 1 < count) {
            // Forgets a letter read before it: 'q', 0xE0, 0x51 leaves -1 and does not end the run.
            last = -1;
            ++i;
            continue;
        }
        last = codes[i];
    }
    return last == 'q' || last == 'Q';
}

void quit_watch_on(bool on)
{
    watching = on;
    reason = stop_asked ? WATCH_STOP_ASKED : WATCH_GOING;
    line_failed = false;
    last_answer_us = clock_now_us();
}

void quit_watch_limits(uint64_t silence_limit, bool end_on_line_failure)
{
    silence_limit_us = silence_limit;
    end_on_failure = end_on_line_failure;
}

void quit_watch_look()
{
    // Stands before the early return below, so the hook runs even once the exchanges have ended.
    if (after_wait != nullptr)
        after_wait();
    // The keys are looked at anew each time; whatever else ended the
    // exchanges stays.
    if (reason != WATCH_GOING && reason != WATCH_QUIT_KEYS)
        return;
    if (stop_asked) {
        reason = WATCH_STOP_ASKED;
    } else if (end_on_failure && line_failed) {
        reason = WATCH_LINE_FAILED;
    } else if (silence_limit_us != 0 && clock_now_us() - last_answer_us >= silence_limit_us) {
        reason = WATCH_ECU_SILENT;
    } else if (watching) {
        uint8_t codes[KEYS_LOOKED_AT];
        const int count = console_peek_keys(codes, KEYS_LOOKED_AT);
        reason = key_codes_end_run(codes, count) ? WATCH_QUIT_KEYS : WATCH_GOING;
    }
}

void quit_watch_after_wait(void (*hook)()) { after_wait = hook; }

bool quit_asked() { return reason != WATCH_GOING; }

watch_stop quit_watch_reason() { return reason; }

void quit_watch_forget()
{
    if (reason == WATCH_QUIT_KEYS)
        reason = WATCH_GOING;
}

void quit_watch_ecu_answered() { last_answer_us = clock_now_us(); }

void quit_watch_line_failed() { line_failed = true; }

void quit_watch_stop() { stop_asked = 1; }

void quit_watch_reset()
{
    stop_asked = 0;
    after_wait = nullptr;
    quit_watch_limits(0, false);
    // Must follow the clearing of stop_asked, or quit_watch_on() would take the old stop over as
    // the reason.
    quit_watch_on(false);
}
