/*
 * Implements the portable socket helpers twice, once over Winsock and once over POSIX, and the
 * preprocessor picks one set; the IPv4 check and the listener setup are shared. A caller fills
 * Wait entries and calls wait, which turns each entry into a poll descriptor, runs the platform's
 * poll and writes the readiness back into the same entries. tcp_listen calls startup before it
 * makes a socket, so Winsock is running first. close resets the caller's handle to INVALID, so
 * closing it a second time does nothing.
 */
#include "plant/net_socket.h"

#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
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

namespace qwt::net {

#ifdef _WIN32

// The function-local static runs WSAStartup once, even with several threads calling, and every
// later call returns that first result, so a failed start stays failed for the whole process.
bool startup() {
    static const bool ok = [] {
        WSADATA d;
        return WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    return ok;
}

void close(Handle& h) {
    if (h != INVALID) ::closesocket(SOCKET(h));
    h = INVALID;
}

// With ALLOCATE_BUFFER, FormatMessageW stores a pointer it allocated into buf (hence the cast of
// &buf and the LocalFree), and n is the number of characters; when n is 0 the text falls back to
// "error <code>".
QString last_error() {
    const int code = WSAGetLastError();
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    QString s = n ? QString::fromWCharArray(buf, int(n)).trimmed() : QStringLiteral("error %1").arg(code);
    if (buf) LocalFree(buf);
    return s;
}

// Winsock takes the time-out as a DWORD of milliseconds, where POSIX wants a timeval.
void set_send_timeout(Handle h, int ms) {
    const DWORD v = DWORD(ms);
    ::setsockopt(SOCKET(h), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&v), sizeof v);
}

Handle accept_client(Handle listener) {
    // Winsock handles are not inherited unless asked for.
    const SOCKET s = ::accept(SOCKET(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? INVALID : Handle(s);
}

// POLLHUP counts as readable as well as failed, so a reader wakes on a hang-up and sees the end of
// the stream; on SOCKET_ERROR the flags are still copied back, but -1 is returned.
int wait(Wait* w, int n, int ms) {
    std::vector<WSAPOLLFD> fds(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) fds[i] = {SOCKET(w[i].h), short(POLLRDNORM | (w[i].want_write ? POLLWRNORM : 0)), 0};
    const int r = ::WSAPoll(fds.data(), ULONG(n), ms);
    for (int i = 0; i < n; ++i) {
        w[i].readable = fds[i].revents & (POLLRDNORM | POLLHUP);
        w[i].writable = fds[i].revents & POLLWRNORM;
        w[i].failed = fds[i].revents & (POLLERR | POLLHUP | POLLNVAL);
    }
    return r == SOCKET_ERROR ? -1 : r;
}

#else

bool startup() { return true; }

void close(Handle& h) {
    if (h >= 0) ::close(h);
    h = INVALID;
}

QString last_error() { return QString::fromLocal8Bit(std::strerror(errno)); }

void set_send_timeout(Handle h, int ms) {
    // Splits milliseconds into seconds and microseconds: 2500 ms becomes {2, 500000}.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(h, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// SOCK_CLOEXEC sets close-on-exec in the same call as the accept, so there is no moment in which a
// child process started meanwhile could inherit the connection.
Handle accept_client(Handle listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

int wait(Wait* w, int n, int ms) {
    std::vector<pollfd> fds(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) fds[i] = {w[i].h, short(POLLIN | (w[i].want_write ? POLLOUT : 0)), 0};
    int r;
    // A signal restarts the poll with the full `ms` again, so the total wait can exceed `ms`.
    do {
        r = ::poll(fds.data(), nfds_t(n), ms);
    } while (r < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        w[i].readable = fds[i].revents & (POLLIN | POLLHUP);
        w[i].writable = fds[i].revents & POLLOUT;
        w[i].failed = fds[i].revents & (POLLERR | POLLHUP | POLLNVAL);
    }
    return r;
}

#endif

bool is_ipv4(const QString& address) {
    in_addr a{};
    // inet_pton returns 1 only for a complete dotted IPv4 address; 0 or -1 both give false.
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &a) == 1;
}

Handle tcp_listen(const QString& address, int port, int backlog, int* bound_port, QString* err) {
    const auto fail = [err](const QString& why) {
        if (err) *err = why;
        return INVALID;
    };
    if (!startup()) return fail(last_error());
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port is narrowed to 16 bits and put into network byte order; 0 lets the system choose a
    // free port.
    sa.sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1)
        return fail(QStringLiteral("not an IPv4 address"));
#ifdef _WIN32
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    Handle h = s == INVALID_SOCKET ? INVALID : Handle(s);
    // Windows lets SO_REUSEADDR steal a port another program listens on;
    // exclusive use is its safe default for a server.
    const BOOL yes = TRUE;
    if (h != INVALID) ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    Handle h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // SO_REUSEADDR lets a restarted server bind its port again while old connections on it are
    // still in TIME_WAIT.
    if (h != INVALID) ::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    if (h == INVALID) return fail(last_error());
    // The error text is read before close, because close could replace the error that bind or
    // listen left.
    if (::bind(h, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(h, backlog) != 0) {
        const QString why = last_error();
        close(h);
        return fail(why);
    }
    socklen_t len = sizeof sa;
    ::getsockname(h, reinterpret_cast<sockaddr*>(&sa), &len);
    if (bound_port) *bound_port = ntohs(sa.sin_port);
    return h;
}

}  // namespace qwt::net
