// Opaque handle of a platform object (the console screen buffer, a serial
// port). A null handle means "none" or "could not be opened".
#pragma once

typedef void *os_handle;

#if defined(__MINGW32__)
// The Windows build formats with mingw-w64's own printf, which takes the
// same conversions as glibc's (%zu among them), not the system DLL's.
#define PLATFORM_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define PLATFORM_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PLATFORM_PRINTF_FORMAT(fmt, args)
#endif
