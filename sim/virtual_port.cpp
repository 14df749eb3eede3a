/*
 * Simulates a serial line in time without a background thread: write gives each byte an end time
 * one character time after the previous one. Each call that moves data or reports queue sizes
 * first advances the model to the current time, feeding bytes whose time has passed into the frame
 * assembler and queuing any echo. Each complete request goes to the bus, and its reply bytes are
 * queued with arrival times. All state sits behind one mutex; flush and read sleep on the
 * condition variable until the next moment something can change, and write and close wake them.
 */
#include "sim/virtual_port.h"

#include <algorithm>

namespace qwt::sim {

namespace {
// Converts fractional seconds to the steady clock's own tick, truncating toward zero.
std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
}
}  // namespace

VirtualPort::VirtualPort(std::shared_ptr<SimBus> bus, FollowBaud follow) : follow_(follow), bus_(std::move(bus)) {}

VirtualPort::~VirtualPort() = default;

void VirtualPort::open(const std::string& name, int baudrate, int databits, char parity,
                       int stopbits, double timeout_s) {
    std::lock_guard<std::mutex> g(m_);
    if (open_) throw SerialError("port already open: " + name);
    if (!bus_ || !bus_->present()) throw SerialError("could not open port " + name);
    if (follow_ == FollowBaud::Yes) bus_->set_baud(baudrate);
    name_ = name;
    baud_ = baudrate;
    // Only 8 data bits, no parity and one stop bit count as matching; the bus gets this flag with
    // every request.
    framing_ok_ = databits == 8 && (parity == 'N' || parity == 'n') && stopbits == 1;
    timeout_ = timeout_s;
    tx_.clear();
    rx_.clear();
    assembler_.flush();
    vanish_at_.reset();
    // Starting both at now makes the first write begin immediately and measures line silence from
    // the moment of opening.
    line_free_ = last_heard_ = Clock::now();
    open_ = true;
}

// Notifies after releasing the lock, so a read or flush that is asleep wakes, finds the port
// closed and throws from check_locked.
void VirtualPort::close() {
    {
        std::lock_guard<std::mutex> g(m_);
        open_ = false;
        tx_.clear();
        rx_.clear();
        assembler_.flush();
        vanish_at_.reset();
    }
    cv_.notify_all();
}

bool VirtualPort::is_open() const {
    std::lock_guard<std::mutex> g(m_);
    return open_;
}

int VirtualPort::baudrate() const {
    std::lock_guard<std::mutex> g(m_);
    return baud_;
}

double VirtualPort::timeout() const {
    std::lock_guard<std::mutex> g(m_);
    return timeout_;
}

void VirtualPort::set_timeout(double timeout_s) {
    std::lock_guard<std::mutex> g(m_);
    timeout_ = timeout_s;
}

VirtualPort::Clock::duration VirtualPort::char_dur() const {
    return seconds(SimBus::char_time(baud_));
}

VirtualPort::Clock::duration VirtualPort::silence_dur() const {
    // Above 19200 baud this is a fixed 1.75 ms, otherwise 3.5 character times; 19200 itself still
    // uses the character-based value.
    return baud_ > 19200 ? seconds(0.00175) : seconds(3.5 * SimBus::char_time(baud_));
}

// A disconnect takes effect only once now reaches the scheduled vanish time, so calls made before
// that moment still work.
void VirtualPort::check_locked(Time now) const {
    if (!open_) throw SerialError("port not open");
    if (vanish_at_ && now >= *vanish_at_) throw PortError("device disconnected: " + name_);
}

// A byte landing in the hold window is moved to its end. The backward scan inserts after any byte
// with an equal time, so rx_ stays sorted by time and held bytes keep their order, which
// ready_locked relies on.
void VirtualPort::add_rx_locked(Time at, std::uint8_t b) {
    if (at >= hold_from_ && at < hold_until_) at = hold_until_;
    auto it = rx_.end();
    while (it != rx_.begin() && std::prev(it)->at > at) --it;
    rx_.insert(it, RxByte{at, b});
}

// Reply bytes are timed from the end of the request: each burst starts after its delay and each
// byte arrives one character later. With a 10 ms delay and 1 ms characters, three bytes arrive at
// end+11, +12 and +13 ms.
void VirtualPort::deliver_locked(const Bytes& frame, Time end) {
    const LineReply reply = bus_->answer(frame, baud_, framing_ok_);
    Time cursor = end;
    std::size_t sent = 0;
    const auto ch = char_dur();
    for (const auto& burst : reply.bursts) {
        cursor += seconds(burst.delay_s);
        for (auto b : burst.bytes) {
            // Once vanish_after bytes are queued, no further byte from any burst is added.
            if (reply.vanish_after && sent == *reply.vanish_after) break;
            cursor += ch;
            add_rx_locked(cursor, b);
            ++sent;
        }
    }
    // The vanish time is the cursor after the loop; with vanish_after 0 it is when the first burst
    // would have begun. An earlier vanish time already set is kept.
    if (reply.vanish_after) {
        if (*reply.vanish_after == 0 && !reply.bursts.empty())
            cursor = end + seconds(reply.bursts.front().delay_s);
        if (!vanish_at_ || cursor < *vanish_at_) vanish_at_ = cursor;
    }
}

