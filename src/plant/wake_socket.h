// Wakes a thread that waits on sockets (net::wait) from another thread: a
// loopback datagram socket that sends to itself. A pipe would do on POSIX,
// but Windows can only wait on sockets, and one way for both keeps the
// Windows path the one the tests run.
#pragma once
#include "plant/net_socket.h"

namespace qwt {

class WakeSocket {
public:
    WakeSocket();
    ~WakeSocket();
    WakeSocket(const WakeSocket&) = delete;
    WakeSocket& operator=(const WakeSocket&) = delete;

    bool ok() const { return h_ != net::INVALID; }
    // The handle to wait on for readability.
    net::Handle handle() const { return h_; }
    // Any thread; never blocks. Wakes that come together may merge.
    void wake();
    // The waiting thread, after it woke: empties the socket.
    void drain();

private:
    net::Handle h_ = net::INVALID;
};

}  // namespace qwt
