// Pieces of the POSIX system answers that their tests reach directly.
#pragma once

// Every path is read under this folder from now on ("/" at start, and for a
// null or empty root): a test lays a tree out like /dev, /sys, /proc and
// /etc in a folder of its own and points the answers at it.
void system_set_root(const char *folder);
