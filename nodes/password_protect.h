#pragma once

#include <memory>
#include <string>

// Protection of the unit passwords kept in the node store file, for the
// account that runs the program. The protected form is one line of text that
// starts with a fixed prefix, so it is told apart from a plain password:
//   Linux:   "{enc:lx1}" + base64url(nonce | XChaCha20-Poly1305 ciphertext),
//            with a random per-user key kept in
//            ${XDG_CONFIG_HOME:-$HOME/.config}/caldrissync/password.key
//   Windows: "{enc:dp1}" + base64url(the data protection API's blob for the
//            current user)
// This header uses no wxWidgets, so the Windows implementation builds with the
// Windows API and the C++ library alone.

/// Every text that starts with this is taken for a protected password, of
/// whatever platform or version; other texts are plain passwords.
constexpr const char* kProtectedPrefix = "{enc:";
constexpr const char* kLinuxPrefix = "{enc:lx1}";
constexpr const char* kWindowsPrefix = "{enc:dp1}";

/// Whether a stored password line holds a protected password (rather than a
/// plain one).
bool isProtectedPassword(const std::string& stored);

/// Why the protection is not available (see PasswordProtector::problem()).
enum class ProtectionIssue {
    none,            ///< available, or not needed yet
    noKeyFolder,     ///< no home folder to keep the key in
    keyMissing,      ///< there is no key (reading makes none)
    keyNotFile,      ///< the key's name holds a link, folder, pipe or device
    keyOwner,        ///< the key file belongs to another user
    keyMode,         ///< the key file is open to the group or others (`mode`)
    keySize,         ///< the key file has the wrong size (`size`)
    keyUnreadable,   ///< the key file cannot be opened or read (`error`)
    folderNotFolder, ///< the key folder is not a folder
    folderOwner,     ///< the key folder belongs to another user
    folderMode,      ///< others may write into the key folder (`mode`)
    cannotCreate,    ///< no key could be made (`error`)
    system,          ///< the system's protection failed (`error`)
};

struct ProtectionProblem {
    ProtectionIssue issue = ProtectionIssue::none;
    std::string path;   ///< the key file or folder concerned (as the system takes it)
    unsigned mode = 0;  ///< its permission bits, for keyMode and folderMode
    long long size = 0; ///< its size, for keySize
    int error = 0;      ///< the system's error code, where one is known
};

/// Protects and unprotects passwords for one read or write of the node store.
/// The key (where there is one) is loaded, and checked, once per object, when
/// first needed; protecting creates it when the account has none yet.
class PasswordProtector {
public:
    PasswordProtector();
    ~PasswordProtector();
    PasswordProtector(const PasswordProtector&) = delete;
    PasswordProtector& operator=(const PasswordProtector&) = delete;

    /// The protected one-line form of `plain` (not empty) in `stored`; false
    /// when the protection is not available (for instance a key that fails
    /// its checks). `stored` is then left empty.
    bool protect(const std::string& plain, std::string& stored);
    /// The password behind a protected line; false when this account cannot
    /// unprotect it (another account or machine, a missing or changed key, a
    /// damaged line). `plain` is then left empty.
    bool unprotect(const std::string& stored, std::string& plain);

    /// Why protecting or unprotecting found the protection unavailable; its
    /// issue is none while it is available.
    const ProtectionProblem& problem() const;
    /// Whether this object made a new key because the account had none.
    bool createdKey() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The folder of the per-user key on Linux (not created here).
std::string passwordKeyFolder();
