/*
 * Runs a set of simulated units, each an HTTP server on its own loopback address, and serves them
 * all from one background thread. Bytes received gather in a connection, process() cuts whole
 * requests out of them, answer() carries out the command and writes the reply, and flush() sends
 * it once it is due and not held back. The tests' calls and the thread share the units and
 * connections under one mutex, and calls that need the thread at once wake it through a socket.
 * While the thread runs, it alone closes listeners and connections. A unit's clock is computed
 * from a true time that tests can replace or shift, so days pass without waiting.
 */
#include "tests/unit/support/sim_unit.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/epoll.h>
#endif

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// The limit for the bytes gathered on one connection; receive() closes the connection when they
// exceed it.
constexpr size_t kMaxRequestBytes = 4u << 20;

constexpr long long kMicroseconds = 1000000;
// Times further from 1970 than this (about 126,000 years) are refused, so
// that a clock in microseconds never overflows.
constexpr long long kMaxSeconds = 4000000000000LL;
// The largest drift, in µs a day: the drift over a part of a day is then
// computed exactly in 64 bits.
constexpr long long kMaxDriftUsPerDay = 100 * kMicroseconds;

// The wall clock, used for the units' time. Delays are measured with the steady `Clock` instead,
// so a correction of the computer's time does not delay or hurry an answer.
long long systemMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The quotient rounded down (b > 0).
long long floorDiv(long long a, long long b) {
    // A negative remainder means that the division rounded up towards zero: -1 / 1000000 gives 0
    // with remainder -1, so the result is -1. An exact -2000000 has remainder 0 and stays -2.
    const long long q = a / b;
    return a % b < 0 ? q - 1 : q;
}

// A unit's clock: it showed `baseUs` at the true time `baseTrueUs` and runs on
// from there with the true time, gaining `driftUsPerDay` a day, or stands
// still. Every reading is computed from the true time, so drift over a
// simulated day is the same as over a real one.
struct UnitClock {
    long long baseTrueUs = 0;
    // While the clock stands still this is its reading, and baseTrueUs and the drift have no
    // effect.
    long long baseUs = 0;
    long long driftUsPerDay = 0;
    bool running = true;

    long long at(long long trueUs) const {
        if (!running)
            return baseUs;
        // Negative when the time asked for lies before the base; the clock's present course is
        // then extended backwards.
        const long long elapsed = trueUs - baseTrueUs;
        // elapsed * drift / day rounded down, without overflow: whole days,
        // then the rest of a day (|rest * drift| < 8.64e10 * 1e8).
        const long long days = elapsed / kDayUs, rest = elapsed % kDayUs;
        // With a drift of 300000 µs and 1.5 days elapsed, the whole day adds 300000 and the half
        // day 4.32e10 * 300000 / 8.64e10 = 150000, so the clock has gained 450000 µs.
        return baseUs + elapsed + days * driftUsPerDay + floorDiv(rest * driftUsPerDay, kDayUs);
    }
    // Shows `unitUs` at `trueUs` and runs from there.
    void start(long long trueUs, long long unitUs) {
        // The drift is left as it is, so a clock that is set anew goes on gaining or losing at its
        // old rate.
        baseTrueUs = trueUs;
        baseUs = unitUs;
        running = true;
    }
};

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char for
    // bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- sockets, the same on Windows and POSIX

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
constexpr int kSendFlags = 0;

// Winsock is started once for the process and stopped at its end.
struct Winsock {
    Winsock() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("WSAStartup failed");
    }
    ~Winsock() { WSACleanup(); }
};

void startSockets() {
    // A function's static is initialised on the first call, once even with several threads. If the
    // constructor throws, the next call tries again.
    static const Winsock winsock;
}

void closeSocket(Socket s) {
    ::closesocket(s);
}

void setNonBlocking(Socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

bool wouldBlock() {
    const int e = WSAGetLastError();
    // An interrupted call is treated like one that would block: the caller goes back to the wait
    // and tries again later, and the connection stays open.
    return e == WSAEWOULDBLOCK || e == WSAEINTR;
}

int waitForSockets(std::vector<PollEntry>& entries, int timeoutMs) {
    const int n = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeoutMs);
    // An interrupted wait counts as one that ran out with nothing ready, so run() simply starts
    // another round. A negative result is left for real errors, which end the thread.
    return n < 0 && WSAGetLastError() == WSAEINTR ? 0 : n;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
using PollEntry = pollfd;
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL; // a closed peer gives an error, not SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

void startSockets() {
}

void closeSocket(Socket s) {
    ::close(s);
}

void setNonBlocking(Socket s) {
    // The flags already set on the socket are read first and kept.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK);
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

int waitForSockets(std::vector<PollEntry>& entries, int timeoutMs) {
    const int n = ::poll(entries.data(), static_cast<nfds_t>(entries.size()), timeoutMs);
    // As on Windows, an interruption is reported as a wait with nothing ready, not as an error.
    return n < 0 && errno == EINTR ? 0 : n;
}
#endif

// Bytes sent or received, 0 for an orderly close by the peer (recv), < 0 on error.
long long sendSome(Socket s, const char* data, size_t size) {
    // The size is cut to what an int holds; what is left over goes out on a later call, since
    // flush() goes on until its buffer is empty.
    const int part = static_cast<int>(std::min<size_t>(size, INT_MAX));
    return ::send(s, data, part, kSendFlags);
}

long long receiveSome(Socket s, char* buffer, size_t size) {
    const int part = static_cast<int>(std::min<size_t>(size, INT_MAX));
    return ::recv(s, buffer, part, 0);
}

// A loopback UDP socket connected to itself: what is sent to it wakes the
// server thread. Being connected, it takes datagrams from itself only.
Socket openWakeSocket() {
    const Socket s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == kNoSocket)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one. getsockname then writes it into `addr`, which is
    // what connect needs to point the socket at itself.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Nothing else owns the socket yet, so it has to be closed before the exception leaves.
        closeSocket(s);
        throw std::runtime_error("cannot open the wake socket");
    }
    // run() reads the wake socket until nothing is left. A blocking socket would hold the thread
    // in the last of those reads.
    setNonBlocking(s);
    return s;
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
    // This is a text search, not a parser: `key` has to contain the name, the colon and the
    // opening quote exactly as the sender writes them, spaces included.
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
            // An escaped quote or backslash arrives here and is added as itself, so \" does not
            // end the string.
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
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    const long long v = std::strtoll(start, &end, 10);
    // No digits at the start, or a number beyond 64 bits, gives nullopt. Text after the digits is
    // allowed, such as the closing brace of the request.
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
        // A status set by a test that is not listed here still gets a phrase, so the status line
        // keeps its three parts.
        return "Status";
    }
}

} // namespace

