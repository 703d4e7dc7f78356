// corvane-report LOG [-o FILE.html] [--msl FILE.msl]: turns a pass log into
// one HTML page, or into a log for MegaLogViewer; corvane-report --index DIR
// a page for each log in a folder and one page that lists them.
// The log is read to its end before the page is opened, so a malformed log
// leaves every file as it was; the page is written beside the old one and
// takes its name only when whole.
#include "report/report_main.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "log/log_reader.h"
#include "options/options.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_name.h"
#include "platform/handle.h"
#include "platform/printable.h"
#include "report/report_data.h"
#include "report/report_index.h"
#include "report/report_msl.h"
#include "report/report_page.h"

namespace {

// Exit statuses of the program.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

const char PROGRAM[] = "corvane-report";

enum option_id {
    OPTION_OUTPUT,
    OPTION_MSL,
    OPTION_INDEX,
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_END,
};

// Where the rows write the files named.
const char *output_path;
const char *msl_path;
const char *index_folder;

const option_row OPTIONS[] = {
    {OPTION_OUTPUT, "output", 'o', OPTION_FILE, &output_path, nullptr,
     "write the page to FILE; an existing FILE is replaced,\n"
     "the LOG never (default: LOG with .html in place of\n"
     ".csv, or with .html added)"},
    {OPTION_MSL, "msl", 0, OPTION_FILE, &msl_path, nullptr,
     "write the log to FILE as MegaLogViewer reads a log\n"
     "(tab-separated, Time in seconds); with it the page\n"
     "is written only when -o names it"},
    {OPTION_INDEX, "index", 0, OPTION_FILE, &index_folder, "DIR",
     "in place of a LOG: a page beside each log (.csv) in DIR,\n"
     "and DIR/index.html that lists them, the newest first"},
    {OPTION_HELP, "help", 'h', OPTION_SWITCH, nullptr, nullptr, "print this help and exit"},
    {OPTION_VERSION, "version", 'V', OPTION_SWITCH, nullptr, nullptr, "print the version and exit"},
    {OPTION_END, "", 0, OPTION_SWITCH, nullptr, nullptr, "end of the options: the next argument is the LOG"},
};
constexpr size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];
static_assert(OPTION_COUNT <= OPTION_ROWS_MAX, "the reading holds every row");

const char HELP_BEFORE_OPTIONS[] = "Usage: corvane-report [OPTION]... LOG\n"
                                   "  or:  corvane-report --index DIR\n"
                                   "Turns a pass log written by 'corvane --log' into one HTML page for any\n"
                                   "browser, no network needed: the drive's summary, a graph of each live\n"
                                   "value in the screen's colours, the faults stored and the clear requests.\n"
                                   "\n"
                                   "Options:\n";

const char HELP_AFTER_OPTIONS[] = "\n"
                                  "A last line cut short (pulled cable, killed run) is skipped with a warning.\n"
                                  "Exit status: 0 when the page is written; 1 when the log is malformed or a\n"
                                  "file cannot be read or written (with --index: any log or page, the index\n"
                                  "still written); 2 for a usage error.\n";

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

// The last refusal's words, for the index to say what became of a log.
char last_refusal[1024];

