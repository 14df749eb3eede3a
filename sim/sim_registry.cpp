/*
 * Binds a port name to a factory that opens a new VirtualPort on the shared bus.
 */
#include "sim/virtual_port.h"

namespace qwt::sim {

void register_sim_bus(const std::string& name, std::shared_ptr<SimBus> bus) {
    register_virtual_port(name, [bus](const std::string&) -> std::unique_ptr<SerialPort> {
        return std::make_unique<VirtualPort>(bus);
    });
}

}  // namespace qwt::sim