// Bytes are processed in the order they leave the wire. If the gap from the previous byte's end to
// this byte's start exceeds the silence (strictly), the pending partial frame is closed as of
// last_heard_ plus the silence before this byte is fed. A pause between writes therefore ends a
// frame even when both writes are already through, and frames returned by feed are answered from
// the end of the byte that completed them.
void VirtualPort::advance_locked(Time now) {
    const auto ch = char_dur();
    const auto quiet = silence_dur();
    while (!tx_.empty() && tx_.front().end <= now) {
        const TxByte t = tx_.front();
        tx_.pop_front();
        if (assembler_.pending() && t.end - ch > last_heard_ + quiet) {
            if (auto f = assembler_.flush()) deliver_locked(*f, last_heard_ + quiet);
        }
        if (t.echo) add_rx_locked(t.end, t.b);
        last_heard_ = t.end;
        for (const auto& f : assembler_.feed(Bytes{t.b})) deliver_locked(f, t.end);
    }
    // A pending frame also ends once the silence has passed and the next queued byte, if any, does
    // not start within it.
    if (assembler_.pending() && now >= last_heard_ + quiet &&
        (tx_.empty() || tx_.front().end - ch > last_heard_ + quiet)) {
        if (auto f = assembler_.flush()) deliver_locked(*f, last_heard_ + quiet);
    }
}

// Because rx_ is sorted by time, the leading run of bytes at or before now is exactly what has
// arrived.
std::size_t VirtualPort::ready_locked(Time now) const {
    std::size_t n = 0;
    while (n < rx_.size() && rx_[n].at <= now) ++n;
    return n;
}

void VirtualPort::write(const Bytes& data) {
    {
        std::lock_guard<std::mutex> g(m_);
        const Time now = Clock::now();
        check_locked(now);
        // Advancing first processes earlier bytes before the new ones are queued behind them.
        advance_locked(now);
        const SimBus::EchoPlan plan = bus_->echo_plan(data.size());
        const std::size_t echo = plan.length;
        // A write made while earlier bytes are still on the wire starts when they finish.
        const Time start = std::max(now, line_free_);
        const auto ch = char_dur();
        Time end = start;
        for (std::size_t i = 0; i < data.size(); ++i) {
            end += ch;
            tx_.push_back(TxByte{end, data[i], i < echo});
        }
        // Echoes from byte index split onward are held, because hold_from_ is that byte's end
        // time. For example, split 2 with 1 ms characters gives start+3 ms, and those echoes are
        // moved to hold_from_ plus pause_s.
        if (plan.split > 0 && plan.split < echo) {
            hold_from_ = start + ch * static_cast<int>(plan.split + 1);
            hold_until_ = hold_from_ + seconds(plan.pause_s);
        }
        line_free_ = end;
    }
    cv_.notify_all();
}

// Wakes at the last queued byte's end, or earlier at the vanish time so the disconnect is thrown
// promptly; a close also wakes it and makes check_locked throw.
void VirtualPort::flush() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        const Time now = Clock::now();
        check_locked(now);
        advance_locked(now);
        if (tx_.empty()) return;
        Time wake = tx_.back().end;
        if (vanish_at_) wake = std::min(wake, *vanish_at_);
        cv_.wait_until(lk, wake);
    }
}

Bytes VirtualPort::read(std::size_t n) {
    std::unique_lock<std::mutex> lk(m_);
    // The deadline is fixed once per call, and a negative time-out acts as zero, returning
    // whatever has already arrived.
    const Time deadline = Clock::now() + seconds(std::max(0.0, timeout_));
    for (;;) {
        const Time now = Clock::now();
        check_locked(now);
        advance_locked(now);
        const std::size_t ready = ready_locked(now);
        // With n of 0 this returns an empty result at once, so rx_[n - 1] below is only reached
        // with n at least 1. Otherwise up to n arrived bytes are taken, fewer when the deadline
        // has passed.
        if (ready >= n || now >= deadline) {
            const std::size_t take = std::min(ready, n);
            Bytes out;
            out.reserve(take);
            for (std::size_t i = 0; i < take; ++i) out.push_back(rx_[i].b);
            rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(take));
            return out;
        }
        // Sleep until something can change: the n-th byte arrives, a written
        // byte leaves the wire (echo, end of a request), the line goes quiet
        // after a frame of unknown length, the port dies, or the time-out.
        Time wake = deadline;
        // Only times after now and before the current wake count, so the sleep never extends past
        // the deadline.
        auto consider = [&](Time t) {
            if (t > now && t < wake) wake = t;
        };
        if (rx_.size() >= n) consider(rx_[n - 1].at);
        if (!tx_.empty()) consider(tx_.front().end);
        if (assembler_.pending()) consider(last_heard_ + silence_dur());
        if (vanish_at_) consider(*vanish_at_);
        cv_.wait_until(lk, wake);
    }
}

std::size_t VirtualPort::in_waiting() {
    std::lock_guard<std::mutex> g(m_);
    const Time now = Clock::now();
    check_locked(now);
    advance_locked(now);
    return ready_locked(now);
}

// Counts written bytes that have not yet finished on the wire.
std::size_t VirtualPort::out_waiting() {
    std::lock_guard<std::mutex> g(m_);
    const Time now = Clock::now();
    check_locked(now);
    advance_locked(now);
    return tx_.size();
}

void VirtualPort::reset_input_buffer() {
    std::lock_guard<std::mutex> g(m_);
    const Time now = Clock::now();
    check_locked(now);
    advance_locked(now);
    // Only what has arrived; bytes still on the wire come in later.
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(ready_locked(now)));
}

void VirtualPort::reset_output_buffer() {
    std::lock_guard<std::mutex> g(m_);
    const Time now = Clock::now();
    check_locked(now);
    advance_locked(now);
    // The byte being shifted out finishes; the rest never leaves.
    const auto ch = char_dur();
    while (!tx_.empty() && tx_.back().end - ch >= now) tx_.pop_back();
    // The next write starts after the byte still going out, or now when none is left.
    line_free_ = tx_.empty() ? now : tx_.back().end;
}

}  // namespace qwt::sim
