// The drive folder: names read and made by hand, one entry at a time, so a
// folder of thousands of drives costs no memory; the oldest drive is found
// anew for every removal (removals are rare and few).
#include "logger/drive_folder.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/civil_date.h"

namespace {

// "2027-01-04T081502Z": the digits' places and what stands between them.
constexpr size_t STAMP_LENGTH = 18;
const char STAMP_FORM[] = "dddd-dd-ddTddddddZ";
// The sizeof counts the ending zero, hence the minus one. has_stamp walks the form and the name by
// one index, so a shorter form would be read past its end and a longer one left partly unchecked.
static_assert(sizeof STAMP_FORM - 1 == STAMP_LENGTH, "one form character a stamp character");
constexpr unsigned MAX_SUFFIX = 999;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters must already be known to be digits, since each has '0' taken from it unchecked;
// has_stamp therefore matches the form before it asks for the time.
int number_at(const char *text, size_t at, size_t digits)
{
    int n = 0;
    for (size_t i = 0; i < digits; ++i)
        n = n * 10 + (text[at + i] - '0');
    return n;
}

// A date and time that a clock can show (a leap second's 60 included).
bool stamp_is_a_time(const char *stamp)
{
    const int month = number_at(stamp, 5, 2);
    const int day = number_at(stamp, 8, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && number_at(stamp, 11, 2) <= 23 &&
           number_at(stamp, 13, 2) <= 59 && number_at(stamp, 15, 2) <= 60;
}

bool has_stamp(const char *name)
{
    for (size_t i = 0; i < STAMP_LENGTH; ++i) {
        const char want = STAMP_FORM[i];
        // A 'd' in the form takes any digit; the dashes, T and Z must match exactly.
        if (want == 'd' ? !is_digit(name[i]) : name[i] != want)
            return false;
    }
    return stamp_is_a_time(name);
}

// "-N" with N from 2 to 999, no leading zero: how many characters, and N.
size_t read_suffix(const char *at, unsigned *suffix)
{
    *suffix = 1;
    // The dash is tested first, so a name that ends here is not read past its zero. A first digit
    // of 1 to 9 refuses "-02".
    if (at[0] != '-' || at[1] < '1' || at[1] > '9')
        return 0;
    size_t length = 1;
    unsigned n = 0;
    // Takes three digits at most, which leaves a fourth to be seen below: "-1000" gives n = 100
    // with a digit still waiting, and is refused.
    while (length <= 3 && is_digit(at[length])) {
        n = n * 10 + static_cast<unsigned>(at[length] - '0');
        ++length;
    }
    // Returning 0 refuses the whole name: the extension then starts at the dash and matches
    // neither known one.
    if (is_digit(at[length]) || n < 2 || n > MAX_SUFFIX)
        return 0;
    *suffix = n;
    return length;
}

// Calls `take` for each drive file of the folder (a file, not a folder or
// a device of such a name); false when the folder cannot be read.
template <typename Take> bool each_drive_file(const char *folder, file_error *error, Take take)
{
    os_handle list = file_folder_open(folder, error);
    if (list == nullptr)
        return false;
    char entry[FOLDER_NAME_SIZE];
    while (file_folder_next(list, entry, error)) {
        drive_name name{};
        const drive_file_kind kind = drive_file_of(entry, &name);
        if (kind == DRIVE_FILE_NONE)
            continue;
        char path[DRIVE_PATH_SIZE];
        snprintf(path, sizeof path, "%s/%s", folder, entry);
        // A lookup that fails passes over that entry alone; its reason is kept out of *error,
        // which decides the result below.
        file_error ignored{};
        if (file_kind_of(path, &ignored) == FILE_KIND_REGULAR)
            take(kind, name);
    }
    file_folder_close(list);
    // The loop ends both at the last entry and on a failed read; only the reason tells them apart.
    return error->reason[0] == '\0';
}

void copy_stem(char *to, const char *from) { snprintf(to, DRIVE_STEM_SIZE, "%s", from); }

}  // namespace

drive_file_kind drive_file_of(const char *file_name, drive_name *name)
{
    // The length check also makes the read at STAMP_LENGTH below land on the ending zero at worst.
    if (strnlen(file_name, STAMP_LENGTH) < STAMP_LENGTH || !has_stamp(file_name))
        return DRIVE_FILE_NONE;
    unsigned suffix = 1;
    const size_t stem_length = STAMP_LENGTH + read_suffix(file_name + STAMP_LENGTH, &suffix);
    const char *extension = file_name + stem_length;
    drive_file_kind kind = DRIVE_FILE_NONE;
    if (strcmp(extension, DRIVE_LOG_EXTENSION) == 0)
        kind = DRIVE_FILE_LOG;
    else if (strcmp(extension, DRIVE_TRACE_EXTENSION) == 0)
        kind = DRIVE_FILE_TRACE;
    if (kind == DRIVE_FILE_NONE)
        return kind;
    // At most 18 + 4 characters, so the stem and its zero fit in DRIVE_STEM_SIZE. Writing starts
    // only here, once the extension has matched, which leaves *name untouched for other names.
    memcpy(name->stem, file_name, stem_length);
    name->stem[stem_length] = '\0';
    name->suffix = suffix;
    return kind;
}

bool drive_before(const drive_name &a, const drive_name &b)
{
    // Fixed-width fields, largest unit first, make text order the order of time. The suffix is
    // compared as a number, because as text "-10" would come before "-2".
    const int by_start = strncmp(a.stem, b.stem, STAMP_LENGTH);
    return by_start != 0 ? by_start < 0 : a.suffix < b.suffix;
}

void drive_stem_of(const wall_time &local, unsigned suffix, char *stem)
{
    // The offset goes over in seconds: -210 minutes and -45 seconds make -12645, so 05:00:00 local
    // becomes 08:30:45 UTC.
    const utc_clock utc = utc_clock_of(local.year, local.month, local.day, local.hour, local.minute, local.second,
                                       int64_t{local.offset_minutes} * 60 + local.offset_extra_seconds);
    const int n = snprintf(stem, DRIVE_STEM_SIZE, "%04d-%02d-%02dT%02d%02d%02dZ", utc.year % 10000, utc.month, utc.day,
                           utc.hour, utc.minute, utc.second);
    // The check on n keeps the remaining size from wrapping below zero. A suffix above 999 is
    // written as 999, the highest that read_suffix accepts.
    if (suffix > 1 && n > 0 && static_cast<size_t>(n) < DRIVE_STEM_SIZE)
        snprintf(stem + n, DRIVE_STEM_SIZE - static_cast<size_t>(n), "-%u", suffix > MAX_SUFFIX ? MAX_SUFFIX : suffix);
}

void drive_path_of(const char *folder, const char *stem, const char *extension, char *path)
{
    snprintf(path, DRIVE_PATH_SIZE, "%s/%s%s", folder, stem, extension);
}

bool drive_logs_count(const char *folder, unsigned *count, file_error *error)
{
    unsigned logs = 0;
    const bool read = each_drive_file(folder, error, [&](drive_file_kind kind, const drive_name &) {
        if (kind == DRIVE_FILE_LOG)
            ++logs;
    });
    *count = logs;
    // After a failed read *count holds only the logs seen until then.
    return read;
}

bool drive_oldest(const char *folder, const char *except, drive_name *oldest, file_error *error)
{
    bool found = false;
    const bool read = each_drive_file(folder, error, [&](drive_file_kind, const drive_name &name) {
        // A log and its trace share one stem, so both are spared.
        if (except != nullptr && strcmp(name.stem, except) == 0)
            return;
        if (!found || drive_before(name, *oldest)) {
            *oldest = name;
            found = true;
        }
    });
    // A listing that broke off may have missed an older drive, so what was found by then does not
    // count.
    return read && found;
}

bool drive_remove(const char *folder, const char *stem, uint64_t *freed)
{
    *freed = 0;
    bool removed = false;
    for (const char *extension : {DRIVE_LOG_EXTENSION, DRIVE_TRACE_EXTENSION}) {
        char path[DRIVE_PATH_SIZE];
        drive_path_of(folder, stem, extension, path);
        file_error error{};
        // Only a file: a folder or a device of that name is no drive's.
        if (file_kind_of(path, &error) != FILE_KIND_REGULAR)
            continue;
        uint64_t size = 0;
        // The size has to be read before the removal, while the file is still there.
        const bool sized = file_size_of(path, &size, &error);
        if (!file_remove(path))
            continue;
        removed = true;
        if (sized)
            *freed += size;
    }
    // One file gone is enough for true; a drive without a trace is the usual case.
    return removed;
}

uint64_t keep_free_bytes(const keep_free &keep, uint64_t total_bytes)
{
    if (keep.by_default) {
        // Dividing first keeps the product from overflowing: 2000000000 / 10000 * 500 = 100000000,
        // which is under the 200000000 limit and is taken.
        const uint64_t share = total_bytes / 10000 * KEEP_FREE_DEFAULT_SHARE;
        return share < KEEP_FREE_DEFAULT_BYTES ? share : KEEP_FREE_DEFAULT_BYTES;
    }
    // The remainder is scaled apart so small disks keep their share: 250 of 1000 bytes gives 0 +
    // 1000 * 250 / 10000 = 25.
    if (keep.share)
        return total_bytes / 10000 * keep.value + total_bytes % 10000 * keep.value / 10000;
    return keep.value;
}

room_outcome drive_make_room(const char *folder, const keep_free &keep, const char *current, room_report *report)
{
    *report = room_report{};
    file_space space{};
    if (!file_space_of(folder, &space, &report->error))
        return ROOM_NOT_KNOWN;
    report->keep_bytes = keep_free_bytes(keep, space.total_bytes);
    report->free_bytes = space.free_bytes;
    // Each round deletes at least one file or returns. With 1000 free, 2500 to keep and drives of
    // 1000 bytes, two rounds reach 3000 and the loop ends.
    while (report->free_bytes < report->keep_bytes) {
        drive_name oldest{};
        // False means either no drive left to remove or an unreadable folder. Once a drive has
        // gone, both give ROOM_NONE, and the error's reason tells which it was.
        if (!drive_oldest(folder, current, &oldest, &report->error))
            return report->error.reason[0] != '\0' && report->removed == 0 ? ROOM_NOT_KNOWN : ROOM_NONE;
        uint64_t freed = 0;
        if (!drive_remove(folder, oldest.stem, &freed)) {
            // The same drive would be found again: say which stays.
            snprintf(report->error.reason, sizeof report->error.reason, "%s cannot be removed", oldest.stem);
            return ROOM_NONE;
        }
        // The count is tested before it rises, so the first name is stored in the first round
        // only.
        if (report->removed++ == 0)
            copy_stem(report->first_removed, oldest.stem);
        copy_stem(report->last_removed, oldest.stem);
        // The system's own figure: a removed file still open elsewhere
        // frees nothing yet.
        if (!file_space_of(folder, &space, &report->error))
            return ROOM_NOT_KNOWN;
        report->free_bytes = space.free_bytes;
    }
    return report->removed > 0 ? ROOM_MADE : ROOM_ENOUGH;
}
