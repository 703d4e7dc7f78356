// What the cable check asks of the system besides the port itself. Where
// the system is a tree of files (Linux), the answers are files: device nodes
// under /dev, the device tree under /sys, processes under /proc, users and
// groups under /etc. On Windows they are the COM ports it lists and what
// their drivers keep in the registry. Each implementation answers the
// questions its system has answers for.
//
// Return rules: false (or -1 for a count) means the system has no answer;
// nothing is written then. Every text result is zero-terminated, cut short
// to its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// What system_kind says the system is.
constexpr int SYSTEM_FILE_TREE = 1;  // the answers are files, as on Linux
constexpr int SYSTEM_WINDOWS = 2;    // COM ports and the registry
int system_kind();

// Values of system_node::kind.
constexpr int NODE_CHAR_DEVICE = 1;
constexpr int NODE_DIRECTORY = 2;
constexpr int NODE_FILE = 3;
constexpr int NODE_OTHER = 4;

struct system_node {
    int kind;
    uint32_t device_major;  // of a character device
    uint32_t device_minor;
    uint32_t owner;  // user and group ids
    uint32_t group;
    uint32_t mode;               // the permission bits, 0777 and below
    uint32_t file_system_major;  // the device of the file system it is on
    uint32_t file_system_minor;
    uint64_t inode;
};

// What the path names, links followed. False when nothing is there.
bool system_stat(const char *path, system_node *node);
// The target of a symbolic link as the link holds it (often relative).
bool system_read_link(const char *path, char *target, size_t size);
// The path with every link on it followed and "." and ".." taken out.
bool system_resolve(const char *path, char *resolved, size_t size);
// The start of a file's text, at most size - 1 bytes.
bool system_read_file(const char *path, char *text, size_t size);
// The names in a directory but "." and "..", sorted, each followed by a
// zero byte, as many as fit; returns how many, -1 when it is no directory.
int system_list(const char *path, char *names, size_t size);

// The COM ports the system lists, each as its name ("COM3") and the device
// behind it ("\Device\VCP0"), every text followed by a zero byte; returns
// how many ports fit, -1 when the system keeps no such list.
int system_com_ports(char *pairs, size_t size);
// The latency timer an FTDI driver keeps for the COM port ("COM3"), in ms:
// that of the device plugged in now (entries of adapters plugged in before
// stay, possibly with the same COM name); the largest of them where the
// system cannot tell which is present.
bool system_com_latency_timer(const char *com, uint32_t *ms);
// A COM port the system lists whose driver did not start: the Device
// Manager's problem code in *code (10: "This device cannot start").
bool system_com_port_problem(const char *com, uint32_t *code);

// True when standard output is a terminal that shows colour sequences.
bool system_output_in_colour();
