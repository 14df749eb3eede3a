// A SerialPort for engine tests that plays back scripted replies without
// real waiting: each write takes the next reply; its first chunk can be in
// the receive buffer at once (what the pre-read sees), later chunks arrive
// one per read that finds the buffer empty. A read that finds nothing is a
// time-out and returns at once.
#pragma once
#include "modbus/frames.h"
#include "modbus/serial_port.h"

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace qwt::test {

// "01 04 00 04" -> bytes (spaces optional).
inline Bytes hx(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Frame with its CRC appended, low byte first.
inline Bytes fr(const std::string& text) {
    Bytes b = hx(text);
    const Bytes c = crc16_bytes(b);
    b.insert(b.end(), c.begin(), c.end());
    return b;
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Reply {
    std::vector<Bytes> chunks;
    bool first_ready = true;  // first chunk waiting already when the pre-read looks
};

class ScriptPort : public SerialPort {
public:
    // Shared state survives the client's ownership of the port.
    struct State {
        bool echo = false;
        int baud = 115200;
        double timeout = 0.3;
        bool open = false;
        bool fail_write = false;
        std::deque<Reply> replies;
        Bytes ready;
        std::deque<Bytes> future;
        std::vector<Bytes> writes;
        std::vector<double> read_timeouts;  // port time-out at every read call
        int input_resets = 0;
    };

    explicit ScriptPort(std::shared_ptr<State> s) : s_(std::move(s)) {}

    void open(const std::string&, int baudrate, int, char, int, double timeout_s) override {
        s_->open = true;
        s_->baud = baudrate;
        s_->timeout = timeout_s;
    }
    void close() override { s_->open = false; }
    bool is_open() const override { return s_->open; }
    int baudrate() const override { return s_->baud; }
    double timeout() const override { return s_->timeout; }
    void set_timeout(double t) override { s_->timeout = t; }

    void write(const Bytes& data) override {
        if (s_->fail_write) throw SerialError("write failed: device vanished");
        s_->writes.push_back(data);
        s_->future.clear();
        if (s_->echo) s_->ready.insert(s_->ready.end(), data.begin(), data.end());
        if (s_->replies.empty()) return;
        Reply r = s_->replies.front();
        s_->replies.pop_front();
        for (std::size_t i = 0; i < r.chunks.size(); ++i) {
            if (i == 0 && r.first_ready)
                s_->ready.insert(s_->ready.end(), r.chunks[0].begin(), r.chunks[0].end());
            else
                s_->future.push_back(r.chunks[i]);
        }
    }
    void flush() override {}
    Bytes read(std::size_t n) override {
        s_->read_timeouts.push_back(s_->timeout);
        if (s_->ready.empty() && !s_->future.empty()) {
            s_->ready = s_->future.front();
            s_->future.pop_front();
        }
        const std::size_t take = std::min(n, s_->ready.size());
        Bytes out(s_->ready.begin(), s_->ready.begin() + take);
        s_->ready.erase(s_->ready.begin(), s_->ready.begin() + take);
        return out;
    }
    std::size_t in_waiting() override { return s_->ready.size(); }
    std::size_t out_waiting() override { return 0; }
    void reset_input_buffer() override {
        ++s_->input_resets;
        s_->ready.clear();
    }
    void reset_output_buffer() override {}

private:
    std::shared_ptr<State> s_;
};

}  // namespace qwt::test
