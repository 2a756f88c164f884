#pragma once

#include <string>
#include <vector>

/// Replaces the file at `path` (narrow text) with `content` so that it holds
/// either its old content or the new one whatever happens: the content goes to
/// a new temporary file in the same folder, created exclusively under a name
/// nobody can guess ("<file name>.XXXXXX.tmp"; never through a link or a file
/// someone put there), is flushed to disk and renamed over `path`. On any
/// failure the temporary file is removed, `path` stays as it was and `error`
/// (when given) receives the system's error code. A new file gets `mode` on
/// POSIX (and so does the replaced one). Returns true when `path` now holds
/// `content`.
bool replaceFile(const std::string& path, const std::string& content, unsigned mode = 0600,
                 int* error = nullptr);

/// Whether `fileName` (a name, no folder) is one replaceFile gives the
/// temporary file for a file named `target`, or an older version gave it
/// ("<target>.<process id>.tmp").
bool isTempFileName(const std::string& fileName, const std::string& target);

/// Removes from `folder` the temporary files that saves of the files named
/// `targets` left behind when they were stopped (a killed process, a power
/// cut), and the files named `legacyNames` (fixed temporary names of older
/// versions). Only regular files of this user go, never a link, and only
/// those no save is writing now and that have not changed for a minute.
void removeStaleTempFiles(const std::string& folder, const std::vector<std::string>& targets,
                          const std::vector<std::string>& legacyNames = {});
