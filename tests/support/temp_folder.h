#pragma once

#include <string>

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
class TempAppFolder : public TempFolder {
public:
    TempAppFolder();
    ~TempAppFolder();
};

/// Whole content of a file as bytes; empty if it cannot be read.
std::string readFileBytes(const std::string& path);
/// Writes bytes to a file, creating missing parent folders.
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
