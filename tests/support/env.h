#pragma once

// Setting the process's environment the same way on POSIX and Windows.

#include <cstdlib>
#include <ctime>
#include <string>

inline void setEnvVar(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnvVar(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

/// Sets the time zone (TZ, a POSIX text such as "UTC0" or "EET-2") and makes
/// the C library read it.
inline void setTimeZone(const std::string& tz) {
    setEnvVar("TZ", tz);
#ifdef _WIN32
    _tzset();
#else
    ::tzset();
#endif
}
