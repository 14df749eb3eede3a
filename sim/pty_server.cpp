/*
 * Serves a SimBus on the master side of a pseudo-terminal, paced like a real serial line. The
 * constructor opens the master and also holds a descriptor on the slave, which fixes the starting
 * line settings and lets the server read the rate and framing the client sets there. serve() polls
 * the master, cuts incoming bytes into request frames with a FrameAssembler, asks the bus for the
 * adapter's echo and the reply bursts of each frame, and queues every outgoing byte with the
 * moment it may be written. A shared line_free time keeps echo and reply bursts from overlapping,
 * and a frame also ends after a quiet time with no input.
 */
#include "sim/pty_server.h"

#include "sim/sim_frame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace qwt::sim {

namespace {

using Clock = std::chrono::steady_clock;

// duration_cast truncates toward zero at the clock's resolution, so a fractional character time
// such as 10/9600 s is kept to the tick rather than rounded to milliseconds.
Clock::duration secs(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Only these termios speed constants are known; any other rate gives 0, which serve() replaces
// with 9600.
int baud_of(speed_t s) {
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

}  // namespace

// grantpt and unlockpt must succeed before the slave can be opened. The slave descriptor is kept
// for the server's whole life, and every line setting is read back through it.
PtyServer::PtyServer(std::shared_ptr<SimBus> bus) : bus_(std::move(bus)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    const char* name = ptsname(master_);
    if (!name) throw std::runtime_error("pseudo-terminal has no slave name");
    slave_path_ = name;
    slave_keep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_keep_ < 0) throw std::runtime_error(std::string("open ") + name + ": " + std::strerror(errno));
    // cfmakeraw disables echo, line editing and character translation, and sets 8 data bits with
    // no parity, so framing_8n1() is true until a client changes the line.
    termios t{};
    tcgetattr(slave_keep_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(slave_keep_, TCSANOW, &t);
    // The master is made non-blocking, so the read after poll() and the write of a due chunk
    // return at once instead of stalling the loop.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyServer::~PtyServer() {
    if (slave_keep_ >= 0) ::close(slave_keep_);
    if (master_ >= 0) ::close(master_);
}

// The client sets the rate on its own descriptor of the same terminal, so reading it through
// slave_keep_ follows every change the client makes.
int PtyServer::line_baud() const {
    termios t{};
    if (tcgetattr(slave_keep_, &t) != 0) return 0;
    return baud_of(cfgetospeed(&t));
}

// Requires 8 data bits, no parity and one stop bit. A failed tcgetattr counts as wrong framing,
// and the bus then treats the request as noise.
bool PtyServer::framing_8n1() const {
    termios t{};
    if (tcgetattr(slave_keep_, &t) != 0) return false;
    return (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & PARENB) && !(t.c_cflag & CSTOPB);
}

void PtyServer::serve(int stop_fd) {
    // One byte waiting in the queue, with the time it may be written.
    struct Out {
        Clock::time_point due;
        std::uint8_t b;
    };
    std::deque<Out> out;
    FrameAssembler assembler;
    Clock::time_point last_in = Clock::now();
    // line_free is when the last byte scheduled so far finishes crossing the wire. Every burst
    // starts no earlier than this.
    Clock::time_point line_free = last_in;  // the slaves' side of the wire

    // Puts bytes on the line one character time apart, never before `from`.
    auto schedule = [&](const Bytes& bytes, Clock::time_point from, double ch) {
        // Each byte is due at the end of its own character time. At 9600 baud a character takes
        // about 1.04 ms, so three bytes scheduled from t0 fall due at t0+1.04, t0+2.08 and t0+3.13
        // ms, and line_free becomes t0+3.13 ms.
        Clock::time_point t = std::max(from, line_free);
        for (auto b : bytes) {
            t += secs(ch);
            out.push_back({t, b});
        }
        line_free = t;
    };
    auto answer = [&](const Bytes& frame, Clock::time_point arrived) {
        if (request_log_) request_log_(frame);
        const int baud = line_baud();
        const double ch = SimBus::char_time(baud ? baud : 9600);
        // The request crossed the wire while the client wrote it.
        const auto start = arrived;
        // For example, an 8-byte request at 9600 baud ends about 8 × 1.04 = 8.3 ms after
        // `arrived`. Reply bursts are timed from this end.
        const auto end = start + secs(ch * static_cast<double>(frame.size()));
        const SimBus::EchoPlan plan = bus_->echo_plan(frame.size());
        const std::size_t echo = plan.length;
        // The echo is split only when the split point lies strictly inside the echoed part.
        // Otherwise the whole echo goes out as a single piece.
        if (plan.split > 0 && plan.split < echo) {
            // The adapter passes the echo on in two pieces; what follows it
            // waits behind the second.
            const auto mid = frame.begin() + static_cast<long>(plan.split);
            schedule(Bytes(frame.begin(), mid), start, ch);
            // The second piece starts when the first has finished, plus the pause. Because it
            // advances line_free, the reply waits behind it too.
            schedule(Bytes(mid, frame.begin() + static_cast<long>(echo)), line_free + secs(plan.pause_s), ch);
        } else if (echo) {
            schedule(Bytes(frame.begin(), frame.begin() + static_cast<long>(echo)), start, ch);
        }
        const LineReply reply = bus_->answer(frame, baud, framing_8n1());
        // The first burst waits for the later of the request's end and the echo's end. Each next
        // burst counts its delay from the end of the previous one, so bursts never overlap.
        auto t = std::max(end, line_free);
        for (const auto& burst : reply.bursts) {
            line_free = std::max(line_free, t + secs(burst.delay_s));
            schedule(burst.bytes, line_free, ch);
            t = line_free;
        }
    };

    for (;;) {
        const auto now = Clock::now();
        const int baud = line_baud();
        const double ch = SimBus::char_time(baud ? baud : 9600);
        // This is the Modbus RTU silence of 3.5 characters, with a fixed 1.75 ms above 19200 baud.
        // At 9600 baud it is 3.5 × 1.04 ≈ 3.65 ms. The rate is read afresh on each pass.
        const auto quiet = secs(baud > 19200 ? 0.00175 : 3.5 * ch);
        // Write what is due, in one go.
        Bytes chunk;
        // Bytes due within the next 300 µs go in the same write call, which saves a wake-up for
        // each byte.
        while (!out.empty() && out.front().due <= now + std::chrono::microseconds(300)) {
            chunk.push_back(out.front().b);
            out.pop_front();
        }
        if (!chunk.empty()) {
            ssize_t n = ::write(master_, chunk.data(), chunk.size());
            (void)n;  // a full buffer drops bytes, as a line without a listener would
        }
        // The frame is answered as if it ended when the silence did, not when the loop woke, so a
        // late wake-up does not push the reply later.
        if (assembler.pending() && now >= last_in + quiet) {
            if (auto f = assembler.flush()) answer(*f, last_in + quiet);
        }

        // The loop wakes for the next due byte or the end of a silence, and at least every 200 ms
        // otherwise.
        Clock::time_point wake = now + std::chrono::milliseconds(200);
        if (!out.empty()) wake = std::min(wake, out.front().due);
        if (assembler.pending()) wake = std::min(wake, last_in + quiet);
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(wake - Clock::now());
        // The wait is rounded up to whole milliseconds so poll() does not return just before the
        // deadline and spin. For example, 1.2 ms becomes 2 ms.
        const int ms = wait.count() <= 0 ? 0 : static_cast<int>((wait.count() + 999) / 1000);

        pollfd p[2] = {{master_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // An EINTR from a signal is not an error; the loop simply runs again.
        if (::poll(p, 2, ms) < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
        // The stop signal is checked before input is read, so bytes that arrive with it are never
        // answered.
        if (p[1].revents & (POLLIN | POLLHUP)) return;
        if (p[0].revents & POLLIN) {
            std::uint8_t buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                const auto at = Clock::now();
                // If a silence passed before these bytes arrived, the bytes already pending are
                // flushed as their own frame first, so they do not merge with the new ones.
                if (assembler.pending() && at > last_in + quiet) {
                    if (auto f = assembler.flush()) answer(*f, last_in + quiet);
                }
                // The client has written these bytes just now: frames that
                // they complete begin to cross the wire at this moment.
                for (const auto& f : assembler.feed(Bytes(buf, buf + n))) answer(f, at);
                // last_in restarts the quiet timer from this read.
                last_in = at;
            }
        }
    }
}

}  // namespace qwt::sim
