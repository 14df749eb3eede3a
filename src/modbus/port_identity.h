// Who a serial port is, beyond its name: the USB adapter behind it. An
// adapter that drops off the bus and comes back often gets another name
// (COM5 -> COM7, ttyUSB0 -> ttyUSB1) but keeps its vendor, product and
// serial number, so a lost connection is resumed on the adapter, not the name.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qwt {

struct PortIdentity {
    std::string name;
    int vid = -1;  // USB vendor id, -1 where the system gives none
    int pid = -1;  // USB product id
    std::string serial;

    bool has_usb() const { return vid >= 0 && pid >= 0; }
    bool same_adapter(const PortIdentity& o) const {
        return has_usb() && vid == o.vid && pid == o.pid && serial == o.serial;
    }
};

// The ports the system lists, with the USB identity where it has one,
// followed by the registered virtual ports (with the identity given them).
std::vector<PortIdentity> list_port_identities();

// Gives a registered virtual port a USB identity (simulated adapters).
void set_virtual_port_identity(const std::string& name, int vid, int pid, const std::string& serial);
void clear_virtual_port_identity(const std::string& name);
// The identity of `name` as listed now; only the name when it is not listed.
PortIdentity identity_of(const std::string& name, const std::vector<PortIdentity>& listed);

// The port under which the adapter of `lost` is back, if it is. A USB
// adapter matches on vendor, product and serial number; without a serial
// number several equal adapters cannot be told apart, so only a single
// candidate (or one under the old name) is taken. A port without USB
// identity matches on its name alone.
std::optional<std::string> find_returned_port(const PortIdentity& lost,
                                              const std::vector<PortIdentity>& listed);

}  // namespace qwt
