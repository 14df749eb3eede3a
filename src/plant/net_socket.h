// The few socket calls the plant link makes, the same on POSIX and on
// Windows (Winsock): a TCP listener, accept, readiness waits and close.
// Handles are plain integers on both sides so that libmosquitto's and
// libmodbus's sockets (int) fit.
#pragma once
#include <QString>
#include <cstdint>

namespace qwt::net {

#ifdef _WIN32
using Handle = std::uintptr_t;  // SOCKET
#else
using Handle = int;
#endif
constexpr Handle INVALID = Handle(-1);

// Winsock needs starting once per process; a no-op elsewhere.
bool startup();

void close(Handle& h);

// The last socket error as text, for log lines.
QString last_error();

// True when `address` is a dotted IPv4 address.
bool is_ipv4(const QString& address);

// A listening TCP socket on `address` (dotted IPv4) and `port` (0: any free
// one; the chosen port is stored in *bound_port). INVALID and *err on failure.
Handle tcp_listen(const QString& address, int port, int backlog, int* bound_port, QString* err);

// A connection waiting on `listener`, not inherited by child processes.
Handle accept_client(Handle listener);

// A send that the peer does not read gives up after `ms`.
void set_send_timeout(Handle h, int ms);

struct Wait {
    Handle h = INVALID;
    bool want_write = false;
    bool readable = false;  // out
    bool writable = false;  // out
    bool failed = false;    // out: error or hang-up
};

// Waits until one of `w` is ready or `ms` passed (negative: no limit).
// Returns the number ready, 0 on time-out, -1 on error (interrupts retried).
int wait(Wait* w, int n, int ms);

}  // namespace qwt::net
