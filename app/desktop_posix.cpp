/*
 * Looks for a display by really connecting: to the Wayland socket first, then to the X server, and
 * one answer is enough. Both probes close their connection again.
 */
#include "app/desktop.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

// A Wayland compositor's socket: $WAYLAND_DISPLAY, relative to
// $XDG_RUNTIME_DIR unless absolute.
bool waylandAnswers() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    std::string path = name;
    if (path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    // sun_path must also hold the terminating zero, so a path of exactly its size is refused too.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file can outlive its compositor, so only an accepted connection counts, not the
    // file's existence.
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

bool x11Answers() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* display = XOpenDisplay(name);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace

bool desktopAvailable() {
    return waylandAnswers() || x11Answers();
}