// The unit refuses in the body while the status stays 200, so a client that looks at the status
// alone takes the refusal for success. Unless `timeToo` is set, ntplist still tells the real
// clock.
void makeRefusingInWords(SimUnits& units, int unit, bool timeToo) {
    const std::string error = "{\"status\":\"error\",\"error\":\"access denied\"}";
    // A behaviour replaces the reply after answer() has carried out the command. Without this,
    // setSysTime would move the clock although the unit says that it refused.
    units.setKeepsClock(unit);
    // With the session check on, a client that stops at the refused login would get a session
    // error from ntplist instead of the time.
    units.setRequireSession(unit, false);
    for (const char* command : {"login", "setSysTime", "sys2hwclock"})
        units.setBehaviour(unit, command, {200, error, 0, false, false});
    if (timeToo)
        units.setBehaviour(unit, "ntplist", {200, error, 0, false, false});
}

std::string formDecode(const std::string& body) {
    std::string out;
    // Decoding does not lengthen the text, so one reservation is enough.
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < body.size() + 0 && hexValue(body[i + 1]) >= 0 &&
                   hexValue(body[i + 2]) >= 0) {
            // "%C6" gives 12 * 16 + 6 = 198, one byte. The bytes are not interpreted as characters
            // of any encoding.
            out.push_back(static_cast<char>(hexValue(body[i + 1]) * 16 + hexValue(body[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Header names are compared without regard to case, as HTTP asks, and the first match wins. A
// missing header and an empty one both give an empty string; hasHeader tells them apart.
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

// The state of one unit, guarded by Impl::mutex once the server thread runs. The address and port
// are fixed by the constructor and may be read without the lock.
struct Unit {
    std::string address; // 127.0.0.x
    int port = 0;
    // Becomes kNoSocket once the unit refuses connections, which is also what setRefusing waits
    // for.
    Socket listener = kNoSocket;
    std::string login = kLogin;
    std::string password = kPassword;
    UnitClock clock;
    int stepAfter = 0; // ntplist answers until the clock steps by stepUs; 0: no step due
    long long stepUs = 0;
    // Keyed by command; the entry under the empty name applies to every command, and answer()
    // merges the two.
    std::map<std::string, Behaviour> behaviours;
    // The value of `answered` from which the unit falls silent; negative means that it does not.
    int silentAfter = -1;
    bool requireSession = true;
    bool keepsClock = false; // takes setSysTime without moving its clock
    int answered = 0;
    // Counts the good logins and goes into the cookie, so each login gets a different session
    // value.
    int sessions = 0;
    std::string session; // the cookie value of the last good login
    std::vector<Request> requests;
    std::optional<long long> lastSetTime;
    int rtcWrites = 0;
    bool refuse = false; // close the listener and every connection
    bool port80 = false;
    ReplyStyle style = ReplyStyle::KeepAlive;
};

struct Connection {
    Socket socket = kNoSocket;
    int unit = 0;
    std::string in;
    // The answer being sent. While it is not empty process() takes no further request, so answers
    // leave in the order of the requests.
    std::string out;
    Clock::time_point sendAt;
    // Set once a request got no answer. Later bytes are read and dropped, and the connection stays
    // open without a reply.
    bool silent = false;
    bool held = false; // the answer waits for release()
    bool continueSent = false;
    bool writeWatched = false;   // waiting for room to send
    bool closeAfterSend = false; // the answer ends the connection
};

struct SimUnits::Impl {
    // Guards the members below except the wake socket, the time source and the shift. It is not
    // recursive, so a method that holds it must not call one that takes it.
    mutable std::mutex mutex;
    // Signalled after each request and after refusals are applied; waitForRequests and setRefusing
    // wait on it.
    std::condition_variable changed;
    std::vector<Unit> units;
    // A std::map keeps references to its entries valid while others come and go, so a Connection&
    // holds until that very connection is closed.
    std::map<Socket, Connection> connections;
    // Each socket in here must also be in `connections`, because run() looks it up with at().
    // closeConnection therefore removes it from both.
    std::set<Socket> pending; // sockets with an answer to send
    bool keepRequests = true;
    bool stop = false;
    bool refusals = false; // a unit was asked to refuse connections
    size_t accepted = 0;   // connections accepted since the start
    Socket wake = kNoSocket;
#ifdef __linux__
    // Every listener and every connection in one epoll set, itself one entry
    // of the wait: a wait then costs the same with a few units or with
    // thousands, and with thousands of idle kept-alive connections.
    int listeners = -1;
#endif
    std::thread thread;

    // The units' true time: the source (or the system clock, read at
    // `systemUs`) plus the shift.
    mutable std::mutex timeMutex;
    // Guarded by timeMutex, not by `mutex`, since nowUs() needs no other state. Where both are
    // held, `mutex` is taken first.
    std::function<long long()> timeSource;
    std::atomic<long long> timeShift{0};

    // The source is called with timeMutex held, so it must not ask these same units for their
    // time: that would lock the mutex twice.
    long long trueTime(long long systemUs) const {
        std::lock_guard<std::mutex> lock(timeMutex);
        return (timeSource ? timeSource() : systemUs) + timeShift.load();
    }
    long long trueNow() const {
        return trueTime(systemMicroseconds());
    }

    void poke() {
        const char c = 0;
        sendSome(wake, &c, 1); // a full buffer means the thread is woken already
    }

    void run();
    // Serves a connection the wait found ready (`what`: poll's events).
    void serve(Socket s, short what);
    // Watches the connection for room to send as well, or no longer.
    void watchWrite(Connection& c, bool watch);
    void closeConnection(Socket s);
    bool flush(Connection& c);
    void applyRefusals();
    void accept(int unit);
    // Reads what has arrived; false when the connection is to be closed.
    bool receive(Connection& c);
    // Takes complete requests out of c.in and queues their answers.
    void process(Connection& c);
    std::string answer(Unit& u, const Request& r, Behaviour& how);
};

// A reference to the connection is dead after this. That is why flush() and receive() return false
// and leave the closing to their caller.
void SimUnits::Impl::closeConnection(Socket s) {
    closeSocket(s);
    connections.erase(s);
    pending.erase(s);
}

// Sends what is due; false when the connection is to be closed.
bool SimUnits::Impl::flush(Connection& c) {
    while (!c.out.empty()) {
        const long long n = sendSome(c.socket, c.out.data(), c.out.size());
        if (n > 0) {
            // A send may take part of the data, so what went out is removed and the loop offers
            // the rest.
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && wouldBlock()) {
            watchWrite(c, true); // the next wait also waits for room to send
            return true;
        }
        return false;
    }
    watchWrite(c, false);
    pending.erase(c.socket);
    if (c.closeAfterSend)
        return false;
    // process() stopped while this answer was in `out`, so a request that arrived in the meantime
    // is still in `in`, and no further event would announce it. Its answer has to be put into
    // `pending` again, because the socket was removed above.
    process(c); // a request that waited behind this answer
    if (!c.out.empty())
        pending.insert(c.socket);
    return true;
}

#ifdef __linux__
// Tags of the epoll set's entries: a listener holds its unit's index, a
// connection its socket with this bit.
constexpr std::uint64_t kConnectionTag = 1ull << 63;
#endif

void SimUnits::Impl::watchWrite(Connection& c, bool watch) {
    // Saves a system call when nothing changes. Without epoll the flag is all there is to set:
    // run() reads it when it builds the next wait.
    if (c.writeWatched == watch)
        return;
    c.writeWatched = watch;
#ifdef __linux__
    // EPOLL_CTL_MOD replaces the whole entry, so reading and the tag have to be given again along
    // with the change.
    epoll_event event{};
    event.events = watch ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.u64 = kConnectionTag | static_cast<std::uint64_t>(c.socket);
    epoll_ctl(listeners, EPOLL_CTL_MOD, c.socket, &event);
#endif
}

void SimUnits::Impl::serve(Socket s, short what) {
    const auto it = connections.find(s);
    if (it == connections.end())
        return;
    Connection& c = it->second;
    bool keep = (what & POLLNVAL) == 0;
    // A hang-up or an error is read as well: the receive call then reports the end or the failure,
    // and data that came before it is still taken.
    if (keep && (what & (POLLIN | POLLHUP | POLLERR)))
        keep = receive(c);
    if (keep && !c.out.empty())
        pending.insert(s);
    // Room to send is not enough: an answer that is held or not yet due stays in the buffer.
    if (keep && (what & POLLOUT) && !c.held && c.sendAt <= Clock::now())
        keep = flush(c);
    if (!keep)
        closeConnection(s);
}

// Each round builds the list to wait for under the lock, waits without it, then takes the lock
// again to serve what is ready and to send what is due. Holding the lock during the wait would
// block the tests' calls for as long as nothing arrives.
void SimUnits::Impl::run() {
    // What each entry of the wait stands for: the wake socket, a unit's
    // listener, or a connection.
    enum class Kind { wake, listener, connection };
    struct Watched {
        Kind kind;
        int unit;
    };
    std::vector<PollEntry> entries;
    std::vector<Watched> watched;
    const auto add = [&](Socket s, short events, Kind kind, int unit) {
        PollEntry e{};
        e.fd = s;
        e.events = events;
        entries.push_back(e);
        watched.push_back({kind, unit});
    };
    for (;;) {
        // The longest wait in ms. An answer that is due sooner shortens it below.
        int timeoutMs = 200;
        entries.clear();
        watched.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stop)
                return;
            applyRefusals();
            const auto now = Clock::now();
            // A held answer does not shorten the wait, since release() wakes the thread. The
            // milliseconds are rounded down and get 1 added: 0.4 ms left becomes 1, where 0 would
            // make the loop spin until the time has come. An answer waiting for room to send must
            // not set the wait to 0 either, because its socket reports when there is room.
            for (Socket s : pending) {
                const Connection& c = connections.at(s);
                if (c.held)
                    continue;
                if (c.sendAt > now)
                    timeoutMs = std::min<int>(
                        timeoutMs,
                        static_cast<int>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(c.sendAt - now).count()) +
                            1);
                else if (!c.writeWatched)
                    timeoutMs = 0;
            }
            add(wake, POLLIN, Kind::wake, -1);
#ifdef __linux__
            add(listeners, POLLIN, Kind::listener, -1);
#else
            for (size_t i = 0; i < units.size(); ++i)
                if (units[i].listener != kNoSocket)
                    add(units[i].listener, POLLIN, Kind::listener, static_cast<int>(i));
            for (const auto& [s, c] : connections)
                add(s, static_cast<short>(c.writeWatched ? POLLIN | POLLOUT : POLLIN), Kind::connection,
                    c.unit);
#endif
        }
        const int n = waitForSockets(entries, timeoutMs);
        if (n < 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        // The destructor may have set `stop` while the lock was free during the wait.
        if (stop)
            return;
        for (size_t k = 0; k < entries.size(); ++k) {
            const short what = entries[k].revents;
            if (what == 0)
                continue;
            if (watched[k].kind == Kind::wake) {
                char buf[64];
                // All the wake-ups are taken at once. One left unread would end the next wait at
                // once without need.
                while (receiveSome(wake, buf, sizeof buf) > 0) {
                }
            } else if (watched[k].kind == Kind::listener) {
#ifdef __linux__
                epoll_event ready[256];
                // The outer wait has already found something ready, hence the timeout of 0.
                // Entries beyond 256 stay ready and are reported in the next round.
                const int count = epoll_wait(listeners, ready, 256, 0);
                for (int i = 0; i < count; ++i) {
                    const std::uint64_t tag = ready[i].data.u64;
                    if ((tag & kConnectionTag) == 0) {
                        accept(static_cast<int>(tag));
                        continue;
                    }
                    const std::uint32_t events = ready[i].events;
                    // epoll's flags are translated into poll's, so serve() works the same on both
                    // paths.
                    serve(static_cast<Socket>(tag & ~kConnectionTag),
                          static_cast<short>(
                              (events & EPOLLIN ? POLLIN : 0) | (events & EPOLLOUT ? POLLOUT : 0) |
                              (events & EPOLLHUP ? POLLHUP : 0) | (events & EPOLLERR ? POLLERR : 0)));
                }
#else
                accept(watched[k].unit);
#endif
            } else {
                serve(entries[k].fd, what);
            }
        }
        const auto now = Clock::now();
        // The sockets are collected first, because flush() and closeConnection() change `pending`
        // and would break a loop over it.
        std::vector<Socket> due;
        for (Socket s : pending)
            if (!connections.at(s).held && connections.at(s).sendAt <= now && !connections.at(s).writeWatched)
                due.push_back(s);
        for (Socket s : due) {
            const auto it = connections.find(s);
            if (it != connections.end() && !flush(it->second))
                closeConnection(s);
        }
    }
}

void SimUnits::Impl::applyRefusals() {
    // The flag spares a walk over all the units in each round when no refusal was asked for.
    if (!refusals)
        return;
    refusals = false;
    bool any = false;
    for (Unit& u : units) {
        // A unit that already refuses has no listener, so it is passed over and its socket is not
        // closed a second time.
        if (!u.refuse || u.listener == kNoSocket)
            continue;
        closeSocket(u.listener);
        u.listener = kNoSocket;
        any = true;
    }
    if (!any)
        return;
    // Open connections go too, so that a kept-alive connection cannot reach the unit.
    std::vector<Socket> gone;
    // Collected before closing, since closeConnection() erases from the map that is walked here.
    for (const auto& [s, c] : connections)
        if (units[static_cast<size_t>(c.unit)].refuse)
            gone.push_back(s);
    for (Socket s : gone)
        closeConnection(s);
    // setRefusing is waiting for the listener to be gone.
    changed.notify_all();
}

void SimUnits::Impl::accept(int unit) {
    const Socket listener = units[static_cast<size_t>(unit)].listener;
    if (listener == kNoSocket)
        return;
    // Takes every connection waiting at the listener and ends when accept fails, which needs the
    // listener to be non-blocking.
    for (;;) {
        const Socket s = ::accept(listener, nullptr, nullptr);
        if (s == kNoSocket)
            return;
        setNonBlocking(s);
        ++accepted;
        // The system may give out a number used before. The old entry went when that socket was
        // closed, so this one starts with empty buffers.
        Connection& c = connections[s];
        c.socket = s;
        c.unit = unit;
#ifdef __linux__
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kConnectionTag | static_cast<std::uint64_t>(s);
        epoll_ctl(listeners, EPOLL_CTL_ADD, s, &event);
#endif
    }
}

bool SimUnits::Impl::receive(Connection& c) {
    char buf[16384];
    for (;;) {
        const long long n = receiveSome(c.socket, buf, sizeof buf);
        // 0 bytes mean that the peer has closed its side; a request that is not complete by then
        // is dropped.
        if (n == 0)
            return false;
        if (n < 0)
            return wouldBlock();
        // The data still has to be read, or the wait would report the socket as readable over and
        // over.
        if (c.silent)
            continue;
        c.in.append(buf, static_cast<size_t>(n));
        if (c.in.size() > kMaxRequestBytes)
            return false;
        // Called after every part received, so process() has to cope with a request that is not
        // complete yet.
        process(c);
    }
}

void SimUnits::Impl::process(Connection& c) {
    // Handles at most one request per answer: once `out` is filled the loop ends, and flush()
    // calls again when it has been sent.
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
        // A first line without two spaces leaves the method and target empty, and answer() then
        // gives 404.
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
            // A value of blanks only becomes empty: nothing is found, and erasing up to npos
            // removes everything.
            value.erase(0, value.find_first_not_of(' '));
            r.headers.emplace_back(line.substr(0, colon), value);
        }
        size_t length = 0;
        if (r.hasHeader("Content-Length")) {
            r.declaredLength = std::strtoll(r.header("Content-Length").c_str(), nullptr, 10);
            // Without a Content-Length, or with a negative one, the request is taken to have no
            // body. The number as sent stays in declaredLength for the tests.
            length = static_cast<size_t>(std::max(0LL, r.declaredLength));
        }
        // The 4 is the blank line that ends the headers. Nothing has been removed from `in` so
        // far, so the request is simply read from its start again when more arrives.
        if (c.in.size() < headEnd + 4 + length) {
            // The client waits for this before sending the body. It goes out directly, because
            // anything in `out` would stop the loop, and once per request, although this place is
            // reached with each part that arrives.
            if (!c.continueSent && lower(r.header("Expect")) == "100-continue") {
                c.continueSent = true;
                const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
                sendSome(c.socket, cont.data(), cont.size());
            }
            return;
        }
        c.continueSent = false;
        r.raw = c.in.substr(0, headEnd + 4 + length);
        r.body = c.in.substr(headEnd + 4, length);
        c.in.erase(0, headEnd + 4 + length);
        r.text = formDecode(r.body);
        // One zero byte at the end of the text is dropped, so a request sent with its terminator
        // compares equal to the plain text; `raw` and `body` keep it.
        if (!r.text.empty() && r.text.back() == '\0')
            r.text.pop_back();
        r.command = jsonString(r.text, "\"cmd\":\"").value_or("");
        r.receivedUs = systemMicroseconds();
        // Computed from the same reading as receivedUs, so without a source the two differ by
        // exactly the shift.
        r.trueUs = trueTime(r.receivedUs);

        Unit& u = units[static_cast<size_t>(c.unit)];
        // Taken before answer() runs, so for a setSysTime it holds what the clock showed before
        // the set.
        r.unitClockUs = u.clock.at(r.trueUs);
        Behaviour how;
        c.out = answer(u, r, how);
        c.closeAfterSend = u.style == ReplyStyle::ConnectionClose || u.style == ReplyStyle::Http10;
        if (keepRequests)
            u.requests.push_back(std::move(r));
        changed.notify_all();
        // The request has been recorded above and waiters were told, so a test can see that a
        // silent unit was asked.
        if (how.silent) {
            c.silent = true;
            c.out.clear();
            c.in.clear();
            return;
        }
        // The reply was already written above. However long it is held or delayed, it tells the
        // clock as it was when the request arrived.
        c.held = how.held;
        c.sendAt = Clock::now() + std::chrono::milliseconds(how.delayMs);
    }
}

std::string SimUnits::Impl::answer(Unit& u, const Request& r, Behaviour& how) {
    // The general behaviour is the start and the command's own is laid over it. An own delay of 0
    // does not cancel a general one, and `silent` or `held` set by either stays set.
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
        how.held = how.held || b.held;
    }
    // If 3 requests were answered when setSilentAfter(unit, 2) was called, the limit is 5: two
    // more get an answer and the next does not.
    if (u.silentAfter >= 0 && u.answered >= u.silentAfter)
        how.silent = true;
    // Returns before the command is carried out, so a silent unit opens no session and does not
    // move its clock.
    if (how.silent)
        return {};
    ++u.answered;

    int status = 200;
    std::string body = "{\"status\":\"ok\"}";
    std::string setCookie;
    const std::string cookie = r.header("Cookie");
    // Before the first good login the session is empty, and "session=" alone would match any
    // session cookie; hence the first condition.
    const bool inSession = !u.session.empty() && cookie.find("session=" + u.session) != std::string::npos;
    if (r.method != "POST" || r.target != "/api.php") {
        status = 404;
        body = "{\"status\":\"error\",\"error\":\"not found\"}";
    } else if (r.command == "login") {
        if (jsonString(r.text, "\"login\": \"") == u.login &&
            jsonString(r.text, "\"password\":\"") == u.password) {
            // The first good login at port 40001 gives "s40001x1". A later login replaces the
            // value, which ends the earlier session, while a failed one leaves it in force.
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
        // Checked before the multiplication below: 4e12 s are 4e18 µs, which still fits into 64
        // bits.
        if (t && *t >= -kMaxSeconds && *t <= kMaxSeconds) {
            u.lastSetTime = *t;
            // The clock shows the second sent, exactly, at the request's arrival.
            if (!u.keepsClock && u.clock.running)
                u.clock.start(r.trueUs, *t * kMicroseconds);
            else if (!u.keepsClock)
                u.clock.baseUs = *t * kMicroseconds;
        } else {
            status = 400;
            body = "{\"status\":\"error\",\"error\":\"time\"}";
        }
    } else if (r.command == "sys2hwclock") {
        ++u.rtcWrites;
    } else if (r.command == "ntplist") {
        // Uses the clock as read at arrival, the same value the test finds in the recorded
        // request.
        body = "{\"systime\":" + std::to_string(floorDiv(r.unitClockUs, kMicroseconds)) +
               ",\"ntp\":[\"pool.example\"]}";
        // The step comes after the reply was written. With stepAfter at 2, this answer and the
        // next tell the old course, and the second one moves the clock for those that follow.
        if (u.stepAfter > 0 && --u.stepAfter == 0)
            u.clock.baseUs += u.stepUs;
    } else {
        status = 400;
        body = "{\"status\":\"error\",\"error\":\"command\"}";
    }
    // Status and body are replaced last, so the command has had its effect by now, and a cookie
    // from a good login is still sent.
    if (how.status)
        status = *how.status;
    if (how.body)
        body = *how.body;
    const bool http10 = u.style == ReplyStyle::Http10;
    std::string out =
        (http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    // An HTTP/1.0 reply gets neither a chunked coding nor a length; its body ends when the
    // connection closes, which closeAfterSend sees to.
    if (u.style == ReplyStyle::Chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (!http10)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (u.style == ReplyStyle::ConnectionClose)
        out += "Connection: close\r\n";
    if (!setCookie.empty())
        out += "Set-Cookie: " + setCookie + "\r\n";
    out += "\r\n";
    if (u.style != ReplyStyle::Chunked)
        return out + body;
    // Chunks of at most 7 bytes, then the last, empty one.
    static const char kHex[] = "0123456789abcdef";
    // The usual body {"status":"ok"} has 15 bytes and goes out as chunks of 7, 7 and 1. No chunk
    // is longer than 7, so one hex digit gives its size.
    for (size_t at = 0; at < body.size(); at += 7) {
        const std::string part = body.substr(at, 7);
        out += std::string(1, kHex[part.size()]) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

namespace {

// A listening socket on `address` (host order) and `port` (0: any); kNoSocket
// when the address cannot be bound.
Socket listenOn(std::uint32_t address, int port) {
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Running out of sockets is an exception, while an address that cannot be bound gives
    // kNoSocket, because the constructor tries others on port 80.
    if (s == kNoSocket)
        throw std::runtime_error("socket failed (too many units for the open-file limit?)");
#ifndef _WIN32
    // On Windows this option would let another socket take the port.
    const int one = 1;
    // On POSIX systems this allows binding a port that still has old connections in TIME_WAIT from
    // an earlier run.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(address);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0) {
        closeSocket(s);
        return kNoSocket;
    }
    setNonBlocking(s);
    return s;
}

std::string dotted(std::uint32_t address) {
    // The shift binds tighter than the &, so each part is moved down first and then cut to one
    // byte: 0x7F000102 gives 127.0.1.2.
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace

SimUnits::SimUnits(int count, bool keepRequests, int onPort80) : impl_(std::make_unique<Impl>()) {
    // Has to come before the first socket is opened, since Winsock refuses calls until it is
    // started.
    startSockets();
    impl_->keepRequests = keepRequests;
    impl_->wake = openWakeSocket();
#ifdef __linux__
    impl_->listeners = epoll_create1(EPOLL_CLOEXEC);
    if (impl_->listeners < 0)
        throw std::runtime_error("epoll_create1 failed");
#endif
    // The vector gets its full size here and is not resized later, so references to units stay
    // valid and size() needs no lock.
    impl_->units.resize(static_cast<size_t>(std::max(0, count)));
    std::random_device random;
    for (int i = 0; i < count; ++i) {
        Unit& u = impl_->units[static_cast<size_t>(i)];
        std::uint32_t address = 0;
        if (i < onPort80) {
            // Port 80 of an address in 127.80.0.0/16 that no other test
            // process holds: tried at random.
            for (int attempt = 0; attempt < 100 && u.listener == kNoSocket; ++attempt) {
                address = 0x7F500000u | (random() % 0xFFFDu + 1);
                u.listener = listenOn(address, 80);
            }
            u.port80 = true;
        } else {
            // 127.0.0.2 .. 127.0.0.251, then 127.0.1.2 .. and so on.
            const unsigned third = static_cast<unsigned>(i / 250),
                           fourth = static_cast<unsigned>(2 + i % 250);
            address = 0x7F000000u | third << 8 | fourth;
            u.listener = listenOn(address, 0);
        }
        u.address = dotted(address);
        if (u.listener == kNoSocket)
            throw std::runtime_error("cannot listen on " + u.address + (u.port80 ? " port 80" : ""));
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        // With port 0 the system chose the port, so it has to be asked for before ip() can tell
        // it.
        getsockname(u.listener, reinterpret_cast<sockaddr*>(&addr), &len);
        u.port = ntohs(addr.sin_port);
#ifdef __linux__
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<std::uint32_t>(i);
        if (epoll_ctl(impl_->listeners, EPOLL_CTL_ADD, u.listener, &event) != 0)
            throw std::runtime_error("epoll_ctl failed");
#endif
    }
    // Started last, when the units, the wake socket and the listeners are in place, because the
    // thread uses them at once.
    impl_->thread = std::thread([this] { impl_->run(); });
}

// The order matters: `stop` is set under the lock, the wake-up ends the wait early, and the
// sockets are closed after the join, when the thread can no longer use them. From the join on no
// lock is needed.
SimUnits::~SimUnits() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stop = true;
    }
    impl_->changed.notify_all();
    impl_->poke();
    impl_->thread.join();
    for (const auto& [s, c] : impl_->connections)
        closeSocket(s);
    for (Unit& u : impl_->units)
        if (u.listener != kNoSocket)
            closeSocket(u.listener);
    closeSocket(impl_->wake);
#ifdef __linux__
    ::close(impl_->listeners);
#endif
}

int SimUnits::size() const {
    return static_cast<int>(impl_->units.size());
}

std::string SimUnits::ip(int unit) const {
    const Unit& u = impl_->units.at(static_cast<size_t>(unit));
    // Port 80 is left out, so the address has the form of a unit without a port.
    return u.port80 ? u.address : u.address + ":" + std::to_string(u.port);
}

std::vector<std::string> SimUnits::ips() const {
    std::vector<std::string> out;
    for (int i = 0; i < size(); ++i)
        out.push_back(ip(i));
    return out;
}

NodeParams SimUnits::node(int unit) const {
    // The lock is needed for the login and password, which setCredentials may change.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Unit& u = impl_->units.at(static_cast<size_t>(unit));
    NodeParams n;
    n.ip = u.port80 ? u.address : u.address + ":" + std::to_string(u.port);
    n.name = "Unit " + std::to_string(unit + 1);
    n.login = u.login;
    n.password = u.password;
    return n;
}

GroupParams SimUnits::group(const std::string& name, int first, int count) const {
    GroupParams g;
    g.name = name;
    // A negative count means up to the last unit. With 40 units, first 38 and count 5 give units
    // 38 and 39. The lock is left to node(), which takes it for each unit.
    const int last = count < 0 ? size() : std::min(size(), first + count);
    for (int i = first; i < last; ++i)
        g.nodes.push_back(node(i));
    return g;
}

// Declares `lock` and `u` in the method that uses it and holds the mutex until that method ends,
// so such a method must not call another that locks. An index out of range, negative ones
// included, throws std::out_of_range.
#define SIM_WITH_UNIT(unit)                                                                                  \
    std::lock_guard<std::mutex> lock(impl_->mutex);                                                          \
    Unit& u = impl_->units.at(static_cast<size_t>(unit))

void SimUnits::setCredentials(int unit, const std::string& login, const std::string& password) {
    SIM_WITH_UNIT(unit);
    u.login = login;
    u.password = password;
}

void SimUnits::setClockOffset(int unit, long long seconds) {
    setClockOffsetUs(unit, seconds * kMicroseconds);
}

void SimUnits::setClockOffsetUs(int unit, long long microseconds) {
    SIM_WITH_UNIT(unit);
    const long long now = impl_->trueNow();
    // start() also sets a stopped clock going again.
    u.clock.start(now, now + microseconds);
}

std::vector<long long> SimUnits::spreadClockOffsetsUs(long long fromUs, long long toUs, std::uint64_t seed) {
    if (toUs < fromUs)
        throw std::invalid_argument("spreadClockOffsetsUs: an empty range");
    // The engine is the same everywhere; the distributions of the standard
    // library are not, so the range is taken by hand.
    std::mt19937_64 random(seed);
    // Subtracted as unsigned numbers, because the distance between two long long values can exceed
    // what a long long holds.
    const std::uint64_t span = static_cast<std::uint64_t>(toUs) - static_cast<std::uint64_t>(fromUs);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const long long now = impl_->trueNow();
    std::vector<long long> offsets;
    offsets.reserve(impl_->units.size());
    for (Unit& u : impl_->units) {
        // For the full 64-bit range span + 1 would be 0 and the remainder a division by zero, so
        // the draw is used as it is. For -2000000 to 2000000 the remainder is taken by 4000001; a
        // draw of 21093 then gives the offset -1978907.
        const std::uint64_t draw = span == UINT64_MAX ? random() : random() % (span + 1);
        const long long offset = static_cast<long long>(static_cast<std::uint64_t>(fromUs) + draw);
        u.clock.start(now, now + offset);
        offsets.push_back(offset);
    }
    return offsets;
}

// Stops the clock at the given second. setSysTime changes what it shows without starting it; an
// offset, a spread or a restart makes it run again.
void SimUnits::setClock(int unit, long long seconds) {
    SIM_WITH_UNIT(unit);
    u.clock.baseUs = seconds * kMicroseconds;
    u.clock.running = false;
}

void SimUnits::restartClockAt(int unit, long long seconds) {
    SIM_WITH_UNIT(unit);
    u.clock.start(impl_->trueNow(), seconds * kMicroseconds);
}

void SimUnits::setDrift(int unit, double secondsPerDay) {
    const double microseconds = secondsPerDay * kMicroseconds;
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(std::fabs(microseconds) <= static_cast<double>(kMaxDriftUsPerDay)))
        throw std::invalid_argument("setDrift: more than 100 s a day");
    SIM_WITH_UNIT(unit);
    // The clock goes on from what it shows now, at the new rate.
    const long long now = impl_->trueNow();
    // Read before the base and the rate change. Putting in the new drift first would apply it to
    // the time already passed and make the clock jump.
    const long long shows = u.clock.at(now);
    u.clock.baseTrueUs = now;
    u.clock.baseUs = shows;
    u.clock.driftUsPerDay = std::llround(microseconds);
}

void SimUnits::setClockStep(int unit, long long stepUs, int readings) {
    SIM_WITH_UNIT(unit);
    u.stepUs = stepUs;
    u.stepAfter = std::max(0, readings);
    // With no readings to wait for, the step is made here, since answer() steps only when its
    // count goes from 1 to 0.
    if (u.stepAfter == 0)
        u.clock.baseUs += stepUs;
}

void SimUnits::setTimeSource(std::function<long long()> source) {
    // Takes the time mutex alone, so the source can be changed without waiting for the server
    // thread's work. An empty function brings back the system clock.
    std::lock_guard<std::mutex> lock(impl_->timeMutex);
    impl_->timeSource = std::move(source);
}

void SimUnits::advanceTime(long long microseconds) {
    // Shifts add up over the calls. The shift is atomic, so no lock is needed.
    impl_->timeShift += microseconds;
}

long long SimUnits::nowUs() const {
    return impl_->trueNow();
}

void SimUnits::setBehaviour(int unit, const std::string& command, const Behaviour& behaviour) {
    SIM_WITH_UNIT(unit);
    // Replaces an earlier behaviour for the same command as a whole, fields left at their defaults
    // included.
    u.behaviours[command] = behaviour;
}

void SimUnits::setSilent(int unit) {
    setSilentAfter(unit, 0);
}

void SimUnits::setSilentAfter(int unit, int answered) {
    SIM_WITH_UNIT(unit);
    // Counted from now, not from the start, by adding the answers already given.
    u.silentAfter = u.answered + answered;
}

void SimUnits::setRefusing(int unit) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    Unit& u = impl_->units.at(static_cast<size_t>(unit));
    // Already refusing, so there is nothing to close and nothing to wait for.
    if (u.listener == kNoSocket)
        return;
    u.refuse = true;
    impl_->refusals = true;
    // Wakes the thread so that it applies the refusal at once. The wait below gives up the mutex
    // meanwhile, which the thread needs in order to close the sockets.
    impl_->poke();
    // The server thread closes the sockets; wait (bounded) until it has.
    impl_->changed.wait_for(lock, std::chrono::seconds(5),
                            [&] { return u.listener == kNoSocket || impl_->stop; });
}

void SimUnits::setRequireSession(int unit, bool require) {
    SIM_WITH_UNIT(unit);
    u.requireSession = require;
}

void SimUnits::setKeepsClock(int unit) {
    SIM_WITH_UNIT(unit);
    u.keepsClock = true;
}

void SimUnits::setReplyStyle(int unit, ReplyStyle style) {
    SIM_WITH_UNIT(unit);
    u.style = style;
}

void SimUnits::release(int unit) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto now = Clock::now();
    for (auto& [s, c] : impl_->connections) {
        // Frees the answers that are held at this moment. If the behaviour still holds, later
        // requests are held again and need another call.
        if (c.unit != unit || !c.held)
            continue;
        c.held = false;
        // Not sooner than its delay, if it has one.
        c.sendAt = std::max(c.sendAt, now);
    }
    impl_->poke();
}

bool SimUnits::waitForRequests(int unit, size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    const Unit& u = impl_->units.at(static_cast<size_t>(unit));
    // Counts the requests recorded since the start or the last clearRequests(). If the units do
    // not keep requests the count stays 0, and waiting for one or more runs into the timeout.
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return u.requests.size() >= count; });
}

