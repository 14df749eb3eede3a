#include "modbus/modbus_client.h"

#include "modbus/bus_clock.h"
#include "modbus/frames.h"
#include "modbus/line_reads.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qwt {

namespace {

const char kNotOpen[] = "串口未打开";
const char kSyncFailed[] = "响应帧同步失败：检测到串口回波，无法定位真正的 ModBus 响应帧头";
const char kRespMarker[] = "响应帧=0x";
const char kLateDropped[] = "丢弃迟到的数据";
const char kWriteUnconfirmed[] = "写入未确认（已收到从机的数据，为免重复执行，未重发）：";
const int kSyncTries = 10;
const int kDrainPolls = 100;

double wall_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes that the incomplete-frame and CRC texts carry after 响应帧=0x.
std::optional<Bytes> response_bytes_in(const std::string& text) {
    const auto pos = text.find(kRespMarker);
    if (pos == std::string::npos) return std::nullopt;
    std::size_t i = pos + sizeof(kRespMarker) - 1;
    std::string digits;
    while (i < text.size() && hex_value(text[i]) >= 0) digits += text[i++];
    if (digits.empty()) return std::nullopt;
    Bytes out;
    for (std::size_t k = 0; k + 1 < digits.size(); k += 2)
        out.push_back(static_cast<std::uint8_t>(hex_value(digits[k]) * 16 + hex_value(digits[k + 1])));
    return out;
}

}  // namespace

ModbusClient::ModbusClient(PortFactory factory)
    : factory_(factory ? std::move(factory) : PortFactory(&make_port)) {}

ModbusClient::~ModbusClient() {
    try {
        disconnect();
    } catch (...) {
    }
}

// ---- port handling ------------------------------------------------------

void ModbusClient::connect(const std::string& port, int baudrate, int databits, char parity,
                           int stopbits, double timeout_s) {
    std::lock_guard<std::mutex> g(lock_);
    _drop_port();
    timeout = timeout_s;
    adapter_echoes_.reset();
    std::shared_ptr<SerialPort> p(factory_(port));
    if (!p) throw SerialError("could not create port " + port);
    p->open(port, baudrate, databits, parity, stopbits, timeout_s);
    try {
        p->reset_input_buffer();
        p->reset_output_buffer();
    } catch (...) {
        try {
            p->close();
        } catch (...) {
        }
        throw;
    }
    // Whatever a slave sends now answers an earlier master (another run of
    // a program, a request given up before this port was opened): the first
    // request waits until the line has been quiet for the reply time-out.
    const auto opened = bus_now();
    watch_ = LineWatch{true, false, bus_after(opened, timeout_s), bus_after(opened, 4 * timeout_s),
                       timeout_s};
    std::lock_guard<std::mutex> pg(port_mutex_);
    serial_ = std::move(p);
}

void ModbusClient::disconnect() {
    std::lock_guard<std::mutex> g(lock_);
    _drop_port();
}

// Caller holds lock_, so no transaction is using the port.
void ModbusClient::_drop_port() {
    // A reply to a request given up may still come: it is heard out here
    // rather than left for whoever opens the port next.
    if (serial_ && watch_.pending && watch_.at_close) {
        try {
            _settle_line();
        } catch (...) {
        }
    }
    watch_ = LineWatch();
    std::shared_ptr<SerialPort> old;
    {
        std::lock_guard<std::mutex> pg(port_mutex_);
        old.swap(serial_);
    }
    if (old) {
        try {
            old->close();
        } catch (...) {
            // A port that fails to close is forgotten all the same.
        }
    }
}

bool ModbusClient::is_open() const {
    std::lock_guard<std::mutex> pg(port_mutex_);
    return serial_ && serial_->is_open();
}

void ModbusClient::set_port_timeout(double seconds) {
    std::lock_guard<std::mutex> pg(port_mutex_);
    if (serial_) serial_->set_timeout(seconds);
}

std::optional<double> ModbusClient::port_timeout() const {
    std::lock_guard<std::mutex> pg(port_mutex_);
    if (!serial_) return std::nullopt;
    return serial_->timeout();
}

