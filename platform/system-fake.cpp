// The fake system: a tree in memory with links followed as the kernel
// follows them, and the Windows answers as the test set them.
#include "platform/system-fake.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Only ENTRY_LINK changes how a path is walked, and only ENTRY_FILE can be read. Directories need
// no entry of their own when something lies below them.
enum entry_kind { ENTRY_FILE, ENTRY_LINK, ENTRY_DEVICE, ENTRY_DIRECTORY };

// What one path holds. Devices and directories leave text empty; node is what system_stat hands
// out.
struct entry {
    entry_kind kind;
    std::string text;  // a file's content, a link's target
    system_node node;
};

// Decides which half of the functions answers: the path functions need SYSTEM_FILE_TREE, the COM
// port ones SYSTEM_WINDOWS, and the others report failure.
int kind = SYSTEM_FILE_TREE;
// Keyed by full path. The sorting matters: all that lies below a directory is one unbroken run,
// which is_directory and system_list find with lower_bound.
std::map<std::string, entry> tree;
uint64_t next_inode = 1;
std::vector<std::pair<std::string, std::string>> com_ports;
std::map<std::string, uint32_t> latency_timers;
std::map<std::string, uint32_t> port_problems;
bool colour;
std::set<std::string> unreadable;

// Ends links that point at each other: 16 are followed, the next one makes the path fail.
constexpr int MAX_LINKS_FOLLOWED = 16;

// Takes a new inode number at each call, so no two entries made since the last reset share one.
system_node node_of(int node_kind, uint32_t mode)
{
    system_node n{};
    n.kind = node_kind;
    n.mode = mode;
    n.file_system_minor = 5;
    n.inode = next_inode++;
    return n;
}

// An entry already at this path is replaced, and the new one carries a new inode.
void add(const char *path, entry e) { tree[path] = std::move(e); }

// "/dev/ttyS0" gives "/dev"; "/dev", "/" and a name without a slash give "/".
std::string parent_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A directory: named as one, or with something under it.
bool is_directory(const std::string &path)
{
    auto it = tree.find(path);
    if (it != tree.end())
        return it->second.kind == ENTRY_DIRECTORY;
    // The slash at the end keeps "/dev" from matching a sibling such as "/device".
    const std::string below = path == "/" ? "/" : path + "/";
    auto next = tree.lower_bound(below);
    return next != tree.end() && next->first.compare(0, below.size(), below) == 0;
}

bool exists(const std::string &path) { return path == "/" || tree.count(path) != 0 || is_directory(path); }

// Every link on the path followed, "." and ".." taken out.
bool resolve(const std::string &path, std::string *out, int links_followed = 0)
{
    if (path.empty() || path[0] != '/')
        return false;
    // The part resolved so far, with the root held as an empty string so that appending "/" and a
    // name never doubles the slash.
    std::string done;
    size_t at = 1;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        // Links before this point are already replaced, so ".." goes up from the link's target,
        // not from where the link lies. At the root it stays there.
        if (part == "..") {
            done = parent_of(done.empty() ? "/" : done);
            if (done == "/")
                done.clear();
            continue;
        }
        done += "/" + part;
        auto it = tree.find(done);
        if (it == tree.end() || it->second.kind != ENTRY_LINK)
            continue;
        if (links_followed == MAX_LINKS_FOLLOWED)
            return false;
        const std::string &target = it->second.text;
        // A relative target counts from the directory holding the link: "../../ttyUSB0" in
        // "/dev/serial/by-id" ends as "/dev/ttyUSB0". The walk then starts again from the root,
        // since the target may run through further links.
        std::string next = target[0] == '/' ? target : parent_of(done) + "/" + target;
        // What followed the link in the path is still to be walked, below its target.
        if (at <= path.size())
            next += "/" + path.substr(at);
        return resolve(next, out, links_followed + 1);
    }
    *out = done.empty() ? "/" : done;
    // The out string is filled in even when nothing exists there, so only the result tells whether
    // the path is good.
    return exists(*out);
}

// Under a directory that may not be read (the directory itself stats).
bool is_hidden(const std::string &path)
{
    for (const std::string &folder : unreadable)
        if (path.compare(0, folder.size() + 1, folder + "/") == 0)
            return true;
    return false;
}