// A file that cannot be read or written, a malformed log: one line on
// standard error, and the status that goes with it.
int refuse(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
int refuse(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(last_refusal, sizeof last_refusal, format, args);
    va_end(args);
    say(stderr, "%s", last_refusal);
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
    if (!option_help(OPTIONS, OPTION_COUNT, OPTION_HELP_SHORT, text, sizeof text) ||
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

// Whether two names lead to the same file (a link, another spelling); two
// names of a file not made yet are one where they read alike made absolute
// ("./page.html" and "page.html").
bool same_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return true;
    std::error_code error;
    if (std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error) && !error)
        return true;
    std::error_code error_a;
    std::error_code error_b;
    const std::filesystem::path full_a = std::filesystem::absolute(a, error_a).lexically_normal();
    const std::filesystem::path full_b = std::filesystem::absolute(b, error_b).lexically_normal();
    return !error_a && !error_b && full_a == full_b;
}

// Whether the page may go where `page` names: nothing there yet, or a file.
// Says why not.
bool may_replace(const char *path)
{
    shown_file_name shown;
    const char *page = shown_path(path, &shown);
    file_error error{};
    switch (file_kind_of(path, &error)) {
    case FILE_KIND_NONE:
    case FILE_KIND_REGULAR: return true;
    case FILE_KIND_FOLDER: (void)refuse("cannot write %s: it is a folder; name a file with -o", page); return false;
    case FILE_KIND_DEVICE:
        (void)refuse("cannot write %s: it is a device, not a file; the page goes to a file only", page);
        return false;
    case FILE_KIND_FIFO:
        (void)refuse("cannot write %s: it is a named pipe, not a file; the page goes to a file only", page);
        return false;
    case FILE_KIND_OTHER:
        (void)refuse("cannot write %s: it is not a file; the page goes to a file only", page);
        return false;
    case FILE_KIND_UNKNOWN: (void)refuse("cannot write %s: %s", page, error.reason); return false;
    }
    return false;
}

// Room for the page's path and the new file's beside it.
constexpr size_t PATH_ROOM = 4096;
// New names tried before giving up: each is taken only if no file has it.
constexpr int NEW_NAME_TRIES = 100;

// A new file beside `final`, "final.NNNNNN.new", made for this run only;
// its name in `made`.
os_handle create_beside(const char *final, char *made, size_t size, file_error *error)
{
    static uint64_t tried;
    for (int i = 0; i < NEW_NAME_TRIES; ++i) {
        tried += 1;
        const unsigned long tag = static_cast<unsigned long>((clock_now_us() + tried * 7919u) % 0x1000000u);
        if (static_cast<size_t>(snprintf(made, size, "%s.%06lX.new", final, tag)) >= size) {
            snprintf(error->reason, sizeof error->reason, "%s", "File name too long");
            return nullptr;
        }
        os_handle file = file_create(made, error);
        if (file != nullptr || !error->exists)
            return file;
    }
    return nullptr;
}

// What a file written holds.
enum output_kind {
    OUTPUT_PAGE,   // the HTML page
    OUTPUT_MSL,    // the log for MegaLogViewer
    OUTPUT_INDEX,  // the page that lists a folder's drives
};

// With --index: what the index lists.
std::vector<index_drive> drives;

// The output into out; false with errno set, or with a message of the log
// in message.
bool write_kind(output_kind kind, FILE *out, FILE *log, const char *log_path, char *message, size_t size)
{
    message[0] = '\0';
    switch (kind) {
    case OUTPUT_PAGE: return write_report_page(out, log_path, reader.warning, VERSION);
    case OUTPUT_MSL: return write_msl(out, log, message, size);
    case OUTPUT_INDEX: return write_index_page(out, log_path, drives, VERSION);
    }
    return false;
}

// The file goes to a new one beside the old; only when it is whole and on
// the disk does it take the old one's name, so a full disk or a failed
// write leaves the old file as it was. Nothing is removed but that new one.
bool write_output(output_kind kind, const char *path, FILE *log, const char *log_path)
{
    static char final[PATH_ROOM];
    static char made[PATH_ROOM + 16];
    shown_file_name shown;
    const char *page = shown_path(path, &shown);
    file_error error{};
    if (!file_final_path(path, final, sizeof final, &error)) {
        (void)refuse("cannot write %s: %s", page, error.reason);
        return false;
    }
    const bool old_page = file_kind_of(final, &error) == FILE_KIND_REGULAR;
    os_handle file = create_beside(final, made, sizeof made, &error);
    if (file == nullptr) {
        (void)refuse("cannot write %s: %s", page, error.reason);
        return false;
    }
    FILE *out = file_stream(file, &error);
    bool written = out != nullptr;
    if (written) {
        char log_message[LOG_MESSAGE_SIZE];
        written = write_kind(kind, out, log, log_path, log_message, sizeof log_message) && fflush(out) == 0;
        if (!written && log_message[0] != '\0')
            // Cut to the reason's room: the line number leads the message.
            snprintf(error.reason, sizeof error.reason, "the log changed while it was read: %.90s", log_message);
        else if (!written)
            snprintf(error.reason, sizeof error.reason, "%s", strerror(errno));
    }
    written = written && file_sync(file, &error);
    if (out != nullptr && fclose(out) != 0 && written) {
        snprintf(error.reason, sizeof error.reason, "%s", strerror(errno));
        written = false;
    }
    file_error closing{};
    if (!file_close(file, &closing) && written) {
        error = closing;
        written = false;
    }
    // What is there now must still be a file to be replaced.
    written = written && may_replace(final) && file_replace(made, final, &error);
    if (!written) {
        (void)file_remove(made);
        if (error.reason[0] != '\0')
            (void)refuse("cannot write %s: %s%s", page, error.reason, old_page ? "; the old page is kept" : "");
        return false;
    }
    // The new name on the disk with the folder, as the page is. A folder
    // that cannot be synced (Windows) leaves it to the system's own writing.
    file_error ignored{};
    (void)file_sync_folder_of(final, &ignored);
    return true;
}

// The log read to its end into report_data; false, said on standard error,
// when it is malformed or cannot be read (the file is then closed). A last
// line cut short only warns.
bool read_into_report(FILE *file, const char *log_name)
{
    log_reader_open_file(&reader, file);
    report_begin();
    log_result result;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW)
        report_add_row(row);
    report.alarm_column = reader.alarm_column;
    if (result == LOG_ERROR) {
        (void)fclose(file);
        (void)refuse("%s: %s", log_name, reader.message);
        return false;
    }
    if (reader.warning[0] != '\0')
        say(stderr, "%s: warning: %s", log_name, reader.warning);
    return true;
}

