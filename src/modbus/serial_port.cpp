/*
 * Keeps a name-keyed registry of virtual-port factories behind one mutex and picks the SerialPort
 * implementation for a name: a registered factory first, else the platform's port. It also lists
 * system port names and sorts open failures into permission errors and all others.
 */
#include "modbus/serial_port.h"

#ifdef _WIN32
#include "modbus/win_serial_port.h"
#else
#include "modbus/sp_serial_port.h"
#include "modbus/tty_port.h"

#include <libserialport.h>

#include <climits>
#include <cstdlib>
#endif

#include <cerrno>
#include <map>
#include <mutex>

namespace qwt {

namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, PortFactory>& registry() {
    static std::map<std::string, PortFactory> r;
    return r;
}

}  // namespace

bool is_permission_error(int err) {
#ifdef _WIN32
    (void)err;
    return false;
#else
    return err == EACCES || err == EPERM;
#endif
}

void throw_open_error(const std::string& port, int err, const std::string& what) {
    // Permission errors get their own type so the port name reaches the handler with the message.
    if (is_permission_error(err)) throw PortAccessDenied(port, what);
    throw SerialError(what);
}

void register_virtual_port(const std::string& name, PortFactory factory) {
    std::lock_guard<std::mutex> g(registry_mutex());
    // A second registration under the same name replaces the first factory.
    registry()[name] = std::move(factory);
}

void unregister_virtual_port(const std::string& name) {
    std::lock_guard<std::mutex> g(registry_mutex());
    registry().erase(name);
}

std::vector<std::string> virtual_port_names() {
    std::lock_guard<std::mutex> g(registry_mutex());
    std::vector<std::string> names;
    // std::map iterates in key order, so the names come out sorted.
    for (const auto& kv : registry()) names.push_back(kv.first);
    return names;
}

std::unique_ptr<SerialPort> make_port(const std::string& name) {
    // The factory is copied so it stays usable after the lock is released, even if its entry is
    // unregistered meanwhile.
    PortFactory f;
    {
        std::lock_guard<std::mutex> g(registry_mutex());
        const auto it = registry().find(name);
        if (it != registry().end()) f = it->second;
    }
    // Called outside the registry lock: a factory may itself register ports.
    if (f) return f(name);
#ifdef _WIN32
    return std::make_unique<WinSerialPort>();
#else
    // libserialport refuses pseudo-terminals (no modem lines, not under
    // /sys/class/tty); the standalone simulator and other soft buses live on
    // them, so those go through plain termios.
    char resolved[PATH_MAX];
    // realpath follows symlinks, so a link that leads to a pseudo-terminal also gets TtyPort; a
    // name realpath cannot resolve falls through to SpSerialPort.
    if (realpath(name.c_str(), resolved) && std::string(resolved).rfind("/dev/pts/", 0) == 0)
        return std::make_unique<TtyPort>();
    return std::make_unique<SpSerialPort>();
#endif
}

std::vector<std::string> list_serial_ports() {
#ifdef _WIN32
    std::vector<std::string> names;
    for (const PortIdentity& p : list_win_ports()) names.push_back(p.name);
    return names;
#else
    sp_port** list = nullptr;
    const sp_return r = sp_list_ports(&list);
    if (r != SP_OK) {
        std::string msg = "could not list serial ports";
        // Only SP_ERR_FAIL comes with a system error message; other codes keep the short text.
        if (r == SP_ERR_FAIL) {
            char* m = sp_last_error_message();
            if (m) {
                msg += std::string(": ") + m;
                sp_free_error_message(m);
            }
        }
        throw SerialError(msg);
    }
    std::vector<std::string> names;
    // Entries without a name are skipped; the list is freed only after every name has been copied
    // out.
    for (sp_port** p = list; p && *p; ++p) {
        const char* n = sp_get_port_name(*p);
        if (n) names.emplace_back(n);
    }
    sp_free_port_list(list);
    return names;
#endif
}

}  // namespace qwt
