// The console on POSIX.
#include "app/console.h"

#include <csignal>
#include <cstdio>

#include "nodes/password_protect.h"

bool writeConsoleText(const std::string& utf8, bool toStandardError) {
    std::FILE* stream = toStandardError ? stderr : stdout;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
    // A full disk may show only when the buffered bytes leave the stream, so the flush comes
    // first, even after a short write.
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

void ignoreClosedOutput() {
    // A write to the closed pipe then fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string passwordUsageLine() {
    const std::string keyFolder = passwordKeyFolder();
    return keyFolder.empty() ? std::string() : "Ключ к паролям узлов: " + keyFolder + "/password.key\n";
}
