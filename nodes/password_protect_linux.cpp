#include "nodes/password_protect.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nodes/base64url.h"

namespace {

constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
const char kKeyName[] = "password.key";
// Bound to every ciphertext, so a line made for another purpose does not pass.
const char kAdditionalData[] = "caldrissync unit password";

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

std::string configFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is to be ignored.
    if (config && config[0] == '/')
        return config;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

bool readExact(int fd, unsigned char* out, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeExact(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

enum class KeyRead { ok, missing, refused };

// Reads the key file, which must be a regular file (not a link) of exactly
// the key's size, owned by this user, with no access for group or others.
// Opened without blocking, so a named pipe in its place is refused rather
// than waited on. What is wrong goes to `problem`.
KeyRead readKey(const std::string& path, unsigned char* key, ProtectionProblem& problem) {
    problem = ProtectionProblem{ProtectionIssue::none, path, 0, 0, 0};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            problem.issue = ProtectionIssue::keyMissing;
            return KeyRead::missing;
        }
        problem.issue = error == ELOOP ? ProtectionIssue::keyNotFile : ProtectionIssue::keyUnreadable;
        problem.error = error;
        return KeyRead::refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem.issue = ProtectionIssue::keyUnreadable;
        problem.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        problem.issue = ProtectionIssue::keyNotFile;
    } else if (st.st_uid != ::geteuid()) {
        problem.issue = ProtectionIssue::keyOwner;
    } else if ((st.st_mode & 077) != 0) {
        problem.issue = ProtectionIssue::keyMode;
        problem.mode = st.st_mode & 07777;
    } else if (st.st_size != static_cast<off_t>(kKeySize)) {
        problem.issue = ProtectionIssue::keySize;
        problem.size = st.st_size;
    } else if (!readExact(fd, key, kKeySize)) {
        problem.issue = ProtectionIssue::keyUnreadable;
        problem.error = errno;
    }
    ::close(fd);
    return problem.issue == ProtectionIssue::none ? KeyRead::ok : KeyRead::refused;
}

// The key folder must be a real folder of this user that nobody else can
// write to (else another user could put a key of theirs in place).
bool soundFolder(const std::string& folder, ProtectionProblem& problem) {
    problem = ProtectionProblem{ProtectionIssue::none, folder, 0, 0, 0};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        problem.issue = ProtectionIssue::cannotCreate;
        problem.error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        problem.issue = ProtectionIssue::folderNotFolder;
    } else if (st.st_uid != ::geteuid()) {
        problem.issue = ProtectionIssue::folderOwner;
    } else if ((st.st_mode & 022) != 0) {
        problem.issue = ProtectionIssue::folderMode;
        problem.mode = st.st_mode & 07777;
    }
    return problem.issue == ProtectionIssue::none;
}

bool makeFolder(const std::string& folder, mode_t mode, ProtectionProblem& problem) {
    if (::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST)
        return true;
    problem = ProtectionProblem{ProtectionIssue::cannotCreate, folder, 0, 0, errno};
    return false;
}

// A new random key, written whole to a temporary file and then linked under
// the key's name, which fails if the name exists: two processes starting at
// once end with the same key, and a key that exists is never replaced.
// `created` tells whether this call put the key in place.
KeyRead createKey(const std::string& folder, const std::string& path, unsigned char* key,
                  ProtectionProblem& problem, bool& created) {
    created = false;
    std::string temp = folder + "/.password.key.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        problem = ProtectionProblem{ProtectionIssue::cannotCreate, path, 0, 0, errno};
        return KeyRead::refused;
    }
    unsigned char fresh[kKeySize];
    randombytes_buf(fresh, sizeof fresh);
    bool ok = ::fchmod(fd, 0600) == 0 && writeExact(fd, fresh, sizeof fresh) && ::fsync(fd) == 0;
    const int writeError = ok ? 0 : errno;
    ok = ::close(fd) == 0 && ok;
    sodium_memzero(fresh, sizeof fresh);
    bool linked = false;
    int linkError = 0;
    if (ok) {
        linked = ::link(temp.c_str(), path.c_str()) == 0;
        if (!linked && errno != EEXIST)
            linked = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
        linkError = linked ? 0 : errno;
    }
    ::unlink(temp.c_str());
    if (linked) {
        created = true;
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    } else if (!ok) {
        problem = ProtectionProblem{ProtectionIssue::cannotCreate, path, 0, 0, writeError};
        return KeyRead::refused;
    }
    // Whoever made it, the key now in place is the one to use.
    const KeyRead result = readKey(path, key, problem);
    if (result == KeyRead::missing) {
        problem = ProtectionProblem{ProtectionIssue::cannotCreate, path, 0, 0, linkError};
        return KeyRead::refused;
    }
    return result;
}

} // namespace

