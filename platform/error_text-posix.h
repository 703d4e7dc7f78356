// The system's text for an errno value, for a message that says why.
#pragma once

#include <cstddef>

// Writes the text for `code` into `to` (at most size - 1 bytes), or
// "error N" where the system has none.
void error_text(int code, char *to, size_t size);
