// corvane-report LOG [-o FILE.html]: turns a pass log into one HTML page.
// The log is read to its end before the page is opened, so a malformed log
// leaves every file as it was.
#include "report/report_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "log/log_reader.h"
#include "platform/printable.h"
#include "report/report_data.h"
#include "report/report_page.h"

namespace {

const char HELP_TEXT[] = "Usage: corvane-report [OPTION]... LOG\n"
                         "Turns a pass log written by 'corvane --log' into one HTML page that any\n"
                         "browser opens without a network: a summary of the drive, a graph of each\n"
                         "live value over time in the screen's colours, and the faults the ECU\n"
                         "stored, with the clear requests marked.\n"
                         "\n"
                         "Options:\n"
                         "  -o, --output=FILE  write the page to FILE; an existing FILE is replaced,\n"
                         "                     the LOG never (default: LOG with .html in place of\n"
                         "                     .csv, or with .html added)\n"
                         "  -h, --help         print this help and exit\n"
                         "  -V, --version      print the version and exit\n"
                         "  --                 end of the options: the next argument is the LOG\n"
                         "\n"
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

// An argument as a message quotes it: at most this many bytes.
constexpr int MAX_QUOTED = 60;

// A name from the command line as a message shows it: escape codes in a
// file name never reach the terminal.
std::string shown(const char *name)
{
    std::string text = name;
    for (char &c : text)
        c = shown_byte(c);
    return text;
}

int usage_error(const char *message, const char *argument)
{
    (void)fprintf(stderr, "corvane-report: %s", message);
    if (argument != nullptr)
        (void)fprintf(stderr, " '%.*s'", MAX_QUOTED, shown(argument).c_str());
    (void)fprintf(stderr, "\nTry 'corvane-report --help'.\n");
    return 2;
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
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (options_end || argument[0] != '-' || argument[1] == '\0') {
            if (log_path != nullptr)
                return usage_error("one LOG at a time; a second:", argument);
            log_path = argument;
        } else if (strcmp(argument, "--") == 0) {
            options_end = true;
        } else if (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0) {
            (void)fputs(HELP_TEXT, stdout);
            return 0;
        } else if (strcmp(argument, "-V") == 0 || strcmp(argument, "--version") == 0) {
            (void)printf(VERSION_FORMAT, VERSION);
            return 0;
        } else if (strcmp(argument, "-o") == 0 || strcmp(argument, "--output") == 0) {
            if (i + 1 == argc)
                return usage_error("a file name must follow", argument);
            output = argv[++i];
        } else if (strncmp(argument, "--output=", 9) == 0) {
            output = argument + 9;
        } else if (strncmp(argument, "-o", 2) == 0) {
            output = argument + 2;
        } else {
            return usage_error("unknown option", argument);
        }
        if (output != nullptr && output[0] == '\0')
            return usage_error("an empty file name for the page", nullptr);
    }
    if (log_path == nullptr)
        return usage_error("no LOG given", nullptr);

    std::string page = output != nullptr ? output : report_output_name(log_path);
    const std::string log_shown = shown(log_path);
    const std::string page_shown = shown(page.c_str());
    if (same_file(log_path, page.c_str())) {
        (void)fprintf(stderr, "corvane-report: %s: the page would overwrite the log; name another with -o\n",
                      log_shown.c_str());
        return 1;
    }

    FILE *file = fopen(log_path, "rb");
    if (file == nullptr) {
        (void)fprintf(stderr, "corvane-report: cannot open %s: %s\n", log_shown.c_str(), strerror(errno));
        return 1;
    }
    log_reader_open_file(&reader, file);
    report_begin();
    log_result result;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW)
        report_add_row(row);
    (void)fclose(file);
    if (result == LOG_ERROR) {
        (void)fprintf(stderr, "corvane-report: %s: %s\n", log_shown.c_str(), reader.message);
        return 1;
    }
    if (reader.warning[0] != '\0')
        (void)fprintf(stderr, "corvane-report: %s: warning: %s\n", log_shown.c_str(), reader.warning);

    FILE *out = fopen(page.c_str(), "wb");
    if (out == nullptr) {
        (void)fprintf(stderr, "corvane-report: cannot write %s: %s\n", page_shown.c_str(), strerror(errno));
        return 1;
    }
    bool written = write_report_page(out, log_path, reader.warning, VERSION);
    int write_error = errno;
    if (fclose(out) != 0 && written) {
        written = false;
        write_error = errno;
    }
    if (!written) {
        (void)fprintf(stderr, "corvane-report: cannot write %s: %s\n", page_shown.c_str(), strerror(write_error));
        (void)remove(page.c_str());
        return 1;
    }
    (void)printf("corvane-report: wrote %s\n", page_shown.c_str());
    return 0;
}
