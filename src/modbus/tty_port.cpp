/*
 * Implements SerialPort with plain termios for devices that libserialport will not take, such as
 * pseudo-terminals. The descriptor is opened non-blocking and set raw with VMIN and VTIME at zero,
 * so each read and write call returns at once. read and write then loop with poll to wait, and
 * read bounds the whole call by one deadline taken from the time-out. Open failures throw
 * SerialError or PortAccessDenied; failures on the open descriptor throw PortError.
 */
#include "modbus/tty_port.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qwt {

namespace {

// Waits for `p` to become readable for at most `left`. Whole milliseconds
// cut down would end a read time-out up to a millisecond early, and that
// time is the bytes' last chance to arrive.
int wait_readable(pollfd& p, std::chrono::steady_clock::duration left) {
#if defined(__linux__)
    // Nanoseconds are split into seconds and a remainder: 1.5 s left gives {1, 500000000}.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    return ::ppoll(&p, 1, &ts, nullptr);
#else
    // Rounded up, so 0.2 ms left waits 1 ms rather than returning at once.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ::poll(&p, 1, static_cast<int>(ms));
#endif
}

// Only these rates are mapped; any other gives B0, which open rejects because B0 is not a usable
// line speed.
speed_t speed_of(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

}  // namespace

TtyPort::~TtyPort() { close(); }

// errno is read at the time of this call, so callers must keep it unchanged until they get here.
void TtyPort::fail(const std::string& what) const {
    throw SerialError(what + " " + name_ + ": " + std::strerror(errno));
}

void TtyPort::lost(const std::string& what) const {
    throw PortError(what + " " + name_ + ": " + std::strerror(errno));
}

void TtyPort::open(const std::string& name, int baudrate, int databits, char parity,
                   int stopbits, double timeout_s) {
    close();
    name_ = name;
    const speed_t speed = speed_of(baudrate);
    // Checked before ::open so that an unsupported rate leaves no descriptor behind.
    if (speed == B0) throw SerialError("unsupported baud rate " + std::to_string(baudrate));
    // O_NONBLOCK keeps open and every later read from waiting, whether for modem lines or for
    // data. O_NOCTTY keeps the device from becoming the process's controlling terminal.
    fd_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        throw_open_error(name, e, "could not open " + name + ": " + std::strerror(e));
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        // ::close may overwrite errno, so the code from tcgetattr is saved and then restored for
        // fail().
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        errno = e;
        fail("not a terminal:");
    }
    cfmakeraw(&t);
    // CLOCAL ignores the modem status lines and CREAD enables the receiver. The size, parity, stop
    // and hardware flow bits are cleared before the requested ones are set.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= databits == 7 ? CS7 : CS8;
    if (parity == 'E' || parity == 'e') t.c_cflag |= PARENB;
    if (parity == 'O' || parity == 'o') t.c_cflag |= PARENB | PARODD;
    if (stopbits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // A read then returns at once with whatever is queued, even nothing; the waiting is done by
    // poll in read().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        errno = e;
        fail("could not configure");
    }
    baud_ = baudrate;
    timeout_.store(timeout_s);
}

void TtyPort::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TtyPort::write(const Bytes& data) {
    if (fd_ < 0) throw SerialError("port not open");
    std::size_t done = 0;
    while (done < data.size()) {
        // A partial write advances done, so the loop resumes where the driver stopped.
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // When the output queue is full or the call was interrupted, the loop waits up to 100
            // ms for room and then tries again, whatever poll returned.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            lost("write failed on");
        }
    }
}

void TtyPort::flush() {
    if (fd_ < 0) throw SerialError("port not open");
    if (tcdrain(fd_) != 0) lost("drain failed on");
}

Bytes TtyPort::read(std::size_t n) {
    if (fd_ < 0) throw SerialError("port not open");
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call: with 0.3 s and n = 8, three bytes that arrive at 100 ms
    // and no more are returned after 300 ms. A time-out of 0 returns only bytes already queued.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout_.load()));
    Bytes out;
    while (out.size() < n) {
        std::uint8_t buf[512];
        // Each call reads at most the 512-byte buffer and never past n.
        const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
        if (got > 0) {
            out.insert(out.end(), buf, buf + got);
            continue;
        }
        // With VMIN = VTIME = 0 an empty read is no end of file: a hang-up
        // shows in poll below.
        if (got < 0 && errno != EAGAIN && errno != EINTR) lost("read failed on");
        const auto left = deadline - Clock::now();
        // Once the deadline has passed, the bytes gathered so far are returned, possibly none.
        if (left <= Clock::duration::zero()) break;
        pollfd p{fd_, POLLIN, 0};
        // On EINTR the loop simply runs again and recomputes the time left.
        if (wait_readable(p, left) < 0 && errno != EINTR) lost("poll failed on");
        // Told by poll, not by a failing call: errno says nothing here.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) throw PortError("device hung up: " + name_);
    }
    return out;
}

std::size_t TtyPort::in_waiting() {
    if (fd_ < 0) throw SerialError("port not open");
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0) lost("FIONREAD failed on");
    return static_cast<std::size_t>(n);
}

std::size_t TtyPort::out_waiting() {
    if (fd_ < 0) throw SerialError("port not open");
    int n = 0;
    if (ioctl(fd_, TIOCOUTQ, &n) != 0) lost("TIOCOUTQ failed on");
    return static_cast<std::size_t>(n);
}

void TtyPort::reset_input_buffer() {
    if (fd_ < 0) throw SerialError("port not open");
    tcflush(fd_, TCIFLUSH);
}

void TtyPort::reset_output_buffer() {
    if (fd_ < 0) throw SerialError("port not open");
    tcflush(fd_, TCOFLUSH);
}

}  // namespace qwt
