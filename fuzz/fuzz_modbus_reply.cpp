// The client's reply handling for every kind of request, fed by a scripted
// port. The input picks the request and the adapter, then scripts what the
// line carries after each write. Beyond crashes it checks what the link
// promises: a read returns exactly what was asked for, only link errors
// come out, a write is sent at most once per attempt, and a 05/06 write
// behind an echoing adapter is never confirmed by the echo alone.
#include "modbus/frames.h"
#include "modbus/modbus_client.h"
#include "../tests/script_port.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

using namespace qwt;
using qwt::test::Reply;
using qwt::test::ScriptPort;

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// Chunks: a header byte (length in bits 0-5; bit 6 starts the next reply;
// bit 7 holds the chunk back from the pre-read) and its bytes.
std::vector<Reply> script(Input& in) {
    std::vector<Reply> replies;
    while (in.n > 0 && replies.size() <= 8) {
        const std::uint8_t h = in.next();
        if (replies.empty() || (h & 0x40)) {
            replies.emplace_back();
            replies.back().first_ready = !(h & 0x80);
        }
        Bytes chunk;
        for (int i = 0; i < (h & 0x3F) && in.n > 0; ++i) chunk.push_back(in.next());
        replies.back().chunks.push_back(std::move(chunk));
    }
    return replies;
}

bool contains(const std::vector<Reply>& replies, const Bytes& frame) {
    for (const Reply& r : replies) {
        Bytes all;
        for (const Bytes& c : r.chunks) all.insert(all.end(), c.begin(), c.end());
        if (std::search(all.begin(), all.end(), frame.begin(), frame.end()) != all.end()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const int op = in.next() % 11;
    const std::uint8_t flags = in.next();
    const int slave = 1 + in.next() % 254;
    const int addr = (in.next() << 8) | in.next();
    const int count = 1 + in.next() % 125;
    const int value = (in.next() << 8) | in.next();
    const bool adapter_echoes = flags & 1;
    const int known = (flags >> 1) & 3;  // 0, 3 unknown; 1 no echo; 2 echo
    const int retries = (flags >> 3) & 3;
    const std::vector<Reply> replies = script(in);

    auto st = std::make_shared<ScriptPort::State>();
    st->echo = adapter_echoes;
    st->replies.assign(replies.begin(), replies.end());
    ModbusClient client([st](const std::string&) { return std::unique_ptr<SerialPort>(new ScriptPort(st)); });
    client.connect("fuzz", 9600);
    client.silence_ms = 0.0;
    client.set_sleep_function([](double) {});
    std::size_t traced = 0;
    client.set_frame_debug_callback([&traced](const std::string& a, const std::string& b,
                                              const std::string& c, std::optional<double>) {
        traced += a.size() + b.size() + c.size();
    });
    if (known == 1) client.set_adapter_echo(false);
    if (known == 2) client.set_adapter_echo(true);

    Bytes single_write;  // the 05/06 request, when that is the operation
    try {
        switch (op) {
        case 0:
            if (client.read_coils(slave, addr, count).size() != std::size_t(count))
                broken("coils: other count than asked for");
            break;
        case 1:
            if (client.read_holding_registers(slave, addr, count, retries).size() != std::size_t(count))
                broken("holding registers: other count than asked for");
            break;
        case 2:
            if (client.read_input_registers(slave, addr, count, retries).size() != std::size_t(count))
                broken("input registers: other count than asked for");
            break;
        case 3:
            single_write = build_write_coil(slave, addr, value);
            client.write_coil(slave, addr, value);
            break;
        case 4:
            single_write = build_write_single_register(slave, addr, value);
            client.write_single_register(slave, addr, value);
            break;
        case 5: {
            std::vector<long long> values;
            for (int i = 0; i < 1 + count % 4; ++i) values.push_back(value + i);
            client.write_multiple_registers(slave, addr, values);
            break;
        }
        case 6: client.read_input_double(slave, addr, retries); break;
        case 7: client.read_i32(slave, addr); break;
        case 8:
            if (client.broadcast_read_input_u32(255, addr, 1 + count % 8, 0.1).size() > std::size_t(1 + count % 8))
                broken("group read: more answers than asked for");
            break;
        case 9:
            for (const auto& [who, regs] : client.broadcast_read_input_registers(255, addr, 1 + count % 4,
                                                                                1 + value % 8, 0.1))
                if (regs.size() != std::size_t(1 + count % 4) || who < 0 || who > 255)
                    broken("group read: answer of another size");
            break;
        default: {
            const Bytes req = build_read_input_registers(slave, addr, count);
            const Bytes resp = client._transaction(req, retries);
            if (!crc_ok(resp) || reply_mismatch(req, resp)) broken("reply does not fit its request");
            break;
        }
        }
        // Confirmed by a reply that the line really carried, not by the echo.
        if (!single_write.empty() && adapter_echoes && known != 1 && !contains(replies, single_write))
            broken("write confirmed by the adapter's echo");
    } catch (const ModbusError&) {
        // Link failures are the expected outcome of most scripts.
    }
    if (st->writes.size() > 4) broken("more writes than attempts");
    return 0;
}
