/*
 * Finds out which user and groups this process runs with, and looks up ids in colon-separated
 * account files. own_identity fills the group list that in_groups searches, and find_entry can
 * hand out the member list that is_member searches. Both own_identity and find_entry read into a
 * static buffer, so neither may run on two threads at once.
 */
#include "check/user_groups.h"

#include <cstdlib>
#include <cstring>

#include "check/system_files.h"
#include "platform/system.h"

namespace {

// What follows "Name:" at the start of a line of the text.
const char *field(const char *text, const char *name)
{
    const size_t length = strlen(name);
    for (const char *line = text; *line != '\0';) {
        if (strncmp(line, name, length) == 0)
            return line + length;
        const char *end = strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return nullptr;
}

}  // namespace

identity own_identity()
{
    // All zero until the Uid line is found. Callers must look at known first, because user 0 is
    // also root's id.
    identity me{};
    static char status[8192];
    if (!system_read_file("/proc/self/status", status, sizeof status))
        return me;
    const char *uid = field(status, "Uid:");
    const char *gid = field(status, "Gid:");
    const char *groups = field(status, "Groups:");
    if (uid == nullptr)
        return me;
    me.known = true;
    // The line lists several ids, and strtoul stops after the first, which is the real user id.
    me.user = static_cast<uint32_t>(strtoul(uid, nullptr, 10));
    if (gid != nullptr)
        me.groups[me.group_count++] = static_cast<uint32_t>(strtoul(gid, nullptr, 10));
    if (groups != nullptr) {
        const char *at = groups;
        // The gid already has the first place; groups beyond the array's room are dropped without
        // notice.
        while (me.group_count < sizeof me.groups / sizeof me.groups[0]) {
            char *end = nullptr;
            while (*at == ' ' || *at == '\t')
                ++at;
            // Ends the list at the newline. strtoul skips newlines as blanks, so without this test
            // it would read on into the next line of the file.
            if (*at < '0' || *at > '9')
                break;
            me.groups[me.group_count++] = static_cast<uint32_t>(strtoul(at, &end, 10));
            at = end;
        }
    }
    return me;
}

bool in_groups(const identity &me, uint32_t group)
{
    for (size_t i = 0; i < me.group_count; ++i)
        if (me.groups[i] == group)
            return true;
    return false;
}

bool find_entry(const char *file, uint32_t id, char *name, size_t name_size, char *members, size_t members_size)
{
    static char text[65536];
    if (!system_read_file(file, text, sizeof text))
        return false;
    for (char *line = text; *line != '\0';) {
        char *end = line + strcspn(line, "\n");
        const bool last = *end == '\0';
        *end = '\0';
        // name:password:id:...
        char *first_colon = strchr(line, ':');
        char *second_colon = first_colon != nullptr ? strchr(first_colon + 1, ':') : nullptr;
        // An empty id field would convert to 0 and match a search for id 0, hence the test for a
        // digit.
        if (second_colon != nullptr && strtoul(second_colon + 1, nullptr, 10) == id && second_colon[1] >= '0' &&
            second_colon[1] <= '9') {
            *first_colon = '\0';
            format_to(name, name_size, "%s", line);
            if (members != nullptr) {
                char *third_colon = strchr(second_colon + 1, ':');
                format_to(members, members_size, "%s", third_colon != nullptr ? third_colon + 1 : "");
            }
            return true;
        }
        if (last)
            break;
        line = end + 1;
    }
    return false;
}

bool is_member(const char *members, const char *user)
{
    const size_t length = strlen(user);
    for (const char *at = members; *at != '\0';) {
        const size_t span = strcspn(at, ",");
        // The lengths must agree as well, or "al" would match the member "alice".
        if (span == length && strncmp(at, user, length) == 0)
            return true;
        at += span + (at[span] == ',' ? 1 : 0);
    }
    return false;
}