// "DIR/name", with no second separator after a DIR that ends in one; a
// DIR written with backslashes alone (Windows) is joined with one.
std::string in_folder(const char *folder, const char *name)
{
    std::string path = folder;
    const bool backslashes = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += backslashes ? '\\' : '/';
    return path + name;
}

bool same_name_any_case(const std::string &a, const char *b)
{
    if (a.size() != strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ch = a[i];
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != b[i])
            return false;
    }
    return true;
}

const char INDEX_NAME[] = "index.html";

// One log of the folder read whole into report_data and its page written
// beside it; what went wrong with either is said on standard error and
// kept in the drive's problem.
bool index_one(const char *folder, const char *name, index_drive *drive)
{
    drive->log_name = name;
    const std::string path = in_folder(folder, name);
    shown_file_name shown;
    const char *log_name = shown_path(path.c_str(), &shown);
    file_error error{};
    const file_kind kind = file_kind_of(path.c_str(), &error);
    if (kind != FILE_KIND_REGULAR) {
        const char *what = kind == FILE_KIND_FOLDER    ? "it is a folder"
                           : kind == FILE_KIND_FIFO    ? "it is a named pipe"
                           : kind == FILE_KIND_UNKNOWN ? error.reason
                                                       : "it is not a file";
        (void)refuse("%s: not read: %s", log_name, what);
        drive->problem = std::string("not read: ") + what;
        return false;
    }
    file_reading log_found{};
    FILE *file = file_open_to_read(path.c_str(), false, 0, &log_found, &error);
    if (file == nullptr) {
        (void)refuse("cannot open %s: %s", log_name, error.reason);
        drive->problem = std::string("not read: ") + error.reason;
        return false;
    }
    if (!read_into_report(file, log_name)) {
        drive->problem = std::string("not read: ") + reader.message;
        return false;
    }
    index_drive_from_report(drive);
    const std::string page = report_output_name(name);
    bool written = false;
    if (same_name_any_case(page, INDEX_NAME)) {
        (void)refuse("%s: its page would be the index; make it with -o", log_name);
        drive->problem = "no page: its page would be the index";
    } else if (write_output(OUTPUT_PAGE, in_folder(folder, page.c_str()).c_str(), file, name)) {
        drive->page_name = page;
        written = true;
    } else {
        drive->problem = std::string("no page: ") + last_refusal;
    }
    (void)fclose(file);
    return written;
}

// The names of the logs in the folder (files ending in .csv), in order.
bool folder_logs(const char *folder, std::vector<std::string> *names)
{
    shown_file_name shown;
    file_error error{};
    os_handle list = file_folder_open(folder, &error);
    if (list == nullptr) {
        (void)refuse("cannot read %s: %s", shown_path(folder, &shown), error.reason);
        return false;
    }
    char name[FOLDER_NAME_SIZE];
    while (file_folder_next(list, name, &error))
        if (ends_with_csv(name))
            names->emplace_back(name);
    file_folder_close(list);
    if (error.reason[0] != '\0') {
        (void)refuse("cannot read %s: %s", shown_path(folder, &shown), error.reason);
        return false;
    }
    std::sort(names->begin(), names->end());
    return true;
}

