/*
 * Seals unit passwords with the Windows data protection API for the current user and opens them
 * again. protect() writes a prefix followed by base64url text, and unprotect() takes the same form
 * apart in reverse, so prefix, encoding and entropy must agree in both. Windows keeps the keys
 * itself, so no key folder or newly created key is reported here.
 */
#include "nodes/password_protect.h"

#include <cstring>

#include <windows.h>
#include <dpapi.h>

#include "nodes/base64url.h"

namespace {

// Mixed into every protection, so a blob made by another program for the
// same user does not pass as a unit password.
const char kEntropy[] = "caldrissync unit password";

// The blob only borrows the bytes, so they must outlive it. Its size field has 32 bits, which is
// why passwords are measured before they get here.
DATA_BLOB blobOf(const char* bytes, size_t size) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(size);
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes));
    return blob;
}

DATA_BLOB blobOf(const std::string& bytes) {
    return blobOf(bytes.data(), bytes.size());
}

} // namespace

std::string passwordKeyFolder() {
    return {};
}

bool isProtectedPassword(const std::string& stored) {
    return stored.compare(0, std::strlen(kProtectedPrefix), kProtectedPrefix) == 0;
}

struct PasswordProtector::Impl {
    ProtectionProblem problem;
};

PasswordProtector::PasswordProtector() : impl_(std::make_unique<Impl>()) {
}

PasswordProtector::~PasswordProtector() = default;

bool PasswordProtector::protect(const std::string& plain, std::string& stored) {
    // Clearing first means a failure leaves no old text behind; it also means plain and stored
    // must be two different strings.
    stored.clear();
    if (plain.size() > 0x7FFFFFFF)
        return false;
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(kEntropy, sizeof kEntropy - 1);
    DATA_BLOB out{};
    // With prompts forbidden the call fails where it would otherwise open a window.
    if (!::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        impl_->problem.issue = ProtectionIssue::system;
        impl_->problem.error = static_cast<int>(::GetLastError());
        return false;
    }
    stored = kWindowsPrefix + base64urlEncode(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return true;
}

bool PasswordProtector::unprotect(const std::string& stored, std::string& plain) {
    plain.clear();
    const size_t prefix = std::strlen(kWindowsPrefix);
    if (stored.compare(0, prefix, kWindowsPrefix) != 0)
        return false;
    std::string sealed;
    if (!base64urlDecode(stored.substr(prefix), sealed) || sealed.empty() || sealed.size() > 0x7FFFFFFF)
        return false;
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(kEntropy, sizeof kEntropy - 1);
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    // The length comes from the blob, as its bytes have no closing null. They are wiped before the
    // memory is given back.
    plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return true;
}

const ProtectionProblem& PasswordProtector::problem() const {
    return impl_->problem;
}

bool PasswordProtector::createdKey() const {
    return false;
}
