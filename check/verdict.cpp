#include "check/verdict.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/line.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "platform/screen.h"
#include "platform/system.h"

namespace {

constexpr size_t LINE_SIZE = 512;
constexpr int CHECK_NAME_WIDTH = 14;
const char INDENT[] = "      ";

bool colour;
bool simulator;
bool notes;
int failures;
int warnings;
// Failures when the ECU's checks began; -1 before they do.
int failures_before_ecu;
// What the first check that failed found: the verdict names it.
char first_failure[LINE_SIZE];

const char *SGR_RESET = "\x1b[0m";

// The palette's colours as SGR sequences.
const char *sgr_of(uint16_t attribute)
{
    switch (attribute) {
    case COLOUR_RED: return "\x1b[31m";
    case COLOUR_YELLOW: return "\x1b[33m";
    case COLOUR_GREEN: return "\x1b[32m";
    case COLOUR_BLUE: return "\x1b[34m";
    default: return "";
    }
}

void put(const char *text) { plain_write(PLAIN_OUT, text); }

constexpr size_t WIDTH = 80;

// `lead` (shown `lead_width` columns wide), then `text`, broken at spaces
// so that no line is wider than the terminal; the lines after the first
// start with `indent` spaces.
void put_wrapped(const char *lead, size_t lead_width, const char *text, size_t indent)
{
    char line[LINE_SIZE + 64];
    const char *rest = text;
    bool first = true;
    while (true) {
        const size_t room = WIDTH - (first ? lead_width : indent);
        size_t take = strlen(rest);
        if (take > room) {
            // After the last ": " within the room, so that a command after
            // it starts a line of its own whole; else the last space that
            // leaves the line within its room. A word longer than the room
            // stays whole.
            size_t space = room;
            while (space > 1 && !(rest[space] == ' ' && rest[space - 1] == ':'))
                --space;
            if (space <= room / 3) {
                space = room;
                while (space > 0 && rest[space] != ' ')
                    --space;
            }
            if (space == 0) {
                const char *next = strchr(rest, ' ');
                space = next != nullptr ? static_cast<size_t>(next - rest) : take;
            }
            take = space;
        }
        snprintf(line, sizeof line, "%s%*s%.*s\n", first ? lead : "", first ? 0 : static_cast<int>(indent), "",
                 static_cast<int>(take), rest);
        put(line);
        rest += take;
        while (*rest == ' ')
            ++rest;
        if (*rest == '\0')
            return;
        first = false;
    }
}

void verdict_line(const char *word, uint16_t word_colour, const char *check, const char *format, va_list args)
{
    char found[LINE_SIZE];
    vsnprintf(found, sizeof found, format, args);
    // Outside text (a device's product name, an ECU's bytes) never reaches
    // the terminal raw.
    make_shown(found);
    char lead[64];
    // The word alone in its colour, the columns kept as without colour; a
    // long finding goes on under its first word.
    const int pad = 6 - static_cast<int>(strlen(word));
    snprintf(lead, sizeof lead, "%s%s%s%*s%-*s ", colour ? sgr_of(word_colour) : "", word, colour ? SGR_RESET : "", pad,
             "", CHECK_NAME_WIDTH, check);
    const size_t lead_width = 6 + CHECK_NAME_WIDTH + 1;
    put_wrapped(lead, lead_width, found, lead_width);
    if (notes && word_colour != COLOUR_GREEN) {
        char note[LINE_SIZE + 64];
        snprintf(note, sizeof note, "%s%*s%-*s %s", word, pad, "", CHECK_NAME_WIDTH, check, found);
        line_trace_note(note);
    }
    if (word_colour == COLOUR_RED && first_failure[0] == '\0') {
        // Without the colon that announces the details under it.
        snprintf(first_failure, sizeof first_failure, "%s", found);
        size_t length = strlen(first_failure);
        if (length > 0 && first_failure[length - 1] == ':')
            first_failure[length - 1] = '\0';
    }
}

// A line under the last check, after `lead`.
void indented_line(const char *lead, const char *format, va_list args)
{
    char text[LINE_SIZE];
    vsnprintf(text, sizeof text, format, args);
    make_shown(text);
    char first[32];
    snprintf(first, sizeof first, "%s%s", INDENT, lead);
    // A long line goes on under its own first word; an item of a list
    // (text that starts with spaces) a little further in than the items.
    size_t item = 0;
    while (text[item] == ' ')
        ++item;
    put_wrapped(first, strlen(first), text, strlen(first) + item + (item > 0 ? 2 : 0));
}

}  // namespace