// corvane-report --index DIR: every log's page, then the index. The index
// is written even when a log or a page was not, and says which.
int write_folder_index(const char *folder)
{
    std::vector<std::string> names;
    if (!folder_logs(folder, &names))
        return EXIT_REFUSED;
    drives.clear();
    size_t pages = 0;
    for (const std::string &name : names) {
        index_drive drive{};
        if (index_one(folder, name.c_str(), &drive))
            pages += 1;
        drives.push_back(std::move(drive));
    }
    index_sort(drives);
    const std::string index = in_folder(folder, INDEX_NAME);
    shown_file_name shown;
    file_error error{};
    // No -o to name another: the index's name is its own.
    if (file_kind_of(index.c_str(), &error) == FILE_KIND_FOLDER)
        return refuse("cannot write %s: it is a folder", shown_path(index.c_str(), &shown));
    if (!may_replace(index.c_str()) || !write_output(OUTPUT_INDEX, index.c_str(), nullptr, folder))
        return EXIT_REFUSED;
    say(stdout, "wrote %s: %zu log%s, %zu page%s", shown_path(index.c_str(), &shown), names.size(),
        names.size() == 1 ? "" : "s", pages, pages == 1 ? "" : "s");
    return pages == names.size() ? EXIT_OK : EXIT_REFUSED;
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
    file_fill_standard_streams();
    const char *log_path = nullptr;
    const char *second_log = nullptr;
    output_path = nullptr;
    msl_path = nullptr;
    index_folder = nullptr;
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
        // A second LOG is said once the options are read, so that an
        // error or a help among them comes first.
        if (step == ARG_OPERAND) {
            if (log_path == nullptr)
                log_path = found.value;
            else if (second_log == nullptr)
                second_log = found.value;
            continue;
        }
        switch (static_cast<option_id>(found.row->id)) {
        case OPTION_HELP: return answer_help();
        case OPTION_VERSION:
            snprintf(message, sizeof message, VERSION_FORMAT, VERSION);
            return answer_text(message, "version");
        case OPTION_OUTPUT:
        case OPTION_MSL:
        case OPTION_INDEX:
        case OPTION_END: break;
        }
    }
    if (second_log != nullptr) {
        option_refuse_operand("LOG", second_log, message, sizeof message);
        return usage_error(message);
    }
    if (index_folder != nullptr) {
        if (log_path != nullptr || output_path != nullptr || msl_path != nullptr)
            return usage_error("--index makes a page for each log in its folder: it takes no LOG, -o or --msl");
        return write_folder_index(index_folder);
    }
    if (log_path == nullptr)
        return usage_error("no LOG given");
    const char *output = output_path;
    const char *msl = msl_path;

    // With --msl alone no page is wanted.
    const bool want_page = output != nullptr || msl == nullptr;
    std::string page = output != nullptr ? output : report_output_name(log_path);
    shown_file_name shown_log;
    const char *log_name = shown_path(log_path, &shown_log);
    shown_file_name shown_output;
    if (want_page && same_file(log_path, page.c_str()))
        return refuse("%s: the page would overwrite the log; name another with -o", log_name);
    if (msl != nullptr && same_file(log_path, msl))
        return refuse("%s: the MegaLogViewer log would overwrite the log; name another with --msl", log_name);
    if (want_page && msl != nullptr && same_file(page.c_str(), msl))
        return refuse("%s: the page and the MegaLogViewer log would be one file", shown_path(msl, &shown_output));
    // Before the log is read: a device or a pipe is never written to.
    if ((want_page && !may_replace(page.c_str())) || (msl != nullptr && !may_replace(msl)))
        return EXIT_REFUSED;

    // A pipe gives the log once: enough for the page, not for the
    // MegaLogViewer file, which reads it again.
    file_reading log_found{};
    file_error error{};
    FILE *file = file_open_to_read(log_path, msl == nullptr, 0, &log_found, &error);
    if (file == nullptr && msl != nullptr && strcmp(error.reason, FILE_NAMED_PIPE) == 0)
        return refuse("%s: --msl reads the log twice and needs it in a file, not a pipe", log_name);
    if (file == nullptr)
        return refuse("cannot open %s: %s", log_name, error.reason);
    if (!read_into_report(file, log_name))
        return EXIT_REFUSED;

    bool written = !want_page || write_output(OUTPUT_PAGE, page.c_str(), file, log_path);
    if (written && want_page)
        say(stdout, "wrote %s", shown_path(page.c_str(), &shown_output));
    written = written && (msl == nullptr || write_output(OUTPUT_MSL, msl, file, log_path));
    if (written && msl != nullptr)
        say(stdout, "wrote %s", shown_path(msl, &shown_output));
    (void)fclose(file);
    return written ? EXIT_OK : EXIT_REFUSED;
}
