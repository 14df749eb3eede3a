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

// Follows the master's baud rate so that the demo answers whatever rate the
// operator picks; everything else is the simulated port's.
class DemoPort : public SerialPort {
public:
    explicit DemoPort(std::shared_ptr<sim::SimBus> bus)
        : bus_(std::move(bus)), port_(std::make_unique<sim::VirtualPort>(bus_)) {}
    void open(const std::string& name, int baudrate, int databits, char parity, int stopbits,
              double timeout_s) override {
        bus_->set_baud(baudrate);
        port_->open(name, baudrate, databits, parity, stopbits, timeout_s);
    }
    void close() override { port_->close(); }
    bool is_open() const override { return port_->is_open(); }
    int baudrate() const override { return port_->baudrate(); }
    double timeout() const override { return port_->timeout(); }
    void set_timeout(double t) override { port_->set_timeout(t); }
    void write(const Bytes& data) override { port_->write(data); }
    void flush() override { port_->flush(); }
    Bytes read(std::size_t n) override { return port_->read(n); }
    std::size_t in_waiting() override { return port_->in_waiting(); }
    std::size_t out_waiting() override { return port_->out_waiting(); }
    void reset_input_buffer() override { port_->reset_input_buffer(); }
    void reset_output_buffer() override { port_->reset_output_buffer(); }

private:
    std::shared_ptr<sim::SimBus> bus_;
    std::unique_ptr<sim::VirtualPort> port_;
};

sim::ValueScript gentle_value(sim::ProbeKind kind, int address) {
    const double mean = kind == sim::ProbeKind::Transmittance ? 88.0 : 520.0;
    const double amp = kind == sim::ProbeKind::Transmittance ? 3.0 : 35.0;
    const double phase = address * 0.7;
    return sim::ValueScript::custom([=](std::uint64_t i) {
        const double t = static_cast<double>(i);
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

std::vector<int> demo_probe_addresses() {
    std::vector<int> out;
    for (int a = DEMO_FIRST_ADDR; a <= DEMO_LAST_ADDR; ++a) out.push_back(a);
    return out;
}

void install_demo_port() {
    register_virtual_port(DEMO_PORT, [](const std::string&) -> std::unique_ptr<SerialPort> {
        return std::make_unique<DemoPort>(bus_for_active());
    });
    add_extra_port(QString::fromLatin1(DEMO_PORT));
}

void prefer_demo_port() { set_run_port(QString::fromLatin1(DEMO_PORT)); }

}  // namespace qwt
