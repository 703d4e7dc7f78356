// corvane-sim's lines on standard error and the answers on standard output.
#include "sim_app/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/printable.h"

namespace {

const char PROGRAM[] = "corvane-sim";

// One line on standard error after the program's name, and the line
// after it when there is one; each byte as it is shown, so a file name's
// escape codes never reach the terminal.
void say_on_stderr(const char *after, const char *format, va_list args)
{
    char message[1024];
    vsnprintf(message, sizeof message, format, args);
    make_shown(message);
    fprintf(stderr, "%s: %s\n%s", PROGRAM, message, after);
}

}  // namespace

void complain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_on_stderr("", format, args);
    va_end(args);
}

int usage_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_on_stderr("Try 'corvane-sim --help'.\n", format, args);
    va_end(args);
    return EXIT_USAGE;
}

int answer_text(const char *text, const char *what)
{
    fputs(text, stdout);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        complain("the %s cannot be written to standard output: %s", what, strerror(errno));
        return EXIT_UNWRITTEN;
    }
    return EXIT_CLEAN;
}
