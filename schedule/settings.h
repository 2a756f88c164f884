#pragma once

// The settings file data/config.ini below the application folder: narrow
// text, one "key value" entry a line, each written line ending with CR LF.
// The one key in use is "Time=", the start time of the scheduled start task.

#include <cstddef>
#include <string>

#include "base/log_sink.h"

/// The settings file's size limit: a larger file is not read (nor rewritten).
constexpr size_t kMaxSettingsBytes = 8192;

/// Full path of the settings file.
std::string settingsFilePath();

/// Sets `value` to the text after `key` in the last line that holds `key`
/// (anywhere in the line, case-sensitive). Without such a line, or without a
/// readable settings file, `value` keeps what it held. Only a regular file
/// is read (never waited on); one larger than kMaxSettingsBytes is not read,
/// and `log` (when given) is told.
void readSetting(const std::string& key, std::string& value, LogSink* log = nullptr);

/// Writes `key` + `value` into the settings file: each line holding `key` is
/// replaced by it, or it is added at the end; every other line is kept in its
/// place. The file is replaced atomically: on any failure it stays as it was.
void saveSetting(std::string key, std::string value);

/// Deletes the settings file; true when it is gone (also when it never existed).
bool deleteSettingsFile();
