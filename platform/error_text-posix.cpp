#include "platform/error_text-posix.h"

#include <cstdio>
#include <cstring>

void error_text(int code, char *to, size_t size)
{
    // The XSI strerror_r fills the buffer; the GNU one may return its own
    // text instead. Either way the text ends up in `to`.
    char text[128];
    text[0] = '\0';
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char *said = strerror_r(code, text, sizeof text);
#else
    const char *said = strerror_r(code, text, sizeof text) == 0 ? text : "";
#endif
    if (said == nullptr || said[0] == '\0')
        snprintf(to, size, "error %d", code);
    else
        snprintf(to, size, "%s", said);
}
