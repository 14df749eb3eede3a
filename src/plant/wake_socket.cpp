#include "plant/wake_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qwt {

WakeSocket::WakeSocket() {
    if (!net::startup()) return;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
#ifdef _WIN32
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return;
    h_ = net::Handle(s);
    u_long nb = 1;
    ::ioctlsocket(s, FIONBIO, &nb);
#else
    h_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (h_ < 0) return;
#endif
    socklen_t len = sizeof sa;
    // Bound to a free loopback port, then connected to that same port: only
    // its own datagrams reach it.
    if (::bind(h_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(h_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        ::connect(h_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        net::close(h_);
}

WakeSocket::~WakeSocket() { net::close(h_); }

void WakeSocket::wake() {
    if (!ok()) return;
    const char b = 1;
    // A full buffer means a wake is already waiting.
    [[maybe_unused]] const auto n = ::send(h_, &b, 1, 0);
}

void WakeSocket::drain() {
    if (!ok()) return;
    char buf[64];
    while (::recv(h_, buf, sizeof buf, 0) > 0) {
    }
}

}  // namespace qwt
