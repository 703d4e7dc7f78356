// Who this process is and which groups it is in, from /proc/self/status,
// and the names of users and groups, from /etc/passwd and /etc/group: who
// may open a device that is refused.
#pragma once

#include <cstddef>
#include <cstdint>

// The process's own ids: the real user id and every group it is in.
struct identity {
    bool known;
    uint32_t user;
    uint32_t groups[64];
    size_t group_count;
};

// Not known when /proc/self/status cannot be read.
identity own_identity();
bool in_groups(const identity &me, uint32_t group);

// The entry of /etc/passwd or /etc/group whose third field is the id: its
// name into name, and (for a group, members not null) its member list into
// members. False when there is none.
bool find_entry(const char *file, uint32_t id, char *name, size_t name_size, char *members, size_t members_size);
// True when the user is in a group's member list ("alice,bob").
bool is_member(const char *members, const char *user);