// Cuts text that does not fit and always ends it with a NUL unless size is 0: "ttyS0" into 4 bytes
// becomes "tty". The caller is not told of the cut.
void copy_text(const std::string &text, char *out, size_t size)
{
    if (size == 0)
        return;
    size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

// The state is global and outlives a test, so each variable is put back here. Inodes start at 1
// again, which makes them repeatable.
void fake_system_reset(int system_kind)
{
    kind = system_kind;
    tree.clear();
    next_inode = 1;
    com_ports.clear();
    latency_timers.clear();
    port_problems.clear();
    colour = false;
    unreadable.clear();
}

void fake_system_file(const char *path, const char *text)
{
    add(path, entry{ENTRY_FILE, text, node_of(NODE_FILE, 0644)});
}

// The target is stored as given and need not exist: system_read_link then still reads it, while
// system_stat fails.
void fake_system_link(const char *path, const char *target)
{
    add(path, entry{ENTRY_LINK, target, node_of(NODE_OTHER, 0777)});
}

void fake_system_directory(const char *path) { add(path, entry{ENTRY_DIRECTORY, "", node_of(NODE_DIRECTORY, 0755)}); }

// Returns the inode so that a test can recognise this very device in a later system_stat.
uint64_t fake_system_device(const char *path, uint32_t major, uint32_t minor, uint32_t owner, uint32_t group,
                            uint32_t mode)
{
    system_node n = node_of(NODE_CHAR_DEVICE, mode);
    n.device_major = major;
    n.device_minor = minor;
    n.owner = owner;
    n.group = group;
    add(path, entry{ENTRY_DEVICE, "", n});
    return n.inode;
}

// The directory itself still answers system_stat, but listing it fails and the paths below it
// count as hidden.
void fake_system_unreadable(const char *path)
{
    fake_system_directory(path);
    unreadable.insert(path);
}

void fake_system_com_port(const char *name, const char *device) { com_ports.emplace_back(name, device); }
void fake_system_latency_timer(const char *com, uint32_t ms) { latency_timers[com] = ms; }
void fake_system_com_port_problem(const char *com, uint32_t code) { port_problems[com] = code; }
void fake_system_set_colour(bool on) { colour = on; }

int system_kind() { return kind; }

bool system_stat(const char *path, system_node *node)
{
    std::string real;
    if (kind != SYSTEM_FILE_TREE || path == nullptr || is_hidden(path) || !resolve(path, &real))
        return false;
    auto it = tree.find(real);
    if (it != tree.end()) {
        *node = it->second.node;
    } else {
        // The root, or a directory known only by what lies below it, has no entry. It gets a
        // made-up node, whose inode stays 0.
        system_node n{};
        n.kind = NODE_DIRECTORY;
        n.mode = 0755;
        n.file_system_minor = 5;
        *node = n;
    }
    return true;
}

bool system_read_link(const char *path, char *target, size_t size)
{
    if (kind != SYSTEM_FILE_TREE || path == nullptr || is_hidden(path))
        return false;
    std::string real;
    // The link itself, at the end of a path whose directories are followed.
    if (!resolve(parent_of(path), &real))
        return false;
    // The last name is kept out of resolve, which would follow the link instead of finding it.
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    auto it = tree.find((real == "/" ? "" : real) + "/" + name);
    if (it == tree.end() || it->second.kind != ENTRY_LINK)
        return false;
    copy_text(it->second.text, target, size);
    return true;
}

bool system_resolve(const char *path, char *resolved, size_t size)
{
    std::string real;
    if (kind != SYSTEM_FILE_TREE || path == nullptr || !resolve(path, &real))
        return false;
    copy_text(real, resolved, size);
    return true;
}

// A size of 0 is refused, as not even the closing NUL would fit. Longer content is cut and still
// counts as success.
bool system_read_file(const char *path, char *text, size_t size)
{
    std::string real;
    if (kind != SYSTEM_FILE_TREE || path == nullptr || size == 0 || is_hidden(path) || !resolve(path, &real))
        return false;
    auto it = tree.find(real);
    if (it == tree.end() || it->second.kind != ENTRY_FILE)
        return false;
    copy_text(it->second.text, text, size);
    return true;
}

// Writes the names one after another, each with its NUL, and returns how many; -1 means no
// readable directory, 0 an empty one or no room.
int system_list(const char *path, char *names, size_t size)
{
    std::string real;
    if (kind != SYSTEM_FILE_TREE || path == nullptr || !resolve(path, &real) || !is_directory(real) ||
        unreadable.count(real) != 0 || is_hidden(real))
        return -1;
    const std::string below = real == "/" ? "/" : real + "/";
    // Deeper paths repeat a name: "/sys/a/b" and "/sys/a/c" both give "a", and the set keeps one.
    std::set<std::string> found;
    for (auto it = tree.lower_bound(below); it != tree.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
        const std::string name = it->first.substr(below.size());
        found.insert(name.substr(0, name.find('/')));
    }
    size_t used = 0;
    int listed = 0;
    for (const std::string &name : found) {
        // Stops at the first name that does not fit whole: with 4 bytes, "a" takes 2, "bc" needs
        // 3, and the result is 1.
        if (used + name.size() + 1 > size)
            break;
        std::memcpy(names + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
        ++listed;
    }
    return listed;
}

int system_com_ports(char *pairs, size_t size)
{
    if (kind != SYSTEM_WINDOWS)
        return -1;
    size_t used = 0;
    int listed = 0;
    for (const auto &port : com_ports) {
        // Both strings bring their NUL, hence the 2: "COM3" with "abc" needs 9 bytes. A pair is
        // written whole or not at all.
        size_t need = port.first.size() + port.second.size() + 2;
        if (used + need > size)
            break;
        std::memcpy(pairs + used, port.first.c_str(), port.first.size() + 1);
        std::memcpy(pairs + used + port.first.size() + 1, port.second.c_str(), port.second.size() + 1);
        used += need;
        ++listed;
    }
    return listed;
}

// The name must not be null, since the lookup makes a string of it. Without a timer set for it,
// *ms keeps its value.
bool system_com_latency_timer(const char *com, uint32_t *ms)
{
    auto it = latency_timers.find(com);
    if (kind != SYSTEM_WINDOWS || it == latency_timers.end())
        return false;
    *ms = it->second;
    return true;
}

bool system_output_in_colour() { return colour; }

// False means no problem was set for this port, and *code is then left alone.
bool system_com_port_problem(const char *com, uint32_t *code)
{
    auto it = port_problems.find(com);
    if (kind != SYSTEM_WINDOWS || it == port_problems.end())
        return false;
    *code = it->second;
    return true;
}
