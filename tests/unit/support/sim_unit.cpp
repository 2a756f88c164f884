#include "tests/unit/support/sim_unit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/epoll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxRequestBytes = 4u << 20;

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the JSON string that starts just after `key` in `text`; nullopt when
// the key is missing or the string is not closed.
std::optional<std::string> jsonString(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::string out;
    for (size_t i = at + key.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return out;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        const char e = text[i];
        if (e == 'u' && i + 4 < text.size()) {
            int v = 0;
            for (int k = 1; k <= 4; ++k)
                v = v * 16 + std::max(0, hexValue(text[i + k]));
            out.push_back(static_cast<char>(v & 0xFF));
            i += 4;
        } else if (e == 'n') {
            out.push_back('\n');
        } else {
            out.push_back(e);
        }
    }
    return std::nullopt;
}

std::optional<long long> jsonNumber(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const char* start = text.c_str() + at + key.size();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(start, &end, 10);
    if (end == start || errno != 0)
        return std::nullopt;
    return v;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

std::string formDecode(const std::string& body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < body.size() + 0 && hexValue(body[i + 1]) >= 0 &&
                   hexValue(body[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(body[i + 1]) * 16 + hexValue(body[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string Request::header(const std::string& name) const {
    const std::string wanted = lower(name);
    for (const auto& [n, v] : headers)
        if (lower(n) == wanted)
            return v;
    return {};
}

bool Request::hasHeader(const std::string& name) const {
    const std::string wanted = lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return lower(h.first) == wanted; });
}

struct Unit {
    std::string address; // 127.0.0.x
    int port = 0;
    int listenFd = -1;
    std::string login = kLogin;
    std::string password = kPassword;
    long long offset = 0;
    std::optional<long long> fixedClock;
    std::map<std::string, Behaviour> behaviours;
    int silentAfter = -1;
    bool requireSession = true;
    int answered = 0;
    int sessions = 0;
    std::string session; // the cookie value of the last good login
    std::vector<Request> requests;
    std::optional<long long> lastSetTime;
    int rtcWrites = 0;
    bool refuse = false; // close the listener and every connection
};

struct Connection {
    int fd = -1;
    int unit = 0;
    std::string in;
    std::string out;
    Clock::time_point sendAt;
    bool silent = false;
    bool continueSent = false;
    bool writeWatched = false; // waiting for room to send
};

constexpr uint64_t kKindMask = 0xFFFFFFFF00000000ull;
constexpr uint64_t kWakeTag = 1ull << 32;
constexpr uint64_t kListenTag = 2ull << 32;
constexpr uint64_t kConnTag = 3ull << 32;

struct SimUnits::Impl {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Unit> units;
    std::map<int, Connection> connections; // by socket
    std::set<int> pending;                 // sockets with an answer to send
    int epoll = -1;
    bool keepRequests = true;
    bool stop = false;
    int wake[2] = {-1, -1};
    std::thread thread;

    long long clockOf(const Unit& u) const {
        return u.fixedClock ? *u.fixedClock : static_cast<long long>(std::time(nullptr)) + u.offset;
    }

    void poke() {
        const char c = 0;
        [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
    }

    void run();
    void watch(int fd, uint64_t tag, uint32_t events, int op);
    void closeConnection(int fd);
    bool flush(Connection& c);
    void applyRefusals();
    void accept(int unit);
    // Reads what has arrived; false when the connection is to be closed.
    bool receive(Connection& c);
    // Takes complete requests out of c.in and queues their answers.
    void process(Connection& c);
    std::string answer(Unit& u, const Request& r, Behaviour& how);
};

void SimUnits::Impl::watch(int fd, uint64_t tag, uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    ::epoll_ctl(epoll, op, fd, &ev);
}

void SimUnits::Impl::closeConnection(int fd) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections.erase(fd);
    pending.erase(fd);
}

// Sends what is due; false when the connection is to be closed.
bool SimUnits::Impl::flush(Connection& c) {
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!c.writeWatched)
                watch(c.fd, kConnTag | static_cast<uint32_t>(c.fd), EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
            c.writeWatched = true;
            return true;
        }
        return false;
    }
    if (c.writeWatched)
        watch(c.fd, kConnTag | static_cast<uint32_t>(c.fd), EPOLLIN, EPOLL_CTL_MOD);
    c.writeWatched = false;
    pending.erase(c.fd);
    process(c); // a request that waited behind this answer
    if (!c.out.empty())
        pending.insert(c.fd);
    return true;
}

void SimUnits::Impl::run() {
    std::vector<epoll_event> events(256);
    for (;;) {
        int timeoutMs = 200;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stop)
                return;
            applyRefusals();
            const auto now = Clock::now();
            for (int fd : pending) {
                const Connection& c = connections.at(fd);
                if (c.sendAt > now)
                    timeoutMs = std::min<int>(
                        timeoutMs,
                        static_cast<int>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(c.sendAt - now).count()) +
                            1);
                else if (!c.writeWatched)
                    timeoutMs = 0;
            }
        }
        const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeoutMs);
        if (n < 0 && errno != EINTR)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (stop)
            return;
        for (int k = 0; k < n; ++k) {
            const uint64_t tag = events[static_cast<size_t>(k)].data.u64;
            const uint32_t what = events[static_cast<size_t>(k)].events;
            if (tag == kWakeTag) {
                char buf[64];
                while (::read(wake[0], buf, sizeof buf) > 0) {
                }
            } else if ((tag & kKindMask) == kListenTag) {
                accept(static_cast<int>(tag & 0xFFFFFFFFu));
            } else {
                const int fd = static_cast<int>(tag & 0xFFFFFFFFu);
                const auto it = connections.find(fd);
                if (it == connections.end())
                    continue;
                Connection& c = it->second;
                bool keep = true;
                if (what & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    keep = receive(c);
                if (keep && !c.out.empty())
                    pending.insert(fd);
                if (keep && (what & EPOLLOUT) && c.sendAt <= Clock::now())
                    keep = flush(c);
                if (!keep)
                    closeConnection(fd);
            }
        }
        const auto now = Clock::now();
        std::vector<int> due;
        for (int fd : pending)
            if (connections.at(fd).sendAt <= now && !connections.at(fd).writeWatched)
                due.push_back(fd);
        for (int fd : due) {
            const auto it = connections.find(fd);
            if (it != connections.end() && !flush(it->second))
                closeConnection(fd);
        }
    }
}

