// For tests that read a trace's text: how often a piece of it stands there.
#pragma once

#include <cstddef>
#include <string>

// The occurrences of `what` in `text`, overlapping ones included.
inline size_t occurrences_in(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