std::vector<Request> SimUnits::requests(int unit) const {
    SIM_WITH_UNIT(unit);
    // A copy made under the lock, so the caller can walk it while new requests arrive.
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
    return floorDiv(u.clock.at(impl_->trueNow()), kMicroseconds);
}

long long SimUnits::clockUs(int unit, long long atUs) const {
    SIM_WITH_UNIT(unit);
    // Uses the clock's present course for any time given. For a moment before the last set it
    // extends that course backwards and does not tell what the clock showed then.
    return u.clock.at(atUs);
}

long long SimUnits::clockOffsetUs(int unit, long long atUs) const {
    // clockUs takes the lock, so this method must not take it as well.
    return clockUs(unit, atUs) - atUs;
}

std::optional<long long> SimUnits::lastSetTime(int unit) const {
    SIM_WITH_UNIT(unit);
    // Empty until a setSysTime with a valid time was carried out; a refused one leaves the earlier
    // value.
    return u.lastSetTime;
}

int SimUnits::rtcWrites(int unit) const {
    SIM_WITH_UNIT(unit);
    return u.rtcWrites;
}

void SimUnits::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Drops the records only. The counts of answers and RTC writes, the sessions and the last set
    // time go on as they were.
    for (Unit& u : impl_->units)
        u.requests.clear();
}

size_t SimUnits::connectionsAccepted() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The total over all units since the start. It does not fall when connections close, so a test
    // can tell a reused connection from a new one.
    return impl_->accepted;
}

} // namespace sim
