// Opaque handle of a platform object (the console screen buffer, a serial
// port). A null handle means "none" or "could not be opened".
#pragma once

typedef void *os_handle;

#if defined(__GNUC__) || defined(__clang__)
#define PLATFORM_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PLATFORM_PRINTF_FORMAT(fmt, args)
#endif
