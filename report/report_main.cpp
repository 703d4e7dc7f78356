// corvane-report LOG [-o FILE.html]: turns a pass log into one HTML page.
// The log is read to its end before the page is opened, so a malformed log
// leaves every file as it was.
#include "report/report_main.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "log/log_reader.h"
#include "options/options.h"
#include "platform/handle.h"
#include "platform/printable.h"
#include "report/report_data.h"
#include "report/report_page.h"

namespace {

// Exit statuses of the program.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

const char PROGRAM[] = "corvane-report";

enum option_id {
    OPTION_OUTPUT,
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_END,
};

const option_row OPTIONS[] = {
    {OPTION_OUTPUT, "output", 'o', "FILE",
     "write the page to FILE; an existing FILE is replaced,\n"
     "the LOG never (default: LOG with .html in place of\n"
     ".csv, or with .html added)",
     false},
    {OPTION_HELP, "help", 'h', nullptr, "print this help and exit", false},
    {OPTION_VERSION, "version", 'V', nullptr, "print the version and exit", false},
    {OPTION_END, "", 0, nullptr, "end of the options: the next argument is the LOG", false},
};
constexpr size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

const char HELP_BEFORE_OPTIONS[] = "Usage: corvane-report [OPTION]... LOG\n"
                                   "Turns a pass log written by 'corvane --log' into one HTML page that any\n"
                                   "browser opens without a network: a summary of the drive, a graph of each\n"
                                   "live value over time in the screen's colours, and the faults the ECU\n"
                                   "stored, with the clear requests marked.\n"
                                   "\n"
                                   "Options:\n";

const char HELP_AFTER_OPTIONS[] = "\n"
                                  "A last line cut short, as a pulled cable or a killed run leaves it, is\n"
                                  "skipped with a warning.\n"
                                  "Exit status: 0 when the page is written; 1 when the log is malformed or a\n"
                                  "file cannot be read or written; 2 for a usage error.\n";

const char VERSION_FORMAT[] = "corvane-report %s\n"
                              "Copyright (c) 2026 the Corvane authors\n"
                              "MIT License: free to use, change and share; there is NO WARRANTY.\n";

// The version comes from the build: the project's version.
const char VERSION[] = CORVANE_VERSION;

log_reader reader;
log_row row;

// One line on the stream after the program's name, each byte as it is
// shown: a file name's escape codes never reach the terminal.
void say_line(FILE *stream, const char *format, va_list args)
{
    char message[1024];
    vsnprintf(message, sizeof message, format, args);
    make_shown(message);
    (void)fprintf(stream, "%s: %s\n", PROGRAM, message);
}

void say(FILE *stream, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
void say(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_line(stream, format, args);
    va_end(args);
}

// A file that cannot be read or written, a malformed log: one line on
// standard error, and the status that goes with it.
int refuse(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
int refuse(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_line(stderr, format, args);
    va_end(args);
    return EXIT_REFUSED;
}

int usage_error(const char *message)
{
    (void)fprintf(stderr, "%s: %s\nTry '%s --help'.\n", PROGRAM, message, PROGRAM);
    return EXIT_USAGE;
}

// The help or the version on standard output, or a line on standard error
// that says it could not be written there.
int answer_text(const char *text, const char *what)
{
    (void)fputs(text, stdout);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        return refuse("the %s cannot be written to standard output: %s", what, strerror(errno));
    }
    return EXIT_OK;
}

int answer_help()
{
    char text[2048];
    snprintf(text, sizeof text, "%s", HELP_BEFORE_OPTIONS);
    if (!option_help(OPTIONS, OPTION_COUNT, text, sizeof text) ||
        strlen(text) + sizeof HELP_AFTER_OPTIONS > sizeof text) {
        return refuse("the help does not fit its buffer");
    }
    strcat(text, HELP_AFTER_OPTIONS);
    return answer_text(text, "help");
}

bool ends_with_csv(const std::string &path)
{
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    for (char &ch : end)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return end == ".csv";
}

// Whether two names lead to the same file (a link, another spelling); a
// name that does not exist is no file yet.
bool same_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error) && !error;
}

}  // namespace

std::string report_output_name(const char *log_path)
{
    std::string path = log_path;
    if (ends_with_csv(path))
        path.erase(path.size() - 4);
    return path + ".html";
}

int report_main(int argc, char **argv)
{
    const char *log_path = nullptr;
    const char *output = nullptr;
    option_reader options;
    option_reader_start(&options, argc, argv);
    option_found found;
    char message[sizeof found.error + OPTION_QUOTED_SIZE];
    // Options may come before or after the LOG.
    for (;;) {
        const option_step step = option_next(&options, OPTIONS, OPTION_COUNT, &found);
        if (step == ARG_END)
            break;
        if (step == ARG_WRONG)
            return usage_error(found.error);
        if (step == ARG_OPERAND) {
            if (log_path != nullptr) {
                char quoted[OPTION_QUOTED_SIZE];
                option_quote(found.value, strlen(found.value), quoted, sizeof quoted);
                snprintf(message, sizeof message, "one LOG at a time; a second: '%s'", quoted);
                return usage_error(message);
            }
            log_path = found.value;
            continue;
        }
        switch (static_cast<option_id>(found.row->id)) {
        case OPTION_HELP: return answer_help();
        case OPTION_VERSION:
            snprintf(message, sizeof message, VERSION_FORMAT, VERSION);
            return answer_text(message, "version");
        case OPTION_OUTPUT:
            if (found.value[0] == '\0')
                return usage_error("an empty file name for the page");
            output = found.value;
            break;
        case OPTION_END: break;
        }
    }
    if (log_path == nullptr)
        return usage_error("no LOG given");

    std::string page = output != nullptr ? output : report_output_name(log_path);
    if (same_file(log_path, page.c_str()))
        return refuse("%s: the page would overwrite the log; name another with -o", log_path);

    FILE *file = fopen(log_path, "rb");
    if (file == nullptr)
        return refuse("cannot open %s: %s", log_path, strerror(errno));
    log_reader_open_file(&reader, file);
    report_begin();
    log_result result;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW)
        report_add_row(row);
    (void)fclose(file);
    if (result == LOG_ERROR)
        return refuse("%s: %s", log_path, reader.message);
    if (reader.warning[0] != '\0')
        say(stderr, "%s: warning: %s", log_path, reader.warning);

    FILE *out = fopen(page.c_str(), "wb");
    if (out == nullptr)
        return refuse("cannot write %s: %s", page.c_str(), strerror(errno));
    bool written = write_report_page(out, log_path, reader.warning, VERSION);
    int write_error = errno;
    if (fclose(out) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        (void)remove(page.c_str());
        return refuse("cannot write %s: %s", page.c_str(), strerror(write_error));
    }
    say(stdout, "wrote %s", page.c_str());
    return EXIT_OK;
}
