#pragma once

#include <string>

/// Replaces the file at `path` (narrow text) with `content` so that it holds
/// either its old content or the new one whatever happens: the content goes to
/// `tempPath` (in the same folder), is flushed to disk, and is renamed over
/// `path`. On any failure the temporary file is removed and `path` stays as it
/// was. A new file gets `mode` on POSIX (and so does the replaced one).
/// Returns true when `path` now holds `content`.
bool replaceFile(const std::string& path, const std::string& tempPath, const std::string& content,
                 unsigned mode = 0600);
