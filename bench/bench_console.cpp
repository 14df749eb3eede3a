// Console read-all on the simulated line at 57600 baud, one instrument of
// each kind: every transaction a read of all parameters makes (every input
// register row, every coil row that shows a value, every single-register row
// that is read back, every holding row), run one after another as a single
// thread would, against the sum of those transactions' protocol floors.
// Every read must succeed; failures are printed.
#include "core/profile.h"
#include "core/register_codec.h"
#include "modbus/frames.h"
#include "modbus/modbus_client.h"
#include "protocol_floor.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qwt;
using namespace qwt::sim;
using namespace qwt::bench;

namespace {

constexpr int kBaud = 57600;
constexpr int kRounds = 5;

struct Read {
    std::string what;
    std::size_t reply_len;
    std::function<void(ModbusClient&)> run;
};

// The reads of one read-all, in the console's order.
std::vector<Read> read_all(const Profile& p) {
    std::vector<Read> reads;
    for (const RegisterEntry& r : *p.input_registers)
        reads.push_back({r.name.toStdString(), 5 + 2 * std::size_t(r.count), [r](ModbusClient& c) {
                             regs_to_value(c.read_input_registers(1, r.addr, r.count, 0), r.dtype);
                         }});
    for (const CommandEntry& e : *p.coil_commands) {
        // Triggers and hidden rows have no current value to read.
        if (e.is_separator() || e.type != QLatin1String("choice") || e.hide_current) continue;
        const int a = *e.addr;
        reads.push_back({e.name.toStdString(), 6, [a](ModbusClient& c) {
                             if (c.read_coils(1, a, 1).size() != 1) throw std::runtime_error("no coil");
                         }});
    }
    for (const CommandEntry& e : *p.single_reg_commands) {
        if (e.noread) continue;
        const int a = *e.addr;
        reads.push_back({e.name.toStdString(), 7, [a](ModbusClient& c) {
                             if (c.read_holding_registers(1, a, 1, 0).size() != 1)
                                 throw std::runtime_error("no register");
                         }});
    }
    for (const RegisterEntry& r : *p.holding_registers)
        reads.push_back({r.name.toStdString(), 5 + 2 * std::size_t(r.count), [r](ModbusClient& c) {
                             regs_to_value(c.read_holding_registers(1, r.addr, r.count, 0), r.dtype);
                         }});
    return reads;
}

ProbeKind kind_of(const QString& key) {
    if (key == QLatin1String("irradiance")) return ProbeKind::Irradiance;
    if (key == QLatin1String("luminance")) return ProbeKind::Luminance;
    return ProbeKind::Transmittance;
}

}  // namespace

int main() {
    int failures = 0;
    for (const auto& [key, profile] : PROFILES()) {
        auto bus = std::make_shared<SimBus>(kBaud);
        bus->add_probe(kind_of(key), 1);
        const std::string port = "bench-console-" + key.toStdString();
        register_sim_bus(port, bus);

        ModbusClient client;
        client.connect(port, kBaud, 8, 'N', 1, 0.3);
        const std::vector<Read> reads = read_all(profile);

        double floor = 0;
        for (const Read& r : reads)
            floor += transaction_floor(8, r.reply_len, kBaud, client.silence_ms / 1000.0, bus->turnaround());

        auto one_round = [&] {
            for (const Read& r : reads) {
                try {
                    r.run(client);
                } catch (const std::exception& e) {
                    ++failures;
                    std::printf("  FAILED %s %s: %s\n", key.toUtf8().constData(), r.what.c_str(), e.what());
                }
            }
        };
        one_round();  // warm-up
        const double start = steady_s();
        for (int i = 0; i < kRounds; ++i) one_round();
        const double measured = (steady_s() - start) / kRounds;
        client.disconnect();
        unregister_virtual_port(port);

        std::printf("%-13s read-all %2zu transactions at %d baud: measured %7.2f ms, floor %7.2f ms, ratio %.3f\n",
                    key.toUtf8().constData(), reads.size(), kBaud, measured * 1000, floor * 1000,
                    measured / floor);
        std::fflush(stdout);
    }
    std::printf("%s\n", failures ? "some reads failed" : "every read answered");
    return failures ? 1 : 0;
}
