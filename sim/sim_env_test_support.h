// For the tests that give the simulated port its settings through the
// environment, as a user does: CORVANE_SIM set and removed on every platform.
#pragma once

#include <cstdlib>

inline void set_sim_settings(const char *settings)
{
#ifdef _WIN32
    _putenv_s("CORVANE_SIM", settings);
#else
    setenv("CORVANE_SIM", settings, 1);
#endif
}

// The Windows C runtime removes a variable given an empty value.
inline void clear_sim_settings()
{
#ifdef _WIN32
    _putenv_s("CORVANE_SIM", "");
#else
    unsetenv("CORVANE_SIM");
#endif
}
