/*
 * Gives each test its own folder on disk, and helpers to write, read and describe files. The
 * folder's path is set once on construction, and the destructor deletes whatever is there. The
 * application-folder variant builds on this: it points the program and its configuration variable
 * into the folder, and undoes the former before the folder goes.
 */
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "base/paths.h"

namespace fs = std::filesystem;

TempFolder::TempFolder() {
#ifdef _WIN32
    // A fresh name, created exclusively: create_directory fails on an existing one.
    std::random_device random;
    // A name already taken leaves path_ empty, so another number is drawn, up to 100 times.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("caldris-test-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec))
            path_ = candidate.generic_string();
    }
    if (path_.empty())
        throw std::runtime_error("no temporary folder");
#else
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "caldris-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // A test may have taken away the owner's rights on the folder; without them its entries could
    // not be removed. Errors go to ec, so a failed cleanup does not throw from the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// The base class is built first, so path() is already valid when configFolder() uses it.
TempAppFolder::TempAppFolder() : config_("XDG_CONFIG_HOME", configFolder().c_str()) {
    overrideAppFolder(path());
}

TempAppFolder::~TempAppFolder() {
    overrideAppFolder("");
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    const fs::path p(path);
    // A bare name such as "a.txt" has no parent folder to create.
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
    return fs::exists(path);
}

std::string pathState(const std::string& path) {
    std::error_code error;
    switch (fs::symlink_status(path, error).type()) {
    case fs::file_type::not_found:
        return "nothing";
    case fs::file_type::regular:
        return "a regular file holding \"" + readFileBytes(path) + "\"";
    case fs::file_type::symlink:
        // The type check follows the link, so a dangling link or one to a pipe reads as "" and the
        // pipe is not opened, which could block. A link to b holding hi gives: a link to b,
        // reading "hi".
        return "a link to " + fs::read_symlink(path, error).generic_string() + ", reading \"" +
               (fs::is_regular_file(path, error) ? readFileBytes(path) : std::string()) + "\"";
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::fifo:
        return "a named pipe";
    default:
        return error ? "unreadable: " + error.message() : "another kind of file";
    }
}