std::string passwordKeyFolder() {
    const std::string config = configFolder();
    return config.empty() ? std::string() : config + "/caldrissync";
}

bool isProtectedPassword(const std::string& stored) {
    return stored.compare(0, std::strlen(kProtectedPrefix), kProtectedPrefix) == 0;
}

struct PasswordProtector::Impl {
    enum class State { unloaded, loaded, unavailable } state = State::unloaded;
    bool mayCreate = false; // whether a missing key was already found while reading
    bool created = false;   // whether this object made the key
    ProtectionProblem problem;
    unsigned char key[kKeySize] = {};
    // Random bytes for nonces, fetched in batches: one system call per 256
    // passwords instead of one each.
    unsigned char randomPool[kNonceSize * 256] = {};
    size_t randomUsed = sizeof randomPool;

    ~Impl() { sodium_memzero(key, sizeof key); }

    void nextNonce(unsigned char* nonce) {
        if (randomUsed == sizeof randomPool) {
            randombytes_buf(randomPool, sizeof randomPool);
            randomUsed = 0;
        }
        std::memcpy(nonce, randomPool + randomUsed, kNonceSize);
        sodium_memzero(randomPool + randomUsed, kNonceSize);
        randomUsed += kNonceSize;
    }

    // Loads the key once; `create` makes one when the account has none.
    bool load(bool create) {
        if (state == State::loaded)
            return true;
        if (state == State::unavailable && !(create && mayCreate))
            return false;
        state = State::unavailable;
        const std::string folder = passwordKeyFolder();
        if (folder.empty()) {
            problem = ProtectionProblem{ProtectionIssue::noKeyFolder, {}, 0, 0, 0};
            return false;
        }
        if (sodium_init() < 0) {
            problem = ProtectionProblem{ProtectionIssue::system, {}, 0, 0, 0};
            return false;
        }
        const std::string path = folder + "/" + kKeyName;
        KeyRead result = readKey(path, key, problem);
        if (result == KeyRead::missing && create) {
            const std::string config = folder.substr(0, folder.find_last_of('/'));
            if (makeFolder(config, 0700, problem) && makeFolder(folder, 0700, problem) &&
                soundFolder(folder, problem))
                result = createKey(folder, path, key, problem, created);
        } else if (result == KeyRead::missing) {
            mayCreate = true;
        }
        if (result == KeyRead::ok && !soundFolder(folder, problem))
            result = KeyRead::refused;
        if (result != KeyRead::ok) {
            sodium_memzero(key, sizeof key);
            return false;
        }
        problem = ProtectionProblem{};
        state = State::loaded;
        return true;
    }
};

PasswordProtector::PasswordProtector() : impl_(std::make_unique<Impl>()) {
}

PasswordProtector::~PasswordProtector() = default;

bool PasswordProtector::protect(const std::string& plain, std::string& stored) {
    stored.clear();
    if (!impl_->load(true))
        return false;
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    impl_->nextNonce(nonce);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceSize, &sealedSize, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(kAdditionalData), sizeof kAdditionalData - 1, nullptr, nonce,
        impl_->key);
    stored = kLinuxPrefix + base64urlEncode(reinterpret_cast<const unsigned char*>(sealed.data()),
                                            kNonceSize + static_cast<size_t>(sealedSize));
    return true;
}

bool PasswordProtector::unprotect(const std::string& stored, std::string& plain) {
    plain.clear();
    const size_t prefix = std::strlen(kLinuxPrefix);
    if (stored.compare(0, prefix, kLinuxPrefix) != 0)
        return false;
    std::string sealed;
    if (!base64urlDecode(stored.substr(prefix), sealed) || sealed.size() < kNonceSize + kTagSize)
        return false;
    if (!impl_->load(false))
        return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string out(sealed.size() - kNonceSize - kTagSize, '\0');
    unsigned long long outSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &outSize,
                                                   nullptr, nonce + kNonceSize, sealed.size() - kNonceSize,
                                                   reinterpret_cast<const unsigned char*>(kAdditionalData),
                                                   sizeof kAdditionalData - 1, nonce, impl_->key) != 0)
        return false;
    out.resize(static_cast<size_t>(outSize));
    plain = std::move(out);
    return true;
}

const ProtectionProblem& PasswordProtector::problem() const {
    return impl_->problem;
}

bool PasswordProtector::createdKey() const {
    return impl_->created;
}
