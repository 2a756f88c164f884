#pragma once

// Changing the process's environment for a scope, the same way on POSIX and
// Windows.

#include <cstdlib>
#include <ctime>
#include <string>

/// Sets (or, with a null value, removes) an environment variable while it
/// lives, then restores the old state. The C library's time zone is read
/// again after each change, so a TZ change takes effect at once.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            hadOld_ = true;
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(hadOld_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) const {
#ifdef _WIN32
        _putenv_s(name_, value ? value : ""); // an empty value removes it
        _tzset();
#else
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
        ::tzset();
#endif
    }

    const char* name_;
    bool hadOld_ = false;
    std::string old_;
};

/// The process's time zone while it lives. `tz` is a POSIX TZ text; Windows
/// reads only the simple form: a three-letter name and the hours west of UTC
/// ("UTC0", "EAT-3").
class ScopedTimeZone : public ScopedEnv {
public:
    explicit ScopedTimeZone(const char* tz) : ScopedEnv("TZ", tz) {}
};
