// Transaction engine and typed operations against a scripted port: echo,
// resync, CRC byte orders, exceptions, retries with their exact trace calls,
// and when a write is sent again.
#include "client_bench.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qwt;
using namespace qwt::test;

// Each private slot is run as a test, and a slot with a matching _data slot runs once for every
// row added there.
class TestModbusClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In every row the trace entries are strings with four '|'-separated fields. An attempt line
    // begins with the request hex and ends in "T". A passed-over frame or the final failure has an
    // empty first field and ends in "-".
    void transaction_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<std::vector<Reply>>("replies");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("result");  // response hex, or error text
        QTest::addColumn<int>("code");        // -1 on success
        QTest::addColumn<QStringList>("trace");

        // This is the trace of a clean single attempt: the request hex, the reply hex, an empty
        // message field, then "T". The success rows reuse it, so they also prove that only one
        // attempt was written.
        const QString ok = hexq(REQ) + "|" + hexq(R) + "||T";
        QTest::newRow("plain") << REQ << false << std::vector<Reply>{now({R})} << 3 << hexq(R)
                               << -1 << QStringList{ok};
        // Bench's first argument is true here, yet the expected trace is the same as for "plain",
        // so the echo must leave no mark in the trace.
        QTest::newRow("full echo dropped") << REQ << true << std::vector<Reply>{now({R})} << 3
                                           << hexq(R) << -1 << QStringList{ok};
        // With zero retries, the two reads must be joined within one attempt instead of failing
        // it.
        QTest::newRow("reply split over reads")
            << REQ << false
            << std::vector<Reply>{now({Bytes(R.begin(), R.begin() + 3), Bytes(R.begin() + 3, R.end())})}
            << 0 << hexq(R) << -1 << QStringList{ok};

        // The adapter may echo (it is not known yet): bytes that begin like
        // the request are its echo still arriving, not a reply.
        QTest::newRow("partial echo waited for")
            << REQ << false
            << std::vector<Reply>{now({hx("01 04 00 04"), cat(hx("00 02 30 0A"), R)}), now({R})}
            << 3 << hexq(R) << -1 << QStringList{ok};
        // The first five bytes match the start of the request and the reply follows at once. The
        // broken-off copy is skipped instead of ending the attempt.
        QTest::newRow("echo that breaks off is skipped")
            << REQ << false << std::vector<Reply>{now({cat(hx("01 04 00 04 00"), R)})} << 0
            << hexq(R) << -1 << QStringList{ok};

        // Line noise before the reply (a glitch at the adapter's turnaround)
        // is skipped; the reply behind it is kept.
        QTest::newRow("noise byte before the reply")
            << REQ << false << std::vector<Reply>{now({cat(hx("FF"), R)})} << 0 << hexq(R) << -1
            << QStringList{ok};
        // The noise byte equals slave address 1, so the search must move on by one byte rather
        // than read a frame from the wrong start.
        QTest::newRow("noise byte equal to the slave address")
            << REQ << false << std::vector<Reply>{now({cat(hx("01"), R)})} << 0 << hexq(R) << -1
            << QStringList{ok};
        // After the first byte is dropped, "01 04 04" looks like a reply header with byte count 4,
        // so this false start must be let go and the reply behind it still found.
        QTest::newRow("noise bytes that look like a start")
            << REQ << false << std::vector<Reply>{now({cat(hx("00 01 04 04"), R)})} << 0 << hexq(R)
            << -1 << QStringList{ok};
        // The second chunk is the reply without its first byte. The "01" left in the first read
        // after the noise must therefore be kept while more bytes are awaited.
        QTest::newRow("noise byte, the reply still arriving")
            << REQ << false
            << std::vector<Reply>{now({hx("00 01"), Bytes(R.begin() + 1, R.end())})} << 0
            << hexq(R) << -1 << QStringList{ok};
        // These five bytes open like an exception from slave 1 to function 04. They must not end
        // the attempt, because the row expects success (code -1).
        QTest::newRow("noise that looks like an exception")
            << REQ << false << std::vector<Reply>{now({cat(hx("01 84 02 00 00"), R)})} << 0 << hexq(R)
            << -1 << QStringList{ok};
        // Echo, one noise byte and the reply all come in a single read.
        QTest::newRow("echo, noise byte, reply") << REQ << true
                                                 << std::vector<Reply>{now({cat(hx("00"), R)})} << 0
                                                 << hexq(R) << -1 << QStringList{ok};

        // The two slave-5 frames differ only in slave address and last data byte.
        const Bytes req5 = build_read_input_registers(5, 4, 2);
        const Bytes from7 = fr("07 04 04 00 00 00 07");
        const Bytes from5 = fr("05 04 04 00 00 00 05");
        // Slave 7's frame is traced once as passed over, with an empty request field. The attempt
        // line that follows carries only from5.
        QTest::newRow("other slave passed over") << req5 << false
                                               << std::vector<Reply>{now({from7, from5})} << 0
                                               << hexq(from5) << -1
                                               << QStringList{"|" + hexq(from7) + "|丢弃不符合请求的帧: 从机地址 7 不符（请求 5）|-",
                                                              hexq(req5) + "|" + hexq(from5) + "||T"};
        // A request to slave 255 accepts a reply from any address. Here slave 7's frame is the
        // result and nothing is traced as passed over.
        const Bytes req255 = build_read_input_registers(255, 4, 2);
        QTest::newRow("any slave answers 255") << req255 << false
                                               << std::vector<Reply>{now({from7})} << 0
                                               << hexq(from7) << -1
                                               << QStringList{hexq(req255) + "|" + hexq(from7) + "||T"};

        // Swapping indices 7 and 8 reverses the last two bytes of the nine-byte reply. The reply
        // is still accepted, so the check allows the CRC in either byte order.
        Bytes swapped = R;
        std::swap(swapped[7], swapped[8]);
        QTest::newRow("CRC high byte first") << REQ << false << std::vector<Reply>{now({swapped})}
                                             << 0 << hexq(swapped) << -1
                                             << QStringList{hexq(REQ) + "|" + hexq(swapped) + "||T"};

        // An exception reply fails the attempt. Its text goes into the exception and into the
        // trace's message field, the response field stays empty, and code() returns the exception
        // code 2.
        QTest::newRow("exception")
            << REQ << false << std::vector<Reply>{now({fr("01 84 02")})} << 0
            << "ModBus 异常 0x02: 非法数据地址" << 2
            << QStringList{hexq(REQ) + "||尝试1/1失败: ModBus 异常 0x02: 非法数据地址|T"};
        // Code 11 has no specific text, so the message shows the decimal number instead, and
        // code() still returns 11.
        QTest::newRow("exception code outside the table")
            << REQ << false << std::vector<Reply>{now({fr("01 84 0B")})} << 0
            << "ModBus 异常 0x0B: 异常码 11" << 11
            << QStringList{hexq(REQ) + "||尝试1/1失败: ModBus 异常 0x0B: 异常码 11|T"};

        // Nine "AA 07" chunks before the reply still lead to success. With ten, the attempt ends
        // with the sync error text and code 0.
        const Bytes junk = hx("AA 07");
        std::vector<Bytes> nine(9, junk), ten(10, junk);
        nine.push_back(R);
        ten.push_back(R);
        QTest::newRow("nine bad starts, then the reply")
            << REQ << false << std::vector<Reply>{now(nine)} << 0 << hexq(R) << -1
            << QStringList{ok};
        const QString sync = "响应帧同步失败：检测到串口回波，无法定位真正的 ModBus 响应帧头";
        QTest::newRow("ten bad starts") << REQ << false << std::vector<Reply>{now(ten)} << 0
                                        << sync << 0
                                        << QStringList{hexq(REQ) + "||尝试1/1失败: " + sync + "|T"};

        // With no scripted replies and no retries, exactly one attempt line is traced and no
        // final-failure line follows it.
        QTest::newRow("time-out, no retry") << REQ << false << std::vector<Reply>{} << 0
                                            << TIMEOUT << 0
                                            << QStringList{hexq(REQ) + "||尝试1/1失败: " + TIMEOUT + "|T"};
        // Retries 3 gives four attempt lines, numbered k/4, then a final-failure line with empty
        // request and response fields. transaction() therefore expects four writes.
        QStringList four;
        for (int k = 1; k <= 4; ++k)
            four << hexq(REQ) + "||尝试" + QString::number(k) + "/4失败: " + TIMEOUT + "|T";
        four << "||最终失败: " + TIMEOUT + "|-";
        QTest::newRow("time-out, 3 retries") << REQ << false << std::vector<Reply>{} << 3
                                             << TIMEOUT << 0 << four;

        // crc_text builds the expected message from the two given CRC values, the request and
        // these nine bytes.
        const Bytes bad = hx("01 04 04 00 01 86 A0 C8 00");
        const QString bad_err = crc_text("5CC8", "00C8", REQ, bad);
        // With one retry, the first attempt fails on the CRC and the second times out. The bad
        // bytes stay in the response field of the second attempt line and of the final line.
        QTest::newRow("CRC failure, then time-out keeps its bytes")
            << REQ << false << std::vector<Reply>{now({bad})} << 1 << TIMEOUT << 0
            << QStringList{hexq(REQ) + "|" + hexq(bad) + "|尝试1/2失败: " + bad_err + "|T",
                           hexq(REQ) + "|" + hexq(bad) + "|尝试2/2失败: " + TIMEOUT + "|T",
                           "|" + hexq(bad) + "|最终失败: " + TIMEOUT + "|-"};

        // Only five bytes arrive where nine are expected. The message gives both counts and both
        // frames in hex.
        const Bytes part = hx("01 04 04 00 01");
        const QString incomplete = "响应帧不完整: 期望 9 字节 实际 5 字节\n  请求帧=0x010400040002300A\n"
                                   "  响应帧=0x0104040001";
        QTest::newRow("incomplete frame") << REQ << false << std::vector<Reply>{now({part})} << 0
                                          << incomplete << 0
                                          << QStringList{hexq(REQ) + "|" + hexq(part) +
                                                         "|尝试1/1失败: " + incomplete + "|T"};
        // Only the slave address and function code arrive, so the byte count cannot be read and no
        // response bytes are traced.
        QTest::newRow("byte count missing") << REQ << false << std::vector<Reply>{now({hx("01 04")})}
                                            << 0 << "读取字节数失败" << 0
                                            << QStringList{hexq(REQ) + "||尝试1/1失败: 读取字节数失败|T"};

        // A 06 write to slave 1, register 7, value 0x2345. Its copy is scripted with later() and
        // Bench's echo flag is false, so that copy is accepted as the reply.
        const Bytes w06 = build_write_single_register(1, 7, 0x2345);
        QTest::newRow("late echo of a 06 write is its reply")
            << w06 << false << std::vector<Reply>{later({w06})} << 0 << hexq(w06) << -1
            << QStringList{hexq(w06) + "|" + hexq(w06) + "||T"};
    }

    // A success must match code -1 and the reply hex. A ModbusError must match the text and a code
    // of at least zero. The trace and the port writes are checked either way.
    void transaction() {
        QFETCH(Bytes, request);
        QFETCH(bool, echo);
        QFETCH(std::vector<Reply>, replies);
        QFETCH(int, retries);
        QFETCH(QString, result);
        QFETCH(int, code);
        QFETCH(QStringList, trace);

        Bench b(echo, replies);
        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        try {
            // _transaction returns the response bytes or throws. retries counts extra attempts, so
            // 3 allows up to four writes.
            const Bytes got = b.client._transaction(request, retries);
            QCOMPARE(code, -1);
            QCOMPARE(hexq(got), result);
        } catch (const ModbusError& e) {
            QCOMPARE(qs(e.what()), result);
            QCOMPARE(e.code(), code);
            QVERIFY(code >= 0);
        }
        QCOMPARE(b.trace, trace);
        // One write per attempt that was needed.
        int attempts = 0;
        // Only attempt lines start with the request hex, since skip and final-failure lines start
        // with '|'. For "time-out, 3 retries" this counts 4, matching four writes.
        for (const QString& line : trace) attempts += line.startsWith(hexq(request)) ? 1 : 0;
        QCOMPARE(int(b.st->writes.size()), attempts);
        for (const Bytes& w : b.st->writes) QCOMPARE(hexq(w), hexq(request));
        // Every stamp passed to the trace callback must be in seconds since the epoch, from one
        // second before the call to one minute after it.
        for (double ts : b.stamps) QVERIFY(ts >= before - 1 && ts < before + 60);
        QVERIFY(b.client.is_open());  // failures never close the port
    }

    // The reply is followed by two stray bytes. The reply is returned and b.st->ready must then be
    // empty, so the next transaction reads the second scripted reply alone.
    void leftover_dropped_after_reply() {
        Bench b(false, {now({cat(R, hx("55 66"))}), now({R})});
        QCOMPARE(hexq(b.client._transaction(REQ, 0)), hexq(R));
        QVERIFY(b.st->ready.empty());
        QCOMPARE(hexq(b.client._transaction(REQ, 0)), hexq(R));
    }

    // On a closed client, both the raw transaction and a typed broadcast read throw before
    // anything is written or traced. The closed-port error has code 0.
    void not_open() {
        Bench b(false, {now({R})});
        b.client.disconnect();
        QVERIFY(!b.client.is_open());
        try {
            b.client._transaction(REQ, 3);
            QFAIL("no error on a closed port");
        } catch (const ModbusError& e) {
            QCOMPARE(e.code(), 0);
            QCOMPARE(qs(e.what()), QString("串口未打开"));
        }
        QVERIFY_EXCEPTION_THROWN(b.client.broadcast_read_input_u32(255, 4, 3), ModbusError);
        QVERIFY(b.trace.isEmpty());
        QVERIFY(b.st->writes.empty());

        // A client that never connected reports itself not open with baud rate 0, and its typed
        // reads throw ModbusError.
        ModbusClient never;
        QVERIFY(!never.is_open());
        QCOMPARE(never.baudrate(), 0);
        QVERIFY_EXCEPTION_THROWN(never.read_coils(1, 0), ModbusError);
    }

    // A failing port write escapes as SerialError rather than ModbusError and leaves the trace
    // empty.
    void port_errors_pass_through() {
        Bench b(false, {now({R})});
        b.st->fail_write = true;
        QVERIFY_EXCEPTION_THROWN(b.client._transaction(REQ, 3), SerialError);
        QVERIFY(b.trace.isEmpty());

        // Opening failures reach the caller unchanged.
        ModbusClient c([](const std::string&) -> std::unique_ptr<SerialPort> {
            throw SerialError("could not open port nowhere: No such file or directory");
        });
        try {
            c.connect("nowhere", 9600);
            QFAIL("connect succeeded");
        } catch (const SerialError& e) {
            QCOMPARE(qs(e.what()), QString("could not open port nowhere: No such file or directory"));
        }
        QVERIFY(!c.is_open());
    }

    // The callback throws on every call, yet the transactions end as they would without it. The
    // success traces one line. The second call, with retries 1 and an empty scripted reply first,
    // traces two attempt lines and a final line, hence 1 + 3.
    void throwing_callback_is_ignored() {
        Bench b(false, {now({R}), now({})});
        int calls = 0;
        b.client.set_frame_debug_callback([&](const std::string&, const std::string&,
                                              const std::string&, std::optional<double>) {
            ++calls;
            throw std::runtime_error("consumer broke");
        });
        QCOMPARE(hexq(b.client._transaction(REQ, 0)), hexq(R));
        QVERIFY_EXCEPTION_THROWN(b.client._transaction(REQ, 1), ModbusError);
        QCOMPARE(calls, 1 + 3);
        // The callback can be cleared with nullptr, and a fresh scripted reply then succeeds, so
        // the throws left no lasting state behind.
        b.client.set_frame_debug_callback(nullptr);
        b.st->replies.push_back(now({R}));
        QCOMPARE(hexq(b.client._transaction(REQ, 0)), hexq(R));
    }

    // connect opens a new scripted port with a 0.7 s timeout, both on the client and on the port.
    // set_port_timeout must then reach b.st->timeout unchanged.
    void reconnect_replaces_port() {
        Bench b;
        b.st->replies.push_back(now({R}));
        b.client.connect("script", 9600, 8, 'N', 1, 0.7);
        QVERIFY(b.client.is_open());
        QCOMPARE(b.client.baudrate(), 9600);
        QCOMPARE(b.client.timeout.load(), 0.7);
        QCOMPARE(*b.client.port_timeout(), 0.7);
        b.client.set_port_timeout(0.05);
        QCOMPARE(b.st->timeout, 0.05);
        QCOMPARE(hexq(b.client._transaction(REQ, 0)), hexq(R));
    }

    // disconnect waits for a transaction in progress; is_open does not.
    void disconnect_waits_for_transaction() {
        // The flags are atomic because the transaction thread and the test thread both touch them.
        struct SlowState {
            std::atomic<bool> open{false}, reading{false}, used_after_close{false};
        };
        struct SlowPort : ScriptPort {
            std::shared_ptr<SlowState> slow;
            SlowPort(std::shared_ptr<State> s, std::shared_ptr<SlowState> w)
                : ScriptPort(std::move(s)), slow(std::move(w)) {}
            void open(const std::string& n, int b, int d, char p, int s, double t) override {
                ScriptPort::open(n, b, d, p, s, t);
                slow->open = true;
            }
            void close() override {
                slow->open = false;
                ScriptPort::close();
            }
            bool is_open() const override { return slow->open; }
            // Each read flags any use after close, marks that the transaction has reached the
            // port, then blocks 100 ms so that disconnect is called while the read is still in
            // progress.
            Bytes read(std::size_t n) override {
                if (!slow->open) slow->used_after_close = true;
                slow->reading = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return ScriptPort::read(n);
            }
        };
        auto st = std::make_shared<ScriptPort::State>();
        auto slow = std::make_shared<SlowState>();
        st->replies.push_back(later({R}));
        ModbusClient client([&](const std::string&) {
            return std::unique_ptr<SerialPort>(new SlowPort(st, slow));
        });
        client.connect("slow", 115200);
        // Zero silence lets the transaction reach its read without the pause before the request.
        client.silence_ms = 0.0;
        std::atomic<bool> ok{false};
        // The transaction runs on its own thread. ok is set only if it returns the scripted reply,
        // so a throw leaves ok false.
        std::thread t([&] {
            try {
                ok = client._transaction(REQ, 0) == R;
            } catch (...) {
            }
        });
        while (!slow->reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(client.is_open());
        QVERIFY(client.port_timeout().has_value());
        // Called during the blocked read. Afterwards the joined thread must still have its reply,
        // and the port must never have been read after close.
        client.disconnect();
        QVERIFY(!client.is_open());
        t.join();
        QVERIFY(ok);
        QVERIFY(!slow->used_after_close);
    }

    // ---- timing --------------------------------------------------------

    // The pauses run in real time and are never cut short: the silence
    // before the request, and the wait after it, counted from when its last
    // byte can have left the line, or, behind a driver whose drain returns
    // late, from at most 1 ms before that drain.
    void mandated_pauses_data() {
        // The columns are the baud rate, the client's silence_ms, how long the port's flush
        // blocks, and whether the broadcast group read is used instead of the plain request.
        QTest::addColumn<int>("baud");
        QTest::addColumn<double>("silence_ms");
        QTest::addColumn<int>("flush_ms");  // how long the drain blocks
        QTest::addColumn<bool>("group");
        QTest::newRow("115200") << 115200 << 3.0 << 0 << false;
        QTest::newRow("9600") << 9600 << 15.0 << 0 << false;
        QTest::newRow("4800") << 4800 << 15.0 << 0 << false;
        QTest::newRow("slow drain") << 115200 << 3.0 << 12 << false;
        QTest::newRow("group 9600") << 9600 << 15.0 << 0 << true;
        QTest::newRow("group slow drain") << 115200 << 15.0 << 12 << true;
    }
    void mandated_pauses() {
        QFETCH(int, baud);
        QFETCH(double, silence_ms);
        QFETCH(int, flush_ms);
        QFETCH(bool, group);
        using Clock = std::chrono::steady_clock;
        // Steady-clock stamps record the output reset, the write, the return of flush, and the
        // first in_waiting poll after the write.
        struct Times {
            Clock::time_point reset, written, drained, looked;
            bool looked_once = false;
        };
        struct TimedPort : ScriptPort {
            std::shared_ptr<Times> tm;
            int flush_ms;
            TimedPort(std::shared_ptr<State> s, std::shared_ptr<Times> t, int f)
                : ScriptPort(std::move(s)), tm(std::move(t)), flush_ms(f) {}
            void reset_output_buffer() override { tm->reset = Clock::now(); }
            void write(const Bytes& d) override {
                ScriptPort::write(d);
                tm->written = Clock::now();
                // looked_once is cleared on every write, so the stamp belongs to the first poll
                // after this write and not to an earlier one.
                tm->looked_once = false;
            }
            // Flush blocks for flush_ms to model a driver whose drain returns late; the slow-drain
            // rows use 12 ms.
            void flush() override {
                std::this_thread::sleep_for(std::chrono::milliseconds(flush_ms));
                tm->drained = Clock::now();
            }
            std::size_t in_waiting() override {
                if (!tm->looked_once) tm->looked = Clock::now();
                tm->looked_once = true;
                return ScriptPort::in_waiting();
            }
        };
        auto st = std::make_shared<ScriptPort::State>();
        auto tm = std::make_shared<Times>();
        const Bytes& req = REQ;  // the group request has the same length
        // The group row scripts one frame from slave 7, so broadcast_read_input_u32 must return
        // exactly one result.
        st->replies.push_back(now({group ? fr("07 04 04 00 01 86 A0") : R}));
        ModbusClient client([&](const std::string&) {
            return std::unique_ptr<SerialPort>(new TimedPort(st, tm, flush_ms));
        });
        client.connect("timed", baud);
        client.silence_ms = silence_ms;
        if (group)
            QCOMPARE(client.broadcast_read_input_u32(255, 4, 1).size(), std::size_t(1));
        else
            QCOMPARE(hexq(client._transaction(req, 0)), hexq(R));

        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        // t is the time one character takes at ten bits, in seconds: 1/960 s, about 1.04 ms, at
        // 9600.
        const double t = 10.0 / baud;
        // For a single read at 9600, the eight-byte request gives (8 + 5) t ≈ 13.5 ms, plus 13 t ≈
        // 13.5 ms, plus 5 ms: 32.1 ms, above the 15 ms floor. At 115200 the same sum is about 7.3
        // ms, so 15 ms applies. The group wait leaves out the 13 t and the 5 ms.
        const double wait = group ? std::max(0.015, t * (req.size() + 5))
                                  : std::max(0.015, t * (req.size() + 5) + t * 13 + 0.005);
        // The pause from the output reset to the write must be at least silence_ms, and at least
        // 15 ms for the group read.
        QVERIFY2(ms(tm->written - tm->reset) >= (group ? 15.0 : silence_ms),
                 qPrintable(QString::number(ms(tm->written - tm->reset))));
        const double after_write = ms(tm->looked - tm->written);
        // The first poll may come no earlier than the request's own line time plus the wait. At
        // 9600 that is 8 t ≈ 8.3 ms plus 32.1 ms, about 40.4 ms.
        QVERIFY2(after_write >= (t * req.size() + wait) * 1000.0, qPrintable(QString::number(after_write)));
        const double after_drain = ms(tm->looked - tm->drained);
        // Counted from the end of the drain, the wait may be up to 1 ms short. With a 12 ms drain
        // at 115200, the poll must still follow flush by at least 14 ms.
        QVERIFY2(after_drain >= wait * 1000.0 - 1.0, qPrintable(QString::number(after_drain)));
    }

    // ---- typed operations ----------------------------------------------

    void typed_reads() {
        // One scripted reply for each typed read below, in call order.
        Bench b(false, {now({fr("01 04 04 FF FF FF FE")}), now({fr("01 04 04 FF FF FF FE")}),
                        now({fr("01 03 04 00 01 86 A0")}), now({fr("01 03 04 80 00 00 00")}),
                        now({fr("01 04 08 3F F8 00 00 00 00 00 00")}),
                        now({fr("01 04 08 40 59 00 00 00 00 00 00")}), now({fr("01 01 01 05")}),
                        now({fr("01 01 01 01")})});
        // "FF FF FF FE" is 4294967294 unsigned and -2 signed. "00 01 86 A0" is 0x000186A0 =
        // 100000, and "80 00 00 00" is the least int32, so the first register is the high word.
        QCOMPARE(b.client.read_input_u32(1, 4), 4294967294u);
        QCOMPARE(b.client.read_input_i32(1, 4), -2);
        QCOMPARE(b.client.read_u32(1, 4), 100000u);
        QCOMPARE(b.client.read_i32(1, 4), std::numeric_limits<std::int32_t>::min());
        // Four registers form an IEEE double, high word first: 0x3FF8000000000000 is 1.5 and
        // 0x4059000000000000 is 100.0.
        QCOMPARE(b.client.read_input_double(1, 80), 1.5);
        QCOMPARE(b.client.read_input_double(1, 80), 100.0);
        // Coil byte 0x05 is binary 101, which gives {1, 0, 1} from the lowest bit up. Without a
        // count, one coil is read.
        QCOMPARE(b.client.read_coils(1, 0, 3), (std::vector<int>{1, 0, 1}));
        QCOMPARE(b.client.read_coils(1, 0), (std::vector<int>{1}));
        // The u32 reads ask for 2 registers at address 4, with input reads on 04 and holding reads
        // on 03. The doubles ask for 4 registers at 0x50 = 80, and the coils use function 01.
        const std::vector<Bytes> sent{fr("01 04 00 04 00 02"), fr("01 04 00 04 00 02"),
                                      fr("01 03 00 04 00 02"), fr("01 03 00 04 00 02"),
                                      fr("01 04 00 50 00 04"), fr("01 04 00 50 00 04"),
                                      fr("01 01 00 00 00 03"), fr("01 01 00 00 00 01")};
        QCOMPARE(b.st->writes.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) QCOMPARE(hexq(b.st->writes[i]), hexq(sent[i]));
    }

    // op selects the call in writes(): 0 write_u32, 1 write_single_register, 2 write_coil, 3
    // write_multiple_registers.
    void writes_data() {
        QTest::addColumn<int>("op");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<Bytes>("sent");
        // 70000 = 0x00011170 is written as two registers, high word first.
        QTest::newRow("u32 70000") << 0 << qlonglong(70000) << fr("01 10 00 0A 00 02 04 00 01 11 70");
        QTest::newRow("u32 -1") << 0 << qlonglong(-1) << fr("01 10 00 0A 00 02 04 FF FF FF FF");
        // 0x100000002 keeps only its low 32 bits, 0x00000002.
        QTest::newRow("u32 masked to 32 bits") << 0 << qlonglong(0x100000002LL)
                                               << fr("01 10 00 0A 00 02 04 00 00 00 02");
        // A single register keeps the low 16 bits: 70000 − 65536 = 4464 = 0x1170.
        QTest::newRow("single 70000") << 1 << qlonglong(70000) << fr("01 06 00 0A 11 70");
        QTest::newRow("coil 0xFF00") << 2 << qlonglong(0xFF00) << fr("01 05 00 0A FF 00");
        // The coil value goes out as given, so 1 is sent as 00 01 rather than FF 00.
        QTest::newRow("coil 1") << 2 << qlonglong(1) << fr("01 05 00 0A 00 01");
        // The -1 in the list is written as FFFF.
        QTest::newRow("multiple in order") << 3 << qlonglong(0)
                                           << fr("01 10 00 0A 00 03 06 00 07 00 08 FF FF");
    }
    void writes() {
        QFETCH(int, op);
        QFETCH(qlonglong, value);
        QFETCH(Bytes, sent);
        // A reply repeats the address and the value or quantity.
        const Bytes reply = op == 0   ? fr("01 10 00 0A 00 02")
                            : op == 3 ? fr("01 10 00 0A 00 03")
                                      : sent;
        // set_adapter_echo(false) declares that the adapter has no echo, so a 05 or 06 reply equal
        // to the request counts as the answer.
        Bench b(false, {now({reply})});
        b.client.set_adapter_echo(false);
        bool ok = false;
        switch (op) {
        case 0: ok = b.client.write_u32(1, 10, value); break;
        case 1: ok = b.client.write_single_register(1, 10, value); break;
        case 2: ok = b.client.write_coil(1, 10, value); break;
        case 3: ok = b.client.write_multiple_registers(1, 10, {7, 8, -1}); break;
        }
        // Each write returns true and goes out exactly once, byte for byte as listed in the row.
        QVERIFY(ok);
        QCOMPARE(b.st->writes.size(), std::size_t(1));
        QCOMPARE(hexq(b.st->writes[0]), hexq(sent));
    }

    // A frame that does not fit its request is passed over, traced, and
    // the search goes on for the right one within the same wait.
    void mismatched_replies_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<std::vector<Reply>>("replies");
        QTest::addColumn<QString>("result");  // reply hex, or error text
        QTest::addColumn<QStringList>("skipped");

        // r04 asks for four input registers at 80, so a fitting reply has byte count 8. h03 asks
        // for one holding register (byte count 2), and c01 for three coils (byte count 1).
        const Bytes r04 = build_read_input_registers(1, 80, 4);
        const Bytes ok04 = fr("01 04 08 40 59 00 00 00 00 00 00");
        const Bytes w06 = build_write_single_register(1, 26, 45);
        const Bytes w05 = build_write_coil(1, 23, 0xFF00);
        const Bytes w16 = build_write_multiple_registers(1, 24, {1, 2});
        const Bytes c01 = build_read_coils(1, 0, 3);
        const Bytes h03 = build_read_holding_registers(1, 44, 1);
        // skipped lists only the reason field of each passed-over frame, in order.
        auto row = [](const char* name, const Bytes& req, std::vector<Reply> replies,
                      const QString& result, QStringList skipped) {
            QTest::newRow(name) << req << replies << result << skipped;
        };
        auto skip = [](const QString& why) { return "丢弃不符合请求的帧: " + why; };
        // A write that met another frame is not sent again: that frame may
        // have been its answer, garbled.
        const QString unconfirmed = "写入未确认（已收到从机的数据，为免重复执行，未重发）：" + TIMEOUT;

        // When a read meets only a mismatched frame, the skip is traced and then, with zero
        // retries, the wait ends in TIMEOUT.
        row("04 answered by 03", r04, {now({fr("01 03 08 00 00 00 00 00 00 00 07")})}, TIMEOUT,
            {skip("功能码 0x03 不符（请求 0x04）")});
        row("04 answered by 06", r04, {now({fr("01 06 00 50 00 04")})}, TIMEOUT,
            {skip("功能码 0x06 不符（请求 0x04）")});
        row("four registers answered by two", r04, {now({fr("01 04 04 00 01 86 A0")})}, TIMEOUT,
            {skip("字节数 4 不符（应为 8）")});
        row("odd byte count", h03, {now({fr("01 03 03 00 01 02")})}, TIMEOUT,
            {skip("字节数 3 不符（应为 2）")});
        row("coils: byte count", c01, {now({fr("01 01 02 05 00")})}, TIMEOUT,
            {skip("字节数 2 不符（应为 1）")});
        // When a write meets only a mismatched frame, it fails with the unconfirmed text instead
        // of the plain time-out.
        row("write confirmed by 03", w06, {now({fr("01 03 04 00 00 00 2D")})}, unconfirmed,
            {skip("功能码 0x03 不符（请求 0x06）")});
        // For 05, 06 and 16, the reply's address and its value or quantity are compared with the
        // request's, shown as one eight-digit hex number: register 0x1B against 0x1A here.
        row("06 of another register", w06, {now({fr("01 06 00 1B 00 2D")})}, unconfirmed,
            {skip("地址/数值 0x001B002D 不符（请求 0x001A002D）")});
        row("05 of another value", w05, {now({fr("01 05 00 17 00 00")})}, unconfirmed,
            {skip("地址/数值 0x00170000 不符（请求 0x0017FF00）")});
        row("16 of another quantity", w16, {now({fr("01 10 00 18 00 03")})}, unconfirmed,
            {skip("地址/数值 0x00180003 不符（请求 0x00180002）")});
        // Exception frames are checked for slave and function as well; 0x83 answers function 03,
        // not the requested 04.
        row("exception from another slave", r04, {now({fr("09 84 02")})}, TIMEOUT,
            {skip("从机地址 9 不符（请求 1）")});
        row("exception of another function", r04, {now({fr("01 83 02")})}, TIMEOUT,
            {skip("功能码 0x83 不符（请求 0x04）")});
        // A mismatched frame ahead of the right one in the same read is passed over, and the right
        // one is returned.
        row("late answer ahead of the reply", r04,
            {now({cat(fr("01 03 04 00 00 00 07"), ok04)})}, hexq(ok04),
            {skip("功能码 0x03 不符（请求 0x04）")});
        row("late answer of the same kind ahead of the reply", r04,
            {now({cat(fr("01 04 04 00 01 86 A0"), ok04)})}, hexq(ok04),
            {skip("字节数 4 不符（应为 8）")});
        row("stale write reply ahead of the reply", w06,
            {now({cat(fr("01 06 00 0B 00 07"), fr("01 06 00 1A 00 2D"))})}, hexq(w06),
            {skip("地址/数值 0x000B0007 不符（请求 0x001A002D）")});
        // Noise that is no frame is thrown away as before, not passed over.
        row("bad CRC from another slave is noise", r04,
            {now({hx("07 04 02 00 00 00 00"), ok04})}, hexq(ok04), {});
    }

    // Each row runs with zero retries and no adapter echo. The skip reasons are the third field of
    // each trace line that holds the skip text.
    void mismatched_replies() {
        QFETCH(Bytes, request);
        QFETCH(std::vector<Reply>, replies);
        QFETCH(QString, result);
        QFETCH(QStringList, skipped);
        Bench b(false, replies);
        b.client.set_adapter_echo(false);
        QString got;
        try {
            got = hexq(b.client._transaction(request, 0));
        } catch (const ModbusError& e) {
            got = qs(e.what());
        }
        QCOMPARE(got, result);
        QStringList skips;
        for (const QString& line : b.trace)
            if (line.contains("丢弃不符合请求的帧")) skips << line.section('|', 2, 2);
        QCOMPARE(skips, skipped);
        // Each row makes exactly one write, whether it ends in success, TIMEOUT or an unconfirmed
        // write.
        QCOMPARE(b.st->writes.size(), std::size_t(1));
    }

    // A 05/06 reply is a copy of the request. With the adapter's echo still
    // unknown a lone copy may be the reply: the write may have been carried
    // out, so it is never sent again, and the outcome is not called success.
    void write_reply_and_echo_data() {
        // known -1 leaves the client's echo setting untouched, while 0 and 1 set it through
        // set_adapter_echo. learnt is what adapter_echo() reports afterwards, with -1 for empty.
        QTest::addColumn<int>("known");  // -1 unknown, 0 no echo, 1 echo
        QTest::addColumn<bool>("echo");
        QTest::addColumn<std::vector<Reply>>("replies");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("learnt");  // -1 unknown, 0, 1

        // Every row uses this write: slave 1, register 26, value 45.
        const Bytes w = build_write_single_register(1, 26, 45);
        const QString uncertain = "写入未确认：只收到一帧与请求完全相同的数据，无法判断是适配器回波还是"
                                  "从机应答；为免重复执行，未重发";
        // A lone copy with the echo unknown gives one write and the uncertain text. The echo also
        // stays unknown, since the copy could be either echo or reply.
        QTest::newRow("unknown, lone copy") << -1 << false << std::vector<Reply>{now({w})}
                                            << uncertain << 1 << -1;
        QTest::newRow("unknown, echo then silence") << -1 << true << std::vector<Reply>{}
                                                    << uncertain << 1 << -1;
        // With Bench's echo on and one scripted copy, the copy is returned and the echo is learnt
        // as present.
        QTest::newRow("unknown, echo and reply") << -1 << true << std::vector<Reply>{now({w})}
                                                 << hexq(w) << 1 << 1;
        QTest::newRow("unknown, echo then a later reply")
            << -1 << true << std::vector<Reply>{later({w})} << hexq(w) << 1 << 1;
        // A copy scripted with later() and no echo is taken as the reply, and the echo is learnt
        // as absent.
        QTest::newRow("unknown, reply after the wait")
            << -1 << false << std::vector<Reply>{later({w})} << hexq(w) << 1 << 0;
        QTest::newRow("no echo, prompt reply") << 0 << false << std::vector<Reply>{now({w})}
                                               << hexq(w) << 1 << 0;
        // With the echo known to be absent, silence uses all three retries: four writes, then
        // TIMEOUT.
        QTest::newRow("no echo, silence is retried") << 0 << false << std::vector<Reply>{}
                                                     << TIMEOUT << 4 << 0;
        QTest::newRow("echo, reply") << 1 << true << std::vector<Reply>{now({w})} << hexq(w) << 1
                                     << 1;
        QTest::newRow("echo, silence is retried") << 1 << true << std::vector<Reply>{} << TIMEOUT
                                                  << 4 << 1;
        // The adapter passes its echo on in two parts (scripted as replies).
        const Bytes head(w.begin(), w.begin() + 3), tail(w.begin() + 3, w.end());
        // Bench's echo flag is false here. The head and tail chunks play the echo, and w is the
        // reply.
        QTest::newRow("echo, slow echo, reply")
            << 1 << false << std::vector<Reply>{now({head, tail, w})} << hexq(w) << 1 << 1;
        // Four scripted replies, one per attempt, each hold only the two-part echo. Every attempt
        // is therefore silent after its echo, and all four writes are made.
        QTest::newRow("echo, slow echo, silence is retried")
            << 1 << false << std::vector<Reply>(4, now({head, tail})) << TIMEOUT << 4 << 1;
        // With the echo unknown, one copy in two chunks is treated like a lone copy: it is not
        // resent and the result is uncertain.
        QTest::newRow("unknown, slow copy, then silence")
            << -1 << false << std::vector<Reply>{now({head, tail})} << uncertain << 1 << -1;
    }

    // Every row sends the same write with three retries; the count of writes shows whether it was
    // sent again.
    void write_reply_and_echo() {
        QFETCH(int, known);
        QFETCH(bool, echo);
        QFETCH(std::vector<Reply>, replies);
        QFETCH(QString, result);
        QFETCH(int, writes);
        QFETCH(int, learnt);
        Bench b(echo, replies);
        if (known >= 0) b.client.set_adapter_echo(known == 1);
        QString got;
        try {
            got = hexq(b.client._transaction(build_write_single_register(1, 26, 45), 3));
        } catch (const ModbusError& e) {
            got = qs(e.what());
        }
        QCOMPARE(got, result);
        QCOMPARE(int(b.st->writes.size()), writes);
        // adapter_echo() returns an optional; its value becomes 0 or 1 here, and an empty one
        // becomes -1.
        const auto now_known = b.client.adapter_echo();
        QCOMPARE(now_known ? int(*now_known) : -1, learnt);
    }

    // A write goes out again only after complete silence: any byte that
    // came may be the slave's answer, so the write may have been carried
    // out. An exception is the slave's answer too. Reads are read again.
    void writes_resent_only_after_silence_data() {
        QTest::addColumn<Bytes>("request");
        QTest::addColumn<std::vector<Reply>>("replies");
        QTest::addColumn<QString>("result");  // reply hex, or the start of the error text
        QTest::addColumn<int>("writes");

        const Bytes w06 = build_write_single_register(1, 26, 45);
        const Bytes w16 = build_write_multiple_registers(1, 24, {1, 2});
        // bad06 and badR flip bits of their last byte with 0x5A, so their CRC no longer matches.
        Bytes bad06 = w06;
        bad06.back() ^= 0x5A;
        Bytes badR = R;
        badR.back() ^= 0x5A;
        const Bytes r16 = fr("01 10 00 18 00 02");
        // cut16 keeps only the first five bytes of r16, so the reply is incomplete.
        const Bytes cut16(r16.begin(), r16.begin() + 5);
        const QString unconfirmed = "写入未确认（已收到从机的数据，为免重复执行，未重发）：";
        auto row = [](const char* name, const Bytes& req, std::vector<Reply> replies,
                      const QString& result, int writes) {
            QTest::newRow(name) << req << replies << result << writes;
        };
        // A write that received any bytes makes one write. Its error starts with the unconfirmed
        // prefix, followed by the reason: CRC, time-out or incomplete frame.
        row("garbled reply", w06, {now({bad06}), now({w06})}, unconfirmed + "CRC 校验失败", 1);
        // An exception to a write is reported as that exception, code 0x04, and the write is not
        // resent.
        row("exception", w06, {now({fr("01 86 04")}), now({w06})}, "ModBus 异常 0x04: 从机故障", 1);
        row("a noise byte, then silence", w06, {now({hx("00")}), now({w06})},
            unconfirmed + "响应超时或无数据", 1);
        row("reply cut short", w16, {now({cut16}), now({r16})},
            unconfirmed + "响应帧不完整", 1);
        row("another slave's frame, then silence", w06, {now({fr("07 06 00 1A 00 2D")}), now({w06})},
            unconfirmed + "响应超时或无数据", 1);
        // Only total silence lets a write use all three retries: four writes.
        row("silence", w06, {}, TIMEOUT, 4);
        // The first attempt's scripted reply is empty, so the write is sent once more and the
        // second copy is returned.
        row("silence, then the reply", w06, {now({}), now({w06})}, hexq(w06), 2);
        row("noise byte before the reply", w06, {now({cat(hx("FF"), w06)})}, hexq(w06), 1);
        // Reads are sent again after a bad CRC or an exception, giving two writes each.
        row("read: garbled reply is read again", REQ, {now({badR}), now({R})}, hexq(R), 2);
        row("read: exception is read again", REQ, {now({fr("01 84 06")}), now({R})}, hexq(R), 2);
    }
    // Every row runs with three retries and the echo declared absent, so each copy of a 05 or 06
    // request is taken as the reply.
    void writes_resent_only_after_silence() {
        QFETCH(Bytes, request);
        QFETCH(std::vector<Reply>, replies);
        QFETCH(QString, result);
        QFETCH(int, writes);
        Bench b(false, replies);
        b.client.set_adapter_echo(false);
        QString got;
        try {
            got = hexq(b.client._transaction(request, 3));
        } catch (const ModbusError& e) {
            got = qs(e.what());
        }
        QVERIFY2(got.startsWith(result), qPrintable(got));
        QCOMPARE(int(b.st->writes.size()), writes);
    }

    // Any request shows the adapter: an echo in front, or a reply without one.
    void echo_learnt_from_reads_data() {
        // learnt uses the same -1, 0, 1 scheme as write_reply_and_echo.
        QTest::addColumn<bool>("echo");
        QTest::addColumn<std::vector<Reply>>("replies");
        QTest::addColumn<int>("learnt");
        // An echo with nothing after it still reveals the echo, while silence alone reveals
        // nothing.
        QTest::newRow("echo, no reply") << true << std::vector<Reply>{} << 1;
        QTest::newRow("echo, exception") << true << std::vector<Reply>{now({fr("01 84 02")})} << 1;
        QTest::newRow("reply") << false << std::vector<Reply>{now({R})} << 0;
        // An exception with no echo in front of it shows that there is no echo.
        QTest::newRow("exception") << false << std::vector<Reply>{now({fr("01 84 02")})} << 0;
        QTest::newRow("silence") << false << std::vector<Reply>{} << -1;
    }
    void echo_learnt_from_reads() {
        QFETCH(bool, echo);
        QFETCH(std::vector<Reply>, replies);
        QFETCH(int, learnt);
        // With zero retries, errors are swallowed because only the learnt echo state is checked.
        Bench b(echo, replies);
        try {
            b.client._transaction(REQ, 0);
        } catch (const ModbusError&) {
        }
        const auto known = b.client.adapter_echo();
        QCOMPARE(known ? int(*known) : -1, learnt);
        b.client.connect("script", 115200);
        QVERIFY(!b.client.adapter_echo());  // a new connection may be another adapter
    }
};

// QTEST_APPLESS_MAIN builds a main that runs every private slot of TestModbusClient without
// creating an application object. The moc include supplies the meta-object code those slots need.
QTEST_APPLESS_MAIN(TestModbusClient)
#include "test_modbus_client.moc"
