// Fake files: a file system in memory with the failures a test asks for.
#include "platform/file-fake.h"

#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "platform/file.h"

namespace {

// Keeps files in memory by path and applies the failures a test has set to the calls of the file
// interface. A create claims a slot whose address is the handle; writes go through append, which
// checks the failure count and the room before it adds to the content. Folders, devices and pipes
// are only names in sets. The byte total in `used` is shared by these paths, so code that adds or
// removes content has to adjust it too.
struct fake_file {
    std::string content;
    unsigned syncs = 0;
    bool open = false;
};

std::map<std::string, fake_file> files;
std::set<std::string> folders;
std::set<std::string> devices;
std::set<std::string> fifos;
bool permission_denied;
bool read_only;
// The largest size_t means no limit, and append and file_space_of both test for it before they
// calculate with it.
size_t capacity = static_cast<size_t>(-1);
size_t used;
unsigned writes;
unsigned syncs;
// A position in the running count `writes`, not a number of calls left; 0 turns the failure off.
// fail_sync_at relates to `syncs` in the same way.
unsigned fail_write_at;
std::string fail_write_reason;
unsigned fail_sync_at;
fake_files_write_hook write_hook;
size_t others_use;
std::string space_failure;
std::map<std::string, unsigned> folder_syncs;
unsigned streams_filled;

// What a handle stands for: the open file's path.
struct slot {
    bool used;
    std::string path;
    FILE *stream;                // from file_stream, closed by the caller before file_close
    size_t stream_taken;         // its bytes in the content already
    const char *keep = nullptr;  // file_write_at_signal: *kept bytes at keep
    volatile size_t *kept = nullptr;
};
slot slots[FILES_OPEN];

// An open folder: the names it held at the open, handed out from `next`.
struct folder_slot {
    bool used = false;
    std::vector<std::string> names;
    size_t next = 0;
};
folder_slot folder_slots[FOLDERS_OPEN];

// "logs/drive.csv" gives "logs"; a name without a separator gives the empty string, which stands
// for the current folder throughout.
std::string folder_of(const std::string &path)
{
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Returns false so that a caller can report and leave in one statement. `exists` is set on each
// failure, so a value from an earlier call can't remain.
bool fail(file_error *error, const char *reason, bool exists = false)
{
    error->exists = exists;
    snprintf(error->reason, sizeof error->reason, "%s", reason);
    return false;
}

// The handle is only compared with the slots' addresses and not followed, so a null or closed one
// gives null here.
slot *slot_of(os_handle file)
{
    for (slot &s : slots)
        if (file == &s && s.used)
            return &s;
    return nullptr;
}

// A write as the system makes it: what fits of the bytes, with the
// failures asked for; *taken the bytes that went in.
bool append(slot *s, const char *bytes, size_t size, size_t *taken, file_error *error)
{
    *taken = 0;
    // The callers count the write before they come here. After 3 writes, a failure asked for from
    // the 2nd is stored as 5: the next write is number 4 and passes, the one after it fails.
    if (fail_write_at != 0 && writes >= fail_write_at)
        return fail(error, fail_write_reason.c_str());
    fake_file &f = files[s->path];
    const size_t taken_all = used + others_use;
    // With a capacity of 100, 70 bytes used and 20 taken by others, the room is 10, so a write of
    // 25 puts in 10 and fails. The comparison comes before the subtraction because the sizes are
    // unsigned and would wrap on a disk that is already overfull.
    size_t room = capacity == static_cast<size_t>(-1) ? size : (capacity > taken_all ? capacity - taken_all : 0);
    *taken = size < room ? size : room;
    f.content.append(bytes, *taken);
    used += *taken;
    if (*taken < size)
        return fail(error, "No space left on device");
    // Runs only for a write that went in whole, and after the content was updated, so the hook can
    // look at the file as it now stands.
    if (write_hook != nullptr)
        write_hook(s->path, bytes, size);
    return true;
}

// file_write_kept holds an ending signal back until the holder is emptied,
// as the ending signals are held on POSIX.
bool holding_signals;
// Set when the signal comes during file_write_kept, which then delivers it once the held count is
// zero.
bool signal_waiting;

}  // namespace

void fake_files_reset()
{
    files.clear();
    folders.clear();
    devices.clear();
    fifos.clear();
    permission_denied = false;
    read_only = false;
    capacity = static_cast<size_t>(-1);
    used = 0;
    writes = 0;
    syncs = 0;
    fail_write_at = 0;
    fail_sync_at = 0;
    write_hook = nullptr;
    others_use = 0;
    space_failure.clear();
    folder_syncs.clear();
    streams_filled = 0;
    holding_signals = false;
    signal_waiting = false;
    // Handles given out before the reset match no slot afterwards. Streams are not closed here,
    // since they belong to the caller.
    for (slot &s : slots)
        s = slot{false, std::string(), nullptr, 0, nullptr, nullptr};
    for (folder_slot &f : folder_slots)
        f = folder_slot{};
}

void fake_files_add_folder(const std::string &path) { folders.insert(path); }
void fake_files_add_device(const std::string &path) { devices.insert(path); }
void fake_files_add_fifo(const std::string &path) { fifos.insert(path); }

// The set sorts the names and merges duplicates, and a single space separates them.
std::string fake_files_names()
{
    std::set<std::string> names(folders.begin(), folders.end());
    names.insert(devices.begin(), devices.end());
    names.insert(fifos.begin(), fifos.end());
    for (const auto &f : files)
        names.insert(f.first);
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// The bytes count as used but are not held against the capacity, so a test can start with a full
// disk.
void fake_files_put(const std::string &path, const std::string &content)
{
    files[path] = fake_file{content, 0, false};
    used += content.size();
}

bool fake_files_exists(const std::string &path) { return files.count(path) != 0; }

std::string fake_files_content(const std::string &path)
{
    auto f = files.find(path);
    return f == files.end() ? std::string() : f->second.content;
}

bool fake_files_is_open(const std::string &path)
{
    auto f = files.find(path);
    return f != files.end() && f->second.open;
}

unsigned fake_files_syncs(const std::string &path)
{
    auto f = files.find(path);
    return f == files.end() ? 0 : f->second.syncs;
}

unsigned fake_files_writes() { return writes; }

void fake_files_deny_permission(bool deny) { permission_denied = deny; }
void fake_files_set_read_only(bool on) { read_only = on; }
void fake_files_set_capacity(size_t bytes) { capacity = bytes; }
void fake_files_fail_write_from(unsigned n, const char *reason)
{
    // Adding the present count turns "the nth from now" into a fixed position that append can
    // compare with.
    fail_write_at = n == 0 ? 0 : writes + n;
    fail_write_reason = reason;
}
void fake_files_fail_sync_from(unsigned n) { fail_sync_at = n == 0 ? 0 : syncs + n; }
void fake_files_set_write_hook(fake_files_write_hook hook) { write_hook = hook; }
void fake_files_set_others_use(size_t bytes) { others_use = bytes; }
void fake_files_set_space_fails(const char *reason) { space_failure = reason; }

unsigned fake_files_folder_syncs(const std::string &folder)
{
    auto f = folder_syncs.find(folder);
    return f == folder_syncs.end() ? 0 : f->second;
}

unsigned fake_files_standard_streams_filled() { return streams_filled; }

// Only makes new files: a name taken by a file, device or pipe is refused with `exists` set, which
// lets the caller tell it from other failures. The name is checked before the read-only and
// permission settings, so a taken name is reported as such even when those are on.
os_handle file_create(const char *path, file_error *error)
{
    std::string name = path;
    if (name.empty()) {
        fail(error, "No such file or directory");
        return nullptr;
    }
    if (folders.count(name) != 0 || name.back() == '/' || name.back() == '\\') {
        fail(error, "Is a directory");
        return nullptr;
    }
    if (files.count(name) != 0 || devices.count(name) != 0 || fifos.count(name) != 0) {
        fail(error, "File exists", true);
        return nullptr;
    }
    // "logs/drive.csv" needs "logs" to have been added before; a bare name needs nothing.
    std::string folder = folder_of(name);
    if (!folder.empty() && folders.count(folder) == 0) {
        fail(error, "No such file or directory");
        return nullptr;
    }
    if (read_only) {
        fail(error, "Read-only file system");
        return nullptr;
    }
    if (permission_denied) {
        fail(error, "Permission denied");
        return nullptr;
    }
    // The slot and the file's entry are made together, so when no slot is free no empty file is
    // left behind.
    for (slot &s : slots)
        if (!s.used) {
            s = slot{true, name, nullptr, 0, nullptr, nullptr};
            files[name] = fake_file{std::string(), 0, true};
            return &s;
        }
    fail(error, "Too many open files");
    return nullptr;
}

bool file_write(os_handle file, const void *data, size_t size, file_error *error)
{
    // Counted before the handle is checked, so that failed calls are included in the number.
    ++writes;
    slot *s = slot_of(file);
    if (s == nullptr)
        return fail(error, "the file is not open");
    size_t taken = 0;
    return append(s, static_cast<const char *>(data), size, &taken, error);
}

// Writes the bytes registered with file_write_at_signal and then sets the held count to zero,
// whether the write succeeded or not. Bytes that a failed write did not take are therefore not
// offered again.
bool file_write_kept(os_handle file, file_error *error)
{
    ++writes;
    slot *s = slot_of(file);
    if (s == nullptr || s->keep == nullptr)
        return fail(error, "the file is not open");
    holding_signals = true;
    size_t taken = 0;
    const bool written = append(s, s->keep, *s->kept, &taken, error);
    if (!written) {
        // Cut back to the last whole line the file took.
        std::string &content = files[s->path].content;
        size_t whole = taken;
        // If 6 bytes of "a,1\nb,2\n" went in, the search stops at 4, after the first newline, and
        // the 2 bytes "b," are cut off. Without a newline everything this call added goes. Earlier
        // content is untouched.
        while (whole > 0 && s->keep[whole - 1] != '\n')
            --whole;
        content.resize(content.size() - (taken - whole));
        used -= taken - whole;
    }
    *s->kept = 0;
    holding_signals = false;
    // Has to come after the count is zeroed: the handler reads that count, and would otherwise
    // write the same bytes a second time.
    if (signal_waiting) {
        signal_waiting = false;
        fake_files_end_by_signal();
    }
    return written;
}

bool file_sync(os_handle file, file_error *error)
{
    ++syncs;
    slot *s = slot_of(file);
    if (s == nullptr)
        return fail(error, "the file is not open");
    if (fail_sync_at != 0 && syncs >= fail_sync_at)
        return fail(error, "Input/output error");
    // A stream's bytes live in a temporary file until this point. With 40 bytes taken earlier and
    // the position now at 65, the 25 bytes from offset 40 are read and written to the fake file.
    if (s->stream != nullptr) {
        // What the stream holds beyond what was taken before.
        const long end = ftell(s->stream);
        if (end < 0 || fseek(s->stream, static_cast<long>(s->stream_taken), SEEK_SET) != 0)
            return fail(error, "Input/output error");
        std::string bytes(static_cast<size_t>(end) - s->stream_taken, '\0');
        const size_t got = fread(&bytes[0], 1, bytes.size(), s->stream);
        (void)fseek(s->stream, end, SEEK_SET);
        // Moved on before the write, so the next sync starts after these bytes even if the write
        // fails.
        s->stream_taken = static_cast<size_t>(end);
        if (got != bytes.size())
            return fail(error, "Input/output error");
        // Going through file_write makes the capacity, the failures and the hook apply to streams
        // too, and adds one to the write count.
        if (!file_write(file, bytes.data(), bytes.size(), error))
            return false;
    }
    ++files[s->path].syncs;
    return true;
}

// The content stays under its path; only the slot is freed. Its held buffer is forgotten with it,
// so a later signal writes nothing for this file.
bool file_close(os_handle file, file_error *error)
{
    slot *s = slot_of(file);
    if (s == nullptr)
        return fail(error, "the file is not open");
    files[s->path].open = false;
    *s = slot{false, std::string(), nullptr, 0, nullptr, nullptr};
    return true;
}

// Stores the pointers, not the bytes, so the buffer and the count must stay valid while
// registered, and the count is read only when a write happens. A null `held` ends the arrangement.
void file_write_at_signal(os_handle file, const char *buffer, volatile size_t *held)
{
    slot *s = slot_of(file);
    if (s == nullptr)
        return;
    s->keep = held != nullptr ? buffer : nullptr;
    s->kept = held;
}

void fake_files_end_by_signal()
{
    if (holding_signals) {
        signal_waiting = true;
        return;
    }
    for (slot &s : slots) {
        if (!s.used || s.keep == nullptr)
            continue;
        const char *keep = s.keep;
        // Cleared before the write, so a second signal, even one raised from the write hook, finds
        // nothing to write for this file.
        s.keep = nullptr;
        file_error error{};
        file_write(&s, keep, *s.kept, &error);
    }
}

bool file_remove(const char *path)
{
    auto f = files.find(path);
    // An open file is not removed, which keeps its slot from pointing at a missing entry.
    if (f == files.end() || f->second.open)
        return false;
    used -= f->second.content.size();
    files.erase(f);
    return true;
}

file_kind file_kind_of(const char *path, file_error *error)
{
    (void)error;
    if (files.count(path) != 0)
        return FILE_KIND_REGULAR;
    if (folders.count(path) != 0)
        return FILE_KIND_FOLDER;
    if (devices.count(path) != 0)
        return FILE_KIND_DEVICE;
    if (fifos.count(path) != 0)
        return FILE_KIND_FIFO;
    return FILE_KIND_NONE;
}

bool file_final_path(const char *path, char *to, size_t size, file_error *error)
{
    // snprintf returns the length without the closing zero, so a path of 7 characters fits a size
    // of 8 and one of 8 does not.
    if (static_cast<size_t>(snprintf(to, size, "%s", path)) >= size)
        return fail(error, "File name too long");
    return true;
}

// Moves the entry with its sync count and open state, and drops a file, device or pipe that had
// the target name. Only the replaced file's bytes leave `used`, since the moved ones are already
// counted.
bool file_replace(const char *from, const char *to, file_error *error)
{
    auto f = files.find(from);
    if (f == files.end())
        return fail(error, "No such file or directory");
    if (read_only)
        return fail(error, "Read-only file system");
    if (folders.count(to) != 0)
        return fail(error, "Is a directory");
    auto old = files.find(to);
    if (old != files.end()) {
        used -= old->second.content.size();
        files.erase(old);
    }
    devices.erase(to);
    fifos.erase(to);
    fake_file moved = f->second;
    files.erase(from);
    files[to] = moved;
    return true;
}

FILE *file_stream(os_handle file, file_error *error)
{
    slot *s = slot_of(file);
    if (s == nullptr) {
        fail(error, "the file is not open");
        return nullptr;
    }
    // What the caller writes here stays out of the fake file until file_sync copies it over.
    s->stream = tmpfile();
    s->stream_taken = 0;
    if (s->stream == nullptr)
        fail(error, "no temporary file for the stream");
    return s->stream;
}

void file_fill_standard_streams() { ++streams_filled; }

namespace {

bool is_current_folder(const std::string &folder) { return folder.empty() || folder == "."; }

bool folder_exists(const std::string &folder) { return is_current_folder(folder) || folders.count(folder) != 0; }

}  // namespace

bool file_sync_folder_of(const char *path, file_error *error)
{
    const std::string folder = folder_of(path);
    if (!folder_exists(folder))
        return fail(error, "No such file or directory");
    ++folder_syncs[folder];
    return true;
}

// A folder that already exists counts as success. Just one level is made: for "a/b", "a" must be
// there already.
bool file_make_folder(const char *path, file_error *error)
{
    const std::string name = path;
    if (folder_exists(name))
        return true;
    if (files.count(name) != 0 || devices.count(name) != 0 || fifos.count(name) != 0)
        return fail(error, "Not a directory");
    if (!folder_exists(folder_of(name)))
        return fail(error, "No such file or directory");
    if (read_only)
        return fail(error, "Read-only file system");
    if (permission_denied)
        return fail(error, "Permission denied");
    folders.insert(name);
    return true;
}

bool file_size_of(const char *path, uint64_t *size, file_error *error)
{
    auto f = files.find(path);
    if (f == files.end())
        return fail(error, "No such file or directory");
    *size = f->second.content.size();
    return true;
}

// With a capacity of 1000, 300 bytes used and 200 taken by others, 500 are free. An overfull disk
// reports 0 instead of wrapping round.
bool file_space_of(const char *path, file_space *space, file_error *error)
{
    const std::string name = path;
    if (!space_failure.empty())
        return fail(error, space_failure.c_str());
    if (!folder_exists(name) && files.count(name) == 0)
        return fail(error, "No such file or directory");
    // Without a capacity, a disk far larger than any test fills.
    const uint64_t total = capacity == static_cast<size_t>(-1) ? (uint64_t{1} << 40) : capacity;
    const uint64_t taken = uint64_t{used} + others_use;
    space->total_bytes = total;
    space->free_bytes = total > taken ? total - taken : 0;
    return true;
}

os_handle file_folder_open(const char *path, file_error *error)
{
    // "." becomes the empty string because that is what folder_of gives for entries in the current
    // folder, and the two are compared below.
    const std::string folder = is_current_folder(path) ? std::string() : std::string(path);
    if (!folder_exists(folder)) {
        fail(error, files.count(folder) != 0 ? "Not a directory" : "No such file or directory");
        return nullptr;
    }
    for (folder_slot &f : folder_slots) {
        if (f.used)
            continue;
        std::set<std::string> names;
        // Keeps direct entries only: for "logs", "logs/drive.csv" is listed as "drive.csv", while
        // "logs/old/a" lies in "logs/old" and is left out. The extra 1 skips the separator.
        auto take = [&](const std::string &entry) {
            if (!entry.empty() && folder_of(entry) == folder)
                names.insert(entry.substr(folder.empty() ? 0 : folder.size() + 1));
        };
        for (const auto &file : files)
            take(file.first);
        for (const std::string &name : folders)
            take(name);
        for (const std::string &name : devices)
            take(name);
        for (const std::string &name : fifos)
            take(name);
        // The names are copied here, so files made or removed later don't change a listing in
        // progress.
        f = folder_slot{true, std::vector<std::string>(names.rbegin(), names.rend()), 0};
        return &f;
    }
    fail(error, "Too many open files");
    return nullptr;
}

bool file_folder_next(os_handle folder, char *name, file_error *error)
{
    // The reason is emptied first because false has two meanings: with an empty reason the list
    // has ended, with a text the handle was not open.
    error->exists = false;
    error->reason[0] = '\0';
    for (folder_slot &f : folder_slots) {
        if (&f != folder || !f.used)
            continue;
        while (f.next < f.names.size()) {
            const std::string &entry = f.names[f.next++];
            // A name that would not fit with its closing zero is passed over, not cut short, and
            // the loop goes on to the next.
            if (entry.size() < FOLDER_NAME_SIZE) {
                snprintf(name, FOLDER_NAME_SIZE, "%s", entry.c_str());
                return true;
            }
        }
        return false;
    }
    return fail(error, "the folder is not open");
}

// Frees the slot for another open; a handle that matches none, null included, changes nothing.
void file_folder_close(os_handle folder)
{
    for (folder_slot &f : folder_slots)
        if (&f == folder)
            f = folder_slot{};
}
