#pragma once

#include <string>

#include "tests/support/env.h"

/// A fresh folder below the system's temporary folder, removed with all it
/// holds when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// A temporary folder that stands in for the application folder while it lives.
/// It also holds the per-user configuration folder (XDG_CONFIG_HOME, where the
/// password key lives), so tests never touch the real home folder.
class TempAppFolder : public TempFolder {
public:
    TempAppFolder();
    ~TempAppFolder();
    /// The configuration folder used while this object lives.
    std::string configFolder() const { return file("config"); }

private:
    ScopedEnv config_;
};

/// Whole content of a file as bytes; empty if it cannot be read.
std::string readFileBytes(const std::string& path);
/// Writes bytes to a file, creating missing parent folders.
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
/// What is at `path`, seen without following a link, in words: "nothing", a
/// regular file with its bytes, a link with its target and what reading
/// through it gives, a folder, a named pipe. Equal before and after means the
/// path was left as it was (a file deleted or replaced by another kind shows).
std::string pathState(const std::string& path);