void SimUnits::Impl::applyRefusals() {
    bool any = false;
    for (Unit& u : units) {
        if (!u.refuse || u.listenFd < 0)
            continue;
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, u.listenFd, nullptr);
        ::close(u.listenFd);
        u.listenFd = -1;
        any = true;
    }
    if (!any)
        return;
    // Open connections go too, so that a kept-alive connection cannot reach the unit.
    std::vector<int> gone;
    for (const auto& [fd, c] : connections)
        if (units[static_cast<size_t>(c.unit)].refuse)
            gone.push_back(fd);
    for (int fd : gone)
        closeConnection(fd);
    changed.notify_all();
}

void SimUnits::Impl::accept(int unit) {
    if (units[static_cast<size_t>(unit)].listenFd < 0)
        return;
    for (;;) {
        const int fd = ::accept(units[static_cast<size_t>(unit)].listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        setNonBlocking(fd);
        Connection& c = connections[fd];
        c.fd = fd;
        c.unit = unit;
        watch(fd, kConnTag | static_cast<uint32_t>(fd), EPOLLIN, EPOLL_CTL_ADD);
    }
}

bool SimUnits::Impl::receive(Connection& c) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (c.silent)
            continue;
        c.in.append(buf, static_cast<size_t>(n));
        if (c.in.size() > kMaxRequestBytes)
            return false;
        process(c);
    }
}

void SimUnits::Impl::process(Connection& c) {
    while (!c.silent && c.out.empty()) {
        const size_t headEnd = c.in.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        Request r;
        const std::string head = c.in.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t sp1 = requestLine.find(' ');
        const size_t sp2 = requestLine.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
        if (sp1 != std::string::npos && sp2 != std::string::npos) {
            r.method = requestLine.substr(0, sp1);
            r.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        }
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            r.headers.emplace_back(line.substr(0, colon), value);
        }
        size_t length = 0;
        if (r.hasHeader("Content-Length")) {
            r.declaredLength = std::strtoll(r.header("Content-Length").c_str(), nullptr, 10);
            length = static_cast<size_t>(std::max(0LL, r.declaredLength));
        }
        if (c.in.size() < headEnd + 4 + length) {
            if (!c.continueSent && lower(r.header("Expect")) == "100-continue") {
                c.continueSent = true;
                const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
                ::send(c.fd, cont.data(), cont.size(), MSG_NOSIGNAL);
            }
            return;
        }
        c.continueSent = false;
        r.raw = c.in.substr(0, headEnd + 4 + length);
        r.body = c.in.substr(headEnd + 4, length);
        c.in.erase(0, headEnd + 4 + length);
        r.text = formDecode(r.body);
        if (!r.text.empty() && r.text.back() == '\0')
            r.text.pop_back();
        r.command = jsonString(r.text, "\"cmd\":\"").value_or("");

        Unit& u = units[static_cast<size_t>(c.unit)];
        Behaviour how;
        c.out = answer(u, r, how);
        if (keepRequests)
            u.requests.push_back(std::move(r));
        if (how.silent) {
            c.silent = true;
            c.out.clear();
            c.in.clear();
            return;
        }
        c.sendAt = Clock::now() + std::chrono::milliseconds(how.delayMs);
    }
}

