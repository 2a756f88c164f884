/*
 * Converts with localtime_r, which fills the caller's structure, not a shared static one.
 */
#include "base/local_time.h"

bool toLocalTime(std::time_t t, std::tm& local) {
    return localtime_r(&t, &local) != nullptr;
}
