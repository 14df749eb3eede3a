// Shared set-up of the transaction engine tests: a client on a scripted
// port that traces every call, and the frames most cases use.
#pragma once
#include "modbus/frames.h"
#include "modbus/modbus_client.h"
#include "script_port.h"

#include <QStringList>
#include <QtTest>

#include <memory>
#include <vector>

Q_DECLARE_METATYPE(qwt::Bytes)
Q_DECLARE_METATYPE(std::vector<qwt::test::Reply>)

namespace qwt::test {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString hexq(const Bytes& b) { return qs(hex_spaced(b)); }

inline const Bytes REQ = hx("01 04 00 04 00 02 30 0A");
inline const Bytes R = fr("01 04 04 00 01 86 A0");  // ... C8 5C
inline const QString TIMEOUT = "响应超时或无数据(in_waiting=0, pre=)";

inline Reply now(std::vector<Bytes> chunks) { return Reply{std::move(chunks), true}; }
inline Reply later(std::vector<Bytes> chunks) { return Reply{std::move(chunks), false}; }

// A client on a scripted port, tracing into `trace` as "req|resp|err|T" (or
// "-" without a time stamp).
struct Bench {
    std::shared_ptr<ScriptPort::State> st = std::make_shared<ScriptPort::State>();
    ModbusClient client{[this](const std::string&) {
        return std::unique_ptr<SerialPort>(new ScriptPort(st));
    }};
    QStringList trace;
    std::vector<double> stamps;

    explicit Bench(bool echo = false, std::vector<Reply> replies = {}) {
        st->echo = echo;
        st->replies.assign(replies.begin(), replies.end());
        client.connect("script", 115200);
        client.silence_ms = 0.0;
        client.set_sleep_function([](double) {});  // the script never waits
        client.set_frame_debug_callback([this](const std::string& rq, const std::string& rs,
                                               const std::string& err,
                                               std::optional<double> ts) {
            trace << qs(rq) + "|" + qs(rs) + "|" + qs(err) + "|" + (ts ? "T" : "-");
            if (ts) stamps.push_back(*ts);
        });
    }
};

inline QString crc_text(const QString& calc, const QString& recv, const Bytes& req, const Bytes& resp) {
    return "CRC 校验失败: 期望=0x" + calc + " 收到=0x" + recv + "\n  请求帧=0x" +
           qs(hex_compact(req)) + "\n  响应帧=0x" + qs(hex_compact(resp));
}

}  // namespace qwt::test