std::string SimUnits::Impl::answer(Unit& u, const Request& r, Behaviour& how) {
    const auto all = u.behaviours.find("");
    if (all != u.behaviours.end())
        how = all->second;
    const auto own = u.behaviours.find(r.command);
    if (own != u.behaviours.end()) {
        const Behaviour& b = own->second;
        if (b.status)
            how.status = b.status;
        if (b.body)
            how.body = b.body;
        if (b.delayMs)
            how.delayMs = b.delayMs;
        how.silent = how.silent || b.silent;
    }
    if (u.silentAfter >= 0 && u.answered >= u.silentAfter)
        how.silent = true;
    if (how.silent)
        return {};
    ++u.answered;

    int status = 200;
    std::string body = "{\"status\":\"ok\"}";
    std::string setCookie;
    const std::string cookie = r.header("Cookie");
    const bool inSession = !u.session.empty() && cookie.find("session=" + u.session) != std::string::npos;
    if (r.method != "POST" || r.target != "/api.php") {
        status = 404;
        body = "{\"status\":\"error\",\"error\":\"not found\"}";
    } else if (r.command == "login") {
        if (jsonString(r.text, "\"login\": \"") == u.login &&
            jsonString(r.text, "\"password\":\"") == u.password) {
            u.session = "s" + std::to_string(u.port) + "x" + std::to_string(++u.sessions);
            setCookie = "session=" + u.session + "; Path=/";
        } else {
            status = 401;
            body = "{\"status\":\"error\",\"error\":\"login\"}";
        }
    } else if (u.requireSession && !inSession) {
        status = 401;
        body = "{\"status\":\"error\",\"error\":\"session\"}";
    } else if (r.command == "setSysTime") {
        const auto t = jsonNumber(r.text, "\"time\":");
        if (t) {
            u.lastSetTime = *t;
            if (u.fixedClock)
                u.fixedClock = *t;
            else
                u.offset = *t - static_cast<long long>(std::time(nullptr));
        } else {
            status = 400;
            body = "{\"status\":\"error\",\"error\":\"time\"}";
        }
    } else if (r.command == "sys2hwclock") {
        ++u.rtcWrites;
    } else if (r.command == "ntplist") {
        body = "{\"systime\":" + std::to_string(clockOf(u)) + ",\"ntp\":[\"pool.example\"]}";
    } else {
        status = 400;
        body = "{\"status\":\"error\",\"error\":\"command\"}";
    }
    if (how.status)
        status = *how.status;
    if (how.body)
        body = *how.body;
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!setCookie.empty())
        out += "Set-Cookie: " + setCookie + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