int ModbusClient::baudrate() const {
    std::lock_guard<std::mutex> pg(port_mutex_);
    return serial_ && serial_->is_open() ? serial_->baudrate() : 0;
}

void ModbusClient::set_frame_debug_callback(FrameDebugCallback cb) {
    std::lock_guard<std::mutex> g(cb_mutex_);
    frame_debug_cb_ = std::move(cb);
}

void ModbusClient::_debug_frame(const Bytes& request, const Bytes& response,
                                const std::string& err, std::optional<double> sent_ts) {
    FrameDebugCallback cb;
    {
        std::lock_guard<std::mutex> g(cb_mutex_);
        cb = frame_debug_cb_;
    }
    if (!cb) return;
    try {
        cb(hex_spaced(request), hex_spaced(response), err, sent_ts);
    } catch (...) {
        // A faulty trace consumer must not disturb the bus.
    }
}

// ---- engine -------------------------------------------------------------
// The engine runs under lock_, which connect/disconnect also take, so serial_
// is stable for its whole run.

Bytes ModbusClient::_read_n(std::size_t n, Bytes* pre_bytes_list) {
    Bytes out;
    if (pre_bytes_list && !pre_bytes_list->empty()) {
        const std::size_t take = std::min(n, pre_bytes_list->size());
        out.assign(pre_bytes_list->begin(), pre_bytes_list->begin() + take);
        pre_bytes_list->erase(pre_bytes_list->begin(), pre_bytes_list->begin() + take);
    }
    while (out.size() < n) {
        const Bytes chunk = serial_->read(n - out.size());
        if (chunk.empty()) break;
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

Bytes ModbusClient::_read_response(const Bytes& request, const Bytes& pre_bytes, Bytes* pre_list,
                                   bool reset_leftover) {
    Bytes local(pre_bytes);
    Bytes* buf = pre_list ? pre_list : &local;
    // Only the group read keeps what follows: its answers come one behind
    // the other, and a garbled one must not cost the rest.
    const bool group = !reset_leftover;
    timed_out_ = false;

    auto drop_leftover = [&] {
        if (!reset_leftover) return;
        try {
            if (serial_->in_waiting() > 0) serial_->reset_input_buffer();
        } catch (const PortError&) {
            throw;
        } catch (...) {
        }
    };
    auto skipped = [&](const Bytes& frame, const std::string& why) {
        _debug_frame(Bytes(), frame, "丢弃不符合请求的帧: " + why);
    };

    for (int attempt = 0; attempt < kSyncTries; ++attempt) {
        Bytes head = _read_n(2, buf);
        if (head.size() == 2 && await_echo_ && _echo_arriving(head, buf, request)) continue;
        await_echo_ = false;
        if (!head.empty()) heard_ = true;
        if (head.size() < 2) {
            timed_out_ = true;
            const std::size_t w = serial_->in_waiting();
            throw ModbusError(0, "响应超时或无数据(in_waiting=" + std::to_string(w) +
                                     ", pre=" + hex_compact(*buf) + ")");
        }
        const FrameKind kind = classify_function(head[1]);
        if (kind == FrameKind::NotAStart || !header_fits(request, head[0], head[1])) {
            // A whole frame that has already arrived (a late answer to an
            // earlier request, another slave's answer) is passed over alone,
            // so that the answer behind it is not thrown away with it.
            if (kind != FrameKind::NotAStart) {
                if (Bytes frame = _take_arrived_frame(head, buf); !frame.empty()) {
                    skipped(frame, reply_mismatch(request, frame).value_or(std::string()));
                    continue;
                }
            }
            // Line noise (a glitch at the adapter's turnaround, say): the
            // answer may stand right behind it.
            _skip_to_next_start(head, buf, request);
            continue;
        }

        Bytes frame(head);
        std::size_t expected = 8;
        if (kind == FrameKind::Exception) {
            const Bytes rest = _read_n(3, buf);
            frame.insert(frame.end(), rest.begin(), rest.end());
            if (frame.size() < 5) {
                timed_out_ = true;
                throw ModbusError(0, "响应帧不完整: 期望 5 字节 实际 " + std::to_string(frame.size()) +
                                         " 字节\n  请求帧=0x" + hex_compact(request) +
                                         "\n  响应帧=0x" + hex_compact(frame));
            }
            // Bytes met while skipping noise may look like an exception
            // (any slave and 0x84 after a group read): only a whole one is.
            if (!crc_ok(frame)) {
                _skip_to_next_start(frame, buf, request);
                continue;
            }
            throw exception_error(frame[2]);
        }
        if (kind == FrameKind::Data) {
            const Bytes count = _read_n(1, buf);
            if (count.empty()) {
                timed_out_ = true;
                throw ModbusError(0, "读取字节数失败");
            }
            frame.push_back(count[0]);
            if (const auto want = expected_data_bytes(request); want && count[0] != *want) {
                if (Bytes whole = _take_arrived_frame(frame, buf); !whole.empty()) {
                    skipped(whole, reply_mismatch(request, whole).value_or(std::string()));
                    continue;
                }
                _skip_to_next_start(frame, buf, request);
                continue;
            }
            const Bytes rest = _read_n(static_cast<std::size_t>(count[0]) + 2, buf);
            frame.insert(frame.end(), rest.begin(), rest.end());
            expected = 5 + static_cast<std::size_t>(count[0]);
        } else {
            const Bytes rest = _read_n(6, buf);
            frame.insert(frame.end(), rest.begin(), rest.end());
        }
        if (frame.size() < expected) {
            timed_out_ = true;
            throw ModbusError(0, "响应帧不完整: 期望 " + std::to_string(expected) + " 字节 实际 " +
                                     std::to_string(frame.size()) + " 字节" + "\n  请求帧=0x" +
                                     hex_compact(request) + "\n  响应帧=0x" + hex_compact(frame));
        }
        if (!crc_ok(frame)) {
            // Noise that looked like the start of the answer: the answer
            // itself may have arrived behind its first byte.
            Bytes behind(frame.begin() + 1, frame.end());
            behind.insert(behind.end(), buf->begin(), buf->end());
            _pull_waiting(&behind);
            if (const auto at = find_reply(request, behind)) {
                buf->assign(behind.begin() + static_cast<std::ptrdiff_t>(at->first), behind.end());
                continue;
            }
            buf->assign(behind.begin() + static_cast<std::ptrdiff_t>(frame.size() - 1), behind.end());
            if (group) {
                skipped(frame, "CRC 校验失败");
                continue;
            }
            drop_leftover();
            verify_crc(request, frame);  // throws with both frames in its text
        }
        if (auto why = reply_mismatch(request, frame)) {
            skipped(frame, *why);
            continue;
        }
        drop_leftover();
        return frame;
    }
    throw ModbusError(0, kSyncFailed);
}

// `head` (two bytes) begins like the request just sent while the adapter
// echoes or may echo: it is the echo, still arriving, unless the bytes that
// follow leave the request or complete an answer. The echo is dropped
// whole; otherwise `head` and `buf` hold the bytes as received.
bool ModbusClient::_echo_arriving(Bytes& head, Bytes* buf, const Bytes& request) {
    await_echo_ = false;
    Bytes have(head);
    auto prefix = [&] {
        return have.size() <= request.size() && std::equal(have.begin(), have.end(), request.begin());
    };
    while (have.size() < request.size() && prefix()) {
        // A short register answer may begin like its request.
        if (const auto n = frame_length(have);
            n && *n == have.size() && crc_ok(have) && !reply_mismatch(request, have))
            break;
        const Bytes b = _read_n(1, buf);
        if (b.empty()) break;
        have.push_back(b[0]);
    }
    // A 05/06 answer is a copy of its request; only an adapter known to echo
    // makes the first copy its echo.
    const bool copy_is_reply = reply_repeats_request(request) && adapter_echoes_ != true;
    if (have == request && !copy_is_reply) {
        echo_seen_ = true;
        return true;
    }
    // An echo cut short (the rest came too late, or never) still shows an
    // adapter that echoes; an answer rarely begins with four bytes of its
    // request.
    if (have.size() >= 4 && have.size() < request.size() && prefix()) echo_seen_ = true;
    buf->insert(buf->begin(), have.begin() + 2, have.end());
    return false;
}

// Drops the first of the `consumed` bytes (a frame start that answers
// nothing) and whatever follows up to where an answer could begin, in all
// that has been received; nothing is thrown away from the port unseen.
void ModbusClient::_skip_to_next_start(const Bytes& consumed, Bytes* buf, const Bytes& request) {
    Bytes data(consumed.begin() + 1, consumed.end());
    data.insert(data.end(), buf->begin(), buf->end());
    _pull_waiting(&data);
    const std::size_t at = next_reply_start(request, data);
    buf->assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
}

// Appends what is waiting on the port now (nothing is waited for).
void ModbusClient::_pull_waiting(Bytes* buf) {
    if (const std::size_t w = serial_->in_waiting(); w > 0) {
        const Bytes more = serial_->read(w);
        buf->insert(buf->end(), more.begin(), more.end());
    }
}

// The frame that `head` starts, when all of it has arrived (nothing is
// waited for) and its CRC checks out; the bytes after it stay pending.
// Empty otherwise, with nothing consumed beyond `head`.
Bytes ModbusClient::_take_arrived_frame(const Bytes& head, Bytes* buf) {
    Bytes avail(head);
    avail.insert(avail.end(), buf->begin(), buf->end());
    const auto len = [&]() -> std::optional<std::size_t> {
        if (auto n = frame_length(avail); n && *n <= avail.size()) return n;
        const std::size_t w = serial_->in_waiting();
        if (w == 0) return std::nullopt;
        const Bytes more = serial_->read(w);
        buf->insert(buf->end(), more.begin(), more.end());
        avail.insert(avail.end(), more.begin(), more.end());
        return frame_length(avail);
    }();
    if (!len || *len > avail.size()) return Bytes();
    Bytes frame(avail.begin(), avail.begin() + static_cast<std::ptrdiff_t>(*len));
    if (!crc_ok(frame)) return Bytes();
    buf->erase(buf->begin(), buf->begin() + static_cast<std::ptrdiff_t>(*len - head.size()));
    return frame;
}

namespace {

const char kWriteUncertain[] =
    "写入未确认：只收到一帧与请求完全相同的数据，无法判断是适配器回波还是从机应答；"
    "为免重复执行，未重发";

}  // namespace

void ModbusClient::nap(double seconds) const { nap_until(bus_after(bus_now(), seconds)); }

void ModbusClient::nap_until(BusClock::time_point deadline) const {
    if (sleep_fn_) {
        const auto left = std::chrono::duration<double>(deadline - bus_now()).count();
        sleep_fn_(std::max(0.0, left));
    } else {
        sleep_until(deadline);
    }
}

// The pause after a request counts from the moment its last byte has left:
// when write returned plus the bytes' own time on the line. The drain that
// the engine waits for before it sleeps may report that moment late by a
// wake-up; only a drain more than a millisecond past it shows a write that
// really left late (a busy driver), and then the pause counts from there.
BusClock::time_point ModbusClient::_send(SerialPort& port, const Bytes& request) const {
    port.write(request);
    const auto computed = bus_after(bus_now(), byte_time(port) * request.size());
    port.flush();
    _drain_output(port);
    const auto drained = bus_now() - std::chrono::milliseconds(1);
    return std::max(computed, drained);
}

// Waits for the output queue to empty, in 1 ms polls.
void ModbusClient::_drain_output(SerialPort& port) const {
    for (int i = 0; i < kDrainPolls && port.out_waiting() > 0; ++i) nap(0.001);
}

void ModbusClient::set_sleep_function(std::function<void(double)> fn) { sleep_fn_ = std::move(fn); }

std::optional<bool> ModbusClient::adapter_echo() {
    std::lock_guard<std::mutex> g(lock_);
    return adapter_echoes_;
}

void ModbusClient::set_adapter_echo(std::optional<bool> echoes) {
    std::lock_guard<std::mutex> g(lock_);
    adapter_echoes_ = echoes;
}

// ---- listening to the line ----------------------------------------------

Bytes ModbusClient::_listen(BusClock::time_point until, double quiet, BusClock::time_point cap) {
    return listen_line(*serial_, until, quiet, cap, [this](double seconds) { nap(seconds); });
}

void ModbusClient::_settle_line() {
    if (!watch_.pending) return;
    const LineWatch w = watch_;
    watch_ = LineWatch();
    const Bytes late = _listen(w.until, w.quiet, w.cap);
    if (!late.empty()) _debug_frame(Bytes(), late, kLateDropped);
}

// A request was given up after `timeout_s` of waiting: its reply may still
// come within as long again, and must not meet the next request.
void ModbusClient::_expect_late_reply(double timeout_s) {
    const auto now = bus_now();
    LineWatch w;
    w.pending = true;
    w.at_close = true;
    w.until = bus_after(now, timeout_s);
    if (watch_.pending) w.until = std::max(w.until, watch_.until);
    w.cap = bus_after(w.until, timeout_s);
    w.quiet = frame_gap(*serial_);
    watch_ = w;
}

// Listens as long as the read waited, for the reply of the request just
// given up; nothing else has been sent since, so a complete answer that
// comes now is that request's.
ModbusClient::LateReply ModbusClient::_await_late_reply(const Bytes& request, double timeout_s) {
    const auto now = bus_now();
    LateReply r;
    r.heard = _listen(bus_after(now, timeout_s), frame_gap(*serial_), bus_after(now, 2 * timeout_s));
    if (const auto at = find_reply(request, r.heard)) {
        const auto from = r.heard.begin() + static_cast<std::ptrdiff_t>(at->first);
        r.frame = Bytes(from, from + static_cast<std::ptrdiff_t>(at->second));
    }
    return r;
}

Bytes ModbusClient::_transaction(const Bytes& request, int retries) {
    std::lock_guard<std::mutex> g(lock_);
    if (!serial_ || !serial_->is_open()) throw ModbusError(0, kNotOpen);
    SerialPort& port = *serial_;

    const FineTimerSlack fine;

    _settle_line();
    port.reset_input_buffer();
    port.reset_output_buffer();
    nap(silence_ms.load() / 1000.0);
    // What came in during the silence (a late answer to an earlier request)
    // answers nothing that is about to be sent.
    port.reset_input_buffer();

    // A write is sent again only when nothing at all came back: any byte
    // may be the slave's answer, so the write may have been carried out.
    const bool write = is_write_request(request);
    const int attempts = std::max(0, retries) + 1;
    std::optional<ModbusError> last_error;
    Bytes last_response;
    for (int k = 1; k <= attempts; ++k) {
        if (k > 1) {
            nap(0.030);
            port.reset_input_buffer();
            port.reset_output_buffer();
        }
        const double sent_ts = wall_now();
        const auto sent_end = _send(port, request);

        const double t = byte_time(port);
        nap_until(bus_after(sent_end, std::max(0.015, t * (request.size() + 5) + t * 13 + 0.005)));

        const PreRead pre = pre_read(port, request, adapter_echoes_);
        if (pre.echoed) adapter_echoes_ = true;
        await_echo_ = !pre.echoed && !pre.ambiguous && adapter_echoes_ != false;
        echo_seen_ = heard_ = timed_out_ = false;
        try {
            Bytes response = _read_response(request, pre.rest);
            // The slave answered: whatever stood before its answer shows
            // the adapter.
            adapter_echoes_ = pre.echoed || pre.ambiguous || echo_seen_;
            _debug_frame(request, response, std::string(), sent_ts);
            return response;
        } catch (const ModbusError& e) {
            if (e.code() != 0) adapter_echoes_ = pre.echoed || pre.ambiguous || echo_seen_;
            if (auto got = response_bytes_in(e.what())) last_response = std::move(*got);
            // The lone copy may have been the slave's reply: the write may
            // have been carried out, and a resend would do it again.
            const bool uncertain = pre.ambiguous && e.code() == 0;
            const bool unconfirmed = write && !uncertain && e.code() == 0 && heard_;
            last_error = uncertain      ? ModbusError(0, kWriteUncertain)
                         : unconfirmed ? ModbusError(0, kWriteUnconfirmed + std::string(e.what()))
                                       : e;
            _debug_frame(request, last_response,
                         "尝试" + std::to_string(k) + "/" + std::to_string(attempts) +
                             "失败: " + last_error->what(),
                         sent_ts);
            // The slave has answered a write (an exception, or bytes that
            // make no answer): it is not sent again.
            if (uncertain || (write && (e.code() != 0 || heard_))) {
                if (timed_out_) _expect_late_reply(port.timeout());
                break;
            }
            if (!timed_out_) continue;
            if (k == attempts && !write) {
                _expect_late_reply(port.timeout());
                continue;
            }
            // Before the request goes out again (and before a write is
            // given up) its reply may still come.
            const LateReply late = _await_late_reply(request, port.timeout());
            if (late.frame) {
                if (!(late.frame->at(1) & 0x80)) {
                    _debug_frame(request, *late.frame, std::string(), sent_ts);
                    return *late.frame;
                }
                last_error = exception_error(late.frame->size() > 2 ? late.frame->at(2) : 0);
                _debug_frame(Bytes(), *late.frame, std::string("迟到的应答: ") + last_error->what());
                if (write) break;
            } else if (!late.heard.empty()) {
                _debug_frame(Bytes(), late.heard, kLateDropped);
                if (write) {
                    last_error = ModbusError(0, kWriteUnconfirmed + std::string(last_error->what()));
                    break;
                }
            }
        }
    }
    if (retries > 0)
        _debug_frame(Bytes(), last_response, std::string("最终失败: ") + last_error->what(),
                     std::nullopt);
    throw *last_error;
}

std::vector<std::pair<int, Registers>> ModbusClient::_broadcast_transaction(const Bytes& request,
                                                                            int count, int n,
                                                                            double timeout_s) {
    std::lock_guard<std::mutex> g(lock_);
    if (!serial_ || !serial_->is_open()) throw ModbusError(0, kNotOpen);
    SerialPort& port = *serial_;

    const FineTimerSlack fine;

    _settle_line();
    port.reset_input_buffer();
    port.reset_output_buffer();
    nap(0.015);
    port.reset_input_buffer();

    const double sent_ts = wall_now();
    port.write(request);
    const auto computed_end = bus_after(bus_now(), byte_time(port) * request.size());
    port.flush();
    _debug_frame(request, Bytes(), std::string(), sent_ts);
    _drain_output(port);
    const auto sent_end = std::max(computed_end, bus_now() - std::chrono::milliseconds(1));

    const double t = byte_time(port);
    nap_until(bus_after(sent_end, std::max(0.015, t * (request.size() + 5))));

    const PreRead pre = pre_read(port, request, adapter_echoes_);
    if (pre.echoed) adapter_echoes_ = true;
    await_echo_ = !pre.echoed && adapter_echoes_ != false;
    echo_seen_ = heard_ = timed_out_ = false;
    Bytes pending = pre.rest;

    std::vector<std::pair<int, Registers>> result;
    std::optional<ModbusError> last_error;
    const double saved = port.timeout();
    double waited = saved;
    try {
        for (int i = 1; i <= n; ++i) {
            waited = i == 1 ? std::max(saved, timeout_s) : std::max(saved, 0.02);
            port.set_timeout(waited);
            Bytes answer;
            try {
                answer = _read_response(request, Bytes(), &pending, false);
            } catch (const ModbusError& e) {
                _debug_frame(Bytes(), Bytes(),
                             "广播读第" + std::to_string(i) + "响应失败: " + e.what(), sent_ts);
                last_error = e;
                break;
            }
            _debug_frame(Bytes(), answer, std::string(), sent_ts);
            result.emplace_back(answer[0], decode_registers(answer));
        }
    } catch (...) {
        port.set_timeout(saved);
        throw;
    }
    port.set_timeout(saved);
    if (!result.empty()) adapter_echoes_ = pre.echoed || echo_seen_;
    // Probes that did not answer in time may still do so.
    if (timed_out_) _expect_late_reply(waited);

    if (result.empty() && last_error) throw *last_error;
    return result;
}

// ---- register operations ------------------------------------------------

Registers ModbusClient::read_holding_registers(int slave, int addr, int count, int retries) {
    return decode_registers(_transaction(build_read_holding_registers(slave, addr, count), retries));
}

Registers ModbusClient::read_input_registers(int slave, int addr, int count, int retries) {
    return decode_registers(_transaction(build_read_input_registers(slave, addr, count), retries));
}

std::vector<int> ModbusClient::read_coils(int slave, int addr, int count) {
    return decode_coils(_transaction(build_read_coils(slave, addr, count), 3), count);
}

bool ModbusClient::write_single_register(int slave, int addr, long long value, int retries) {
    _transaction(build_write_single_register(slave, addr, value), retries);
    return true;
}

bool ModbusClient::write_coil(int slave, int addr, long long value, int retries) {
    _transaction(build_write_coil(slave, addr, value), retries);
    return true;
}

bool ModbusClient::write_multiple_registers(int slave, int addr,
                                            const std::vector<long long>& values, int retries) {
    _transaction(build_write_multiple_registers(slave, addr, values), retries);
    return true;
}

std::uint32_t ModbusClient::read_u32(int slave, int addr) {
    return regs_to_u32(read_holding_registers(slave, addr, 2));
}

std::int32_t ModbusClient::read_i32(int slave, int addr) {
    return regs_to_i32(read_holding_registers(slave, addr, 2));
}

std::uint32_t ModbusClient::read_input_u32(int slave, int addr, int retries) {
    return regs_to_u32(read_input_registers(slave, addr, 2, retries));
}

std::int32_t ModbusClient::read_input_i32(int slave, int addr) {
    return regs_to_i32(read_input_registers(slave, addr, 2));
}

double ModbusClient::read_input_double(int slave, int addr, int retries) {
    return regs_to_double(read_input_registers(slave, addr, 4, retries));
}

bool ModbusClient::write_u32(int slave, int addr, long long value, int retries) {
    const std::uint32_t v = static_cast<std::uint32_t>(value & 0xFFFFFFFFLL);
    return write_multiple_registers(slave, addr,
                                    {static_cast<long long>(v >> 16), static_cast<long long>(v & 0xFFFF)},
                                    retries);
}

// ---- group read ---------------------------------------------------------

std::vector<std::pair<int, Registers>> ModbusClient::broadcast_read_input_registers(
    int slave, int addr, int count, int n, double timeout_s) {
    return _broadcast_transaction(build_read_input_registers(slave, addr, count), count, n,
                                  timeout_s);
}

std::vector<std::pair<int, std::uint32_t>> ModbusClient::broadcast_read_input_u32(
    int slave, int addr, int n, double timeout_s) {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const auto& [who, regs] : broadcast_read_input_registers(slave, addr, 2, n, timeout_s)) {
        if (regs.size() != 2)
            throw DecodeError("寄存器数量不符: 期望 2 实际 " + std::to_string(regs.size()));
        out.emplace_back(who, regs_to_u32(regs));
    }
    return out;
}

std::vector<std::pair<int, double>> ModbusClient::broadcast_read_input_double(int slave, int addr,
                                                                              int n,
                                                                              double timeout_s) {
    std::vector<std::pair<int, double>> out;
    for (const auto& [who, regs] : broadcast_read_input_registers(slave, addr, 4, n, timeout_s))
        out.emplace_back(who, regs_to_double(regs));
    return out;
}

}  // namespace qwt