void verdict_start()
{
    colour = system_output_in_colour();
    failures = 0;
    warnings = 0;
    simulator = false;
    notes = false;
    failures_before_ecu = -1;
    first_failure[0] = '\0';
}

void verdict_ok(const char *check, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    verdict_line("ok", COLOUR_GREEN, check, format, args);
    va_end(args);
}

void verdict_warn(const char *check, const char *format, ...)
{
    ++warnings;
    va_list args;
    va_start(args, format);
    verdict_line("warn", COLOUR_YELLOW, check, format, args);
    va_end(args);
}

void verdict_fail(const char *check, const char *format, ...)
{
    ++failures;
    va_list args;
    va_start(args, format);
    verdict_line("FAIL", COLOUR_RED, check, format, args);
    va_end(args);
}

void verdict_detail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    indented_line("", format, args);
    va_end(args);
}

void verdict_detail_in(uint16_t attribute, const char *text)
{
    char shown[LINE_SIZE];
    snprintf(shown, sizeof shown, "%s", text);
    make_shown(shown);
    char line[LINE_SIZE + 32];
    const char *sgr = colour ? sgr_of(attribute) : "";
    snprintf(line, sizeof line, "%s%s%s%s\n", INDENT, sgr, shown, sgr[0] != '\0' ? SGR_RESET : "");
    put(line);
}

void verdict_fix(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    indented_line("fix: ", format, args);
    va_end(args);
}

void verdict_notes(bool on) { notes = on; }

void verdict_on_simulator() { simulator = true; }

void verdict_ecu_checks_begin() { failures_before_ecu = failures; }

int verdict_failures() { return failures; }
int verdict_warnings() { return warnings; }

int verdict_end(bool ecu_answered)
{
    char line[LINE_SIZE + 64];
    if (failures > 0 && ecu_answered && failures == failures_before_ecu) {
        // The ECU's checks all passed: what works, then what does not.
        const int more = failures - 1;
        char others[48] = "";
        if (more > 0)
            snprintf(others, sizeof others, " (and %d more failure%s above)", more, more == 1 ? "" : "s");
        snprintf(line, sizeof line, "%s answers and every exchange went right, but: %s%s.",
                 simulator ? "the simulated ECU" : "the ECU", first_failure, others);
        put_wrapped("Verdict: ", 9, line, 9);
        return 1;
    }
    if (failures > 0) {
        // A long first failure goes on under the verdict's first word.
        snprintf(line, sizeof line, "it does not work: %s.", first_failure);
        put_wrapped("Verdict: ", 9, line, 9);
        return 1;
    }
    if (!ecu_answered)
        snprintf(line, sizeof line, "Verdict: the ECU was not reached.\n");
    else if (warnings > 0)
        snprintf(line, sizeof line, "Verdict: %s; see the %s above.\n",
                 simulator ? "the simulator works" : "the cable, the port and the ECU work",
                 warnings == 1 ? "warning" : "warnings");
    else if (simulator)
        snprintf(line, sizeof line, "Verdict: the simulator works; it tests no cable, port or ECU.\n");
    else
        snprintf(line, sizeof line, "Verdict: the cable, the port and the ECU work.\n");
    put(line);
    return ecu_answered ? 0 : 1;
}
