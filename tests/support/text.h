#pragma once

#include <string>

#include "base/narrow_text.h"

/// A UTF-8 literal as the program's narrow (Windows-1251) text.
inline std::string cp1251(const char* utf8) {
    return toNarrow(wxString::FromUTF8(utf8));
}