SimUnits::SimUnits(int count, bool keepRequests) : impl_(std::make_unique<Impl>()) {
    impl_->keepRequests = keepRequests;
    if (::pipe(impl_->wake) != 0)
        throw std::runtime_error("pipe failed");
    setNonBlocking(impl_->wake[0]);
    setNonBlocking(impl_->wake[1]);
    impl_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (impl_->epoll < 0)
        throw std::runtime_error("epoll_create1 failed");
    impl_->watch(impl_->wake[0], kWakeTag, EPOLLIN, EPOLL_CTL_ADD);
    impl_->units.resize(static_cast<size_t>(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        Unit& u = impl_->units[static_cast<size_t>(i)];
        // 127.0.0.2 .. 127.0.0.251, then 127.0.1.2 .. and so on.
        u.address = "127.0." + std::to_string(i / 250) + "." + std::to_string(2 + i % 250);
        u.listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (u.listenFd < 0)
            throw std::runtime_error("socket failed (too many units for the open-file limit?)");
        const int one = 1;
        setsockopt(u.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = 0;
        inet_pton(AF_INET, u.address.c_str(), &addr.sin_addr);
        if (::bind(u.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(u.listenFd, 64) != 0)
            throw std::runtime_error("cannot listen on " + u.address);
        socklen_t len = sizeof addr;
        getsockname(u.listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        u.port = ntohs(addr.sin_port);
        setNonBlocking(u.listenFd);
        impl_->watch(u.listenFd, kListenTag | static_cast<uint32_t>(i), EPOLLIN, EPOLL_CTL_ADD);
    }
    impl_->thread = std::thread([this] { impl_->run(); });
}

SimUnits::~SimUnits() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->changed.notify_all();
    impl_->poke();
    impl_->thread.join();
    for (const auto& [fd, c] : impl_->connections)
        ::close(fd);
    ::close(impl_->epoll);
    for (Unit& u : impl_->units)
        if (u.listenFd >= 0)
            ::close(u.listenFd);
    ::close(impl_->wake[0]);
    ::close(impl_->wake[1]);
}

int SimUnits::size() const {
    return static_cast<int>(impl_->units.size());
}

std::string SimUnits::ip(int unit) const {
    const Unit& u = impl_->units.at(static_cast<size_t>(unit));
    return u.address + ":" + std::to_string(u.port);
}

std::vector<std::string> SimUnits::ips() const {
    std::vector<std::string> out;
    for (int i = 0; i < size(); ++i)
        out.push_back(ip(i));
    return out;
}

NodeParams SimUnits::node(int unit) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Unit& u = impl_->units.at(static_cast<size_t>(unit));
    NodeParams n;
    n.ip = u.address + ":" + std::to_string(u.port);
    n.name = "Unit " + std::to_string(unit + 1);
    n.login = u.login;
    n.password = u.password;
    return n;
}

GroupParams SimUnits::group(const std::string& name, int first, int count) const {
    GroupParams g;
    g.name = name;
    const int last = count < 0 ? size() : std::min(size(), first + count);
    for (int i = first; i < last; ++i)
        g.nodes.push_back(node(i));
    return g;
}

#define SIM_WITH_UNIT(unit)                                                                                  \
    std::lock_guard<std::mutex> lock(impl_->mutex);                                                          \
    Unit& u = impl_->units.at(static_cast<size_t>(unit))

void SimUnits::setCredentials(int unit, const std::string& login, const std::string& password) {
    SIM_WITH_UNIT(unit);
    u.login = login;
    u.password = password;
}

void SimUnits::setClockOffset(int unit, long long seconds) {
    SIM_WITH_UNIT(unit);
    u.fixedClock.reset();
    u.offset = seconds;
}

void SimUnits::setClock(int unit, long long seconds) {
    SIM_WITH_UNIT(unit);
    u.fixedClock = seconds;
}

void SimUnits::setBehaviour(int unit, const std::string& command, const Behaviour& behaviour) {
    SIM_WITH_UNIT(unit);
    u.behaviours[command] = behaviour;
}

void SimUnits::setSilent(int unit) {
    setSilentAfter(unit, 0);
}

void SimUnits::setSilentAfter(int unit, int answered) {
    SIM_WITH_UNIT(unit);
    u.silentAfter = u.answered + answered;
}

void SimUnits::setRefusing(int unit) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    Unit& u = impl_->units.at(static_cast<size_t>(unit));
    if (u.listenFd < 0)
        return;
    u.refuse = true;
    impl_->poke();
    // The server thread closes the sockets; wait (bounded) until it has.
    impl_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return u.listenFd < 0 || impl_->stop; });
}

void SimUnits::setRequireSession(int unit, bool require) {
    SIM_WITH_UNIT(unit);
    u.requireSession = require;
}

std::vector<Request> SimUnits::requests(int unit) const {
    SIM_WITH_UNIT(unit);
    return u.requests;
}

std::vector<std::string> SimUnits::commands(int unit) const {
    SIM_WITH_UNIT(unit);
    std::vector<std::string> out;
    for (const Request& r : u.requests)
        out.push_back(r.command);
    return out;
}

long long SimUnits::clock(int unit) const {
    SIM_WITH_UNIT(unit);
    return impl_->clockOf(u);
}

std::optional<long long> SimUnits::lastSetTime(int unit) const {
    SIM_WITH_UNIT(unit);
    return u.lastSetTime;
}

int SimUnits::rtcWrites(int unit) const {
    SIM_WITH_UNIT(unit);
    return u.rtcWrites;
}

void SimUnits::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (Unit& u : impl_->units)
        u.requests.clear();
}

} // namespace sim
