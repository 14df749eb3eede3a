// Link timing on the simulated bus: polling cycles (one transaction per probe,
// no retries) and group reads, at three baud rates. Each case prints the
// measured cycle time beside the protocol floor: the silences and waits the
// engine must keep plus the time the request and the replies need on the
// wire (the device's turnaround and the gaps between group answers are part
// of the replies' arrival). Targets: 1.02 for polling, 1.10 for group reads.
#include "modbus/modbus_client.h"
#include "protocol_floor.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace qwt;
using namespace qwt::sim;
using namespace qwt::bench;

namespace {

struct Case {
    bool group;
    int probes;
    int baud;
    int cycles;
};

struct Result {
    double measured;
    double floor;
};

Result run(const Case& c) {
    auto bus = std::make_shared<SimBus>(c.baud);
    std::vector<int> addrs(c.probes);
    std::iota(addrs.begin(), addrs.end(), 1);
    bus->add_probes(ProbeKind::Transmittance, addrs);
    bus->set_group_gap_chars(kGapChars);
    const std::string name = "bench-link-" + std::to_string(c.baud) + "-" + std::to_string(c.probes);
    register_sim_bus(name, bus);

    ModbusClient client;
    client.connect(name, c.baud, 8, 'N', 1, 0.3);
    client.set_port_timeout(0.05);  // as while the poll thread runs
    const double silence_ms = c.probes == 1 ? 3.0 : 15.0;
    client.silence_ms = silence_ms;
    const double first_timeout = c.probes * 0.005 + 0.3;

    auto cycle = [&] {
        if (c.group) {
            const auto got = client.broadcast_read_input_u32(255, 4, c.probes, first_timeout);
            if (static_cast<int>(got.size()) != c.probes) throw std::runtime_error("answers missing");
        } else {
            for (int a : addrs) client.read_input_u32(a, 4, 0);
        }
    };
    cycle();  // warm-up
    const double start = bench::steady_s();
    for (int i = 0; i < c.cycles; ++i) cycle();
    const double measured = (bench::steady_s() - start) / c.cycles;
    client.disconnect();
    unregister_virtual_port(name);

    const double floor = c.group ? group_floor(c.probes, c.baud, bus->turnaround())
                                 : poll_floor(c.probes, c.baud, silence_ms / 1000.0, bus->turnaround());
    return {measured, floor};
}

}  // namespace

int main() {
    const std::vector<Case> cases = {
        {false, 1, 9600, 40},    {false, 1, 57600, 60},    {false, 1, 115200, 60},
        {false, 10, 9600, 6},    {false, 10, 57600, 10},   {false, 10, 115200, 10},
        {false, 100, 9600, 1},   {false, 100, 57600, 2},   {false, 100, 115200, 2},
        {true, 10, 9600, 20},    {true, 10, 57600, 40},    {true, 10, 115200, 40},
        {true, 100, 9600, 4},    {true, 100, 57600, 10},   {true, 100, 115200, 10},
    };
    std::printf("%-8s %6s %7s %7s %12s %12s %7s %7s\n", "mode", "probes", "baud", "cycles",
                "measured_ms", "floor_ms", "ratio", "target");
    bool all_ok = true;
    for (const auto& c : cases) {
        const Result r = run(c);
        const double ratio = r.measured / r.floor;
        const double target = c.group ? 1.10 : 1.02;
        all_ok = all_ok && ratio <= target;
        std::printf("%-8s %6d %7d %7d %12.2f %12.2f %7.3f %7.2f%s\n", c.group ? "group" : "poll",
                    c.probes, c.baud, c.cycles, r.measured * 1000, r.floor * 1000, ratio, target,
                    ratio <= target ? "" : "  OVER");
        std::fflush(stdout);
    }
    std::printf("%s\n", all_ok ? "all within target" : "some cases over target");
    return 0;
}
