/*
 * Builds the in-process demo bus. Each instrument kind gets one lazily created simulated bus with
 * a probe at every demo address. The registered DEMO port factory gives every opened port a new
 * virtual port on the bus of the instrument active at that moment.
 */
#include "app/demo_bus.h"

#include "core/extra_ports.h"
#include "core/profile.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QSettings>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace qwt {

namespace {

sim::ValueScript gentle_value(sim::ProbeKind kind, int address) {
    const double mean = kind == sim::ProbeKind::Transmittance ? 88.0 : 520.0;
    const double amp = kind == sim::ProbeKind::Transmittance ? 3.0 : 35.0;
    const double phase = address * 0.7;
    return sim::ValueScript::custom([=](std::uint64_t i) {
        const double t = static_cast<double>(i);
        // The two sines keep the value within mean ± 1.3 × amp: 84.1 to 91.9 for transmittance,
        // 474.5 to 565.5 otherwise. For address 1 at i = 0 it is about 88 + 1.93 + 0.89 = 90.8.
        return mean + amp * std::sin(t * 0.12 + phase) + 0.3 * amp * std::sin(t * 0.71 + 2 * phase);
    });
}

// One bus per instrument kind for the whole run, so that what the console
// writes to a demo probe survives reconnects.
std::shared_ptr<sim::SimBus> bus_for_active() {
    static std::mutex m;
    static std::map<sim::ProbeKind, std::shared_ptr<sim::SimBus>> buses;
    const QString key = active_snapshot().key;
    const sim::ProbeKind kind =
        sim::parse_kind(key.toStdString()).value_or(sim::ProbeKind::Transmittance);
    std::lock_guard<std::mutex> g(m);
    auto& bus = buses[kind];
    if (!bus) {
        bus = std::make_shared<sim::SimBus>();
        for (int addr : demo_probe_addresses())
            bus->add_probe(kind, addr)->set_value(gentle_value(kind, addr));
    }
    return bus;
}

}  // namespace

// Returns every address from DEMO_FIRST_ADDR to DEMO_LAST_ADDR inclusive, 100 entries with the
// current constants.
std::vector<int> demo_probe_addresses() {
    std::vector<int> out;
    for (int a = DEMO_FIRST_ADDR; a <= DEMO_LAST_ADDR; ++a) out.push_back(a);
    return out;
}

void install_demo_port() {
    register_virtual_port(DEMO_PORT, [](const std::string&) -> std::unique_ptr<SerialPort> {
        return std::make_unique<sim::VirtualPort>(bus_for_active(), sim::VirtualPort::FollowBaud::Yes);
    });
    add_extra_port(QString::fromLatin1(DEMO_PORT));
}

void prefer_demo_port() { set_run_port(QString::fromLatin1(DEMO_PORT)); }

}  // namespace qwt
