#include "check/verdict.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/printable.h"
#include "platform/screen.h"
#include "platform/system.h"

namespace {

constexpr size_t LINE_SIZE = 512;
constexpr int CHECK_NAME_WIDTH = 14;
const char INDENT[] = "      ";

bool colour;
int failures;
int warnings;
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

void verdict_line(const char *word, uint16_t word_colour, const char *check, const char *format, va_list args)
{
    char found[LINE_SIZE];
    vsnprintf(found, sizeof found, format, args);
    // Outside text (a device's product name, an ECU's bytes) never reaches
    // the terminal raw.
    make_shown(found);
    char line[LINE_SIZE + 64];
    // The word alone in its colour, the columns kept as without colour.
    const int pad = 6 - static_cast<int>(strlen(word));
    snprintf(line, sizeof line, "%s%s%s%*s%-*s %s\n", colour ? sgr_of(word_colour) : "", word, colour ? SGR_RESET : "",
             pad, "", CHECK_NAME_WIDTH, check, found);
    put(line);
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
    char line[LINE_SIZE + 16];
    snprintf(line, sizeof line, "%s%s%s\n", INDENT, lead, text);
    put(line);
}

}  // namespace

void verdict_start()
{
    colour = system_output_in_colour();
    failures = 0;
    warnings = 0;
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

int verdict_failures() { return failures; }
int verdict_warnings() { return warnings; }

int verdict_end(bool ecu_answered)
{
    char line[LINE_SIZE + 64];
    if (failures > 0)
        snprintf(line, sizeof line, "Verdict: it does not work: %s.\n", first_failure);
    else if (!ecu_answered)
        snprintf(line, sizeof line, "Verdict: the ECU was not reached.\n");
    else if (warnings > 0)
        snprintf(line, sizeof line, "Verdict: the cable, the port and the ECU work; see the %s above.\n",
                 warnings == 1 ? "warning" : "warnings");
    else
        snprintf(line, sizeof line, "Verdict: the cable, the port and the ECU work.\n");
    put(line);
    return failures == 0 && ecu_answered ? 0 : 1;
}
