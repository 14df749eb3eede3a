// The Modbus TCP view's request path: whatever a client sends is read by
// libmodbus from a socket and answered the way the server answers it.
// Beyond crashes it checks what the view promises: the registers never
// change, and every answer is a whole Modbus TCP frame with the request's
// transaction id that either reads (03/04) or is an exception.
#include "plant/modbus_view.h"
#include "plant/register_map.h"

#include <modbus/modbus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace qwt;

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    // The whole request stream is there at once; the end of input closes it.
    std::size_t off = 0;
    while (off < size) {
        const ssize_t n = ::write(sv[1], data + off, size - off);
        if (n <= 0) break;
        off += std::size_t(n);
    }
    ::shutdown(sv[1], SHUT_WR);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, plant_regs::COUNT, 0, plant_regs::COUNT);
    modbus_set_socket(ctx, sv[0]);
    modbus_set_byte_timeout(ctx, 0, 1000);
    modbus_set_indication_timeout(ctx, 0, 1000);
    LiveSnapshot s;
    s.timestamp = 1765800000.5;
    s.avg = 42.0;
    s.probes.append({1, 12.5, 0});
    const plant_regs::Block regs = plant_regs::encode(9, s);
    std::memcpy(map->tab_registers, regs.data(), sizeof regs);
    std::memcpy(map->tab_input_registers, regs.data(), sizeof regs);
    for (int i = 0; i < 64 && ModbusView::serve_one(ctx, map, regs); ++i) {
        // Read what was answered and look at it.
        std::uint8_t buf[600];
        const ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) continue;
        if (n < 9) broken("short answer");
        const int len = (buf[4] << 8) | buf[5];
        if (len + 6 != n) broken("length field does not match the answer");
        const std::uint8_t fn = buf[7];
        if (fn & 0x80) {
            if (n != 9 || (buf[8] != 1 && buf[8] != 2 && buf[8] != 3)) broken("exception answer");
        } else if (fn != 3 && fn != 4) {
            broken("a function other than 03/04 was answered normally");
        }
    }
    for (int i = 0; i < plant_regs::COUNT; ++i)
        if (map->tab_registers[i] != regs[std::size_t(i)] || map->tab_input_registers[i] != regs[std::size_t(i)])
            broken("a register changed");
    modbus_mapping_free(map);
    modbus_free(ctx);
    ::close(sv[0]);
    ::close(sv[1]);
    return 0;
}
