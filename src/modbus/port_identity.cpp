/*
 * Lists serial ports with their USB identity and finds the port under which a lost adapter has
 * reappeared. System ports come from the Win32 helper or from libserialport. Names from the
 * virtual-port registry follow them, each paired with the identity stored through
 * set_virtual_port_identity or with its name alone. That store is one map shared by all threads
 * and guarded by one mutex. find_returned_port matches a lost identity against a list as
 * list_port_identities returns it.
 */
#include "modbus/port_identity.h"

#include "modbus/serial_port.h"

#ifdef _WIN32
#include "modbus/win_serial_port.h"
#else
#include <libserialport.h>
#endif

#include <map>
#include <mutex>

namespace qwt {

namespace {
// Function-local statics are built on first use, so callers during static initialisation of other
// files still find them constructed.
std::mutex& ids_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, PortIdentity>& virtual_ids() {
    static std::map<std::string, PortIdentity> ids;
    return ids;
}
}  // namespace

void set_virtual_port_identity(const std::string& name, int vid, int pid, const std::string& serial) {
    std::lock_guard<std::mutex> g(ids_mutex());
    virtual_ids()[name] = PortIdentity{name, vid, pid, serial};
}

void clear_virtual_port_identity(const std::string& name) {
    std::lock_guard<std::mutex> g(ids_mutex());
    virtual_ids().erase(name);
}

std::vector<PortIdentity> list_port_identities() {
#ifdef _WIN32
    std::vector<PortIdentity> out = list_win_ports();
#else
    std::vector<PortIdentity> out;
    sp_port** list = nullptr;
    if (sp_list_ports(&list) == SP_OK) {
        for (sp_port** p = list; p && *p; ++p) {
            const char* n = sp_get_port_name(*p);
            if (!n) continue;
            PortIdentity id;
            id.name = n;
            if (sp_get_port_transport(*p) == SP_TRANSPORT_USB) {
                // Both stay -1 when the library reports no ids, so has_usb() is false for this
                // port.
                int vid = -1, pid = -1;
                if (sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
                    id.vid = vid;
                    id.pid = pid;
                }
                if (const char* s = sp_get_port_usb_serial(*p)) id.serial = s;
            }
            out.push_back(std::move(id));
        }
        sp_free_port_list(list);
    }
#endif
    // Taken before ids_mutex is locked: virtual_port_names locks the registry mutex, so the two
    // locks are never held together here.
    const std::vector<std::string> virt = virtual_port_names();
    std::lock_guard<std::mutex> g(ids_mutex());
    for (const std::string& n : virt) {
        const auto it = virtual_ids().find(n);
        // A virtual port without a stored identity is listed by name only.
        out.push_back(it != virtual_ids().end() ? it->second : PortIdentity{n, -1, -1, {}});
    }
    return out;
}

PortIdentity identity_of(const std::string& name, const std::vector<PortIdentity>& listed) {
    for (const PortIdentity& id : listed)
        if (id.name == name) return id;
    return PortIdentity{name, -1, -1, {}};
}

std::optional<std::string> find_returned_port(const PortIdentity& lost,
                                              const std::vector<PortIdentity>& listed) {
    if (!lost.has_usb()) {
        for (const PortIdentity& id : listed)
            if (id.name == lost.name) return id.name;
        return std::nullopt;
    }
    std::vector<const PortIdentity*> same;
    for (const PortIdentity& id : listed)
        if (lost.same_adapter(id)) same.push_back(&id);
    // An adapter still under its old name wins, even when several equal adapters are listed.
    for (const PortIdentity* id : same)
        if (id->name == lost.name) return id->name;
    if (same.empty()) return std::nullopt;
    // A serial number names one adapter; without one, two equal adapters
    // would be a guess, and the wrong one would feed wrong readings.
    if (!lost.serial.empty() || same.size() == 1) return same.front()->name;
    return std::nullopt;
}

}  // namespace qwt
