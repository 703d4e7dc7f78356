#include "link/quit_watch.h"

#include "platform/console.h"

namespace {
// As many as the POSIX console holds; keys beyond them are not looked at.
constexpr int KEYS_LOOKED_AT = 64;

constexpr uint8_t KEY_LEAD_FUNCTION = 0x00;
constexpr uint8_t KEY_LEAD_EXTENDED = 0xE0;

bool watching;
bool asked;
}  // namespace

bool key_codes_end_run(const uint8_t *codes, int count)
{
    int last = -1;
    for (int i = 0; i < count; ++i) {
        // A lead code with its scan code behind it is one key and no letter.
        if ((codes[i] == KEY_LEAD_FUNCTION || codes[i] == KEY_LEAD_EXTENDED) && i + 1 < count) {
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
    asked = false;
}

void quit_watch_look()
{
    if (!watching)
        return;
    uint8_t codes[KEYS_LOOKED_AT];
    const int count = console_peek_keys(codes, KEYS_LOOKED_AT);
    asked = key_codes_end_run(codes, count);
}

bool quit_asked() { return asked; }

void quit_watch_forget() { asked = false; }
