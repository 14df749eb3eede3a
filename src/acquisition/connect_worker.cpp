/*
 * Opens the port as 8N1 with the request's response time-out, then proves a probe answers. Through
 * the group address, a measurement read must succeed and register 21 is read back for the real
 * address; otherwise each configured address is tried in turn until one answers. Any failure
 * closes the client and reports the message with the master address, and choose_port picks the
 * default port index.
 */
#include "acquisition/connect_worker.h"

#include "core/profile.h"
#include "modbus/modbus_client.h"

#include <stdexcept>

namespace qwt {

namespace {
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("connection attempt cancelled") {}
};

void check_cancel(const ConnectRequest& req) {
    if (req.cancel && req.cancel->load()) throw Cancelled();
}
}  // namespace

namespace {
// COM1 matches in any letter case, while /dev/ttyS0 must match exactly.
bool is_builtin_first_port(const QString& name) {
    return name.toUpper() == QLatin1String("COM1") || name == QLatin1String("/dev/ttyS0");
}
}  // namespace

// For example, names {COM1, COM3} with no stored or preferred port give 1; an empty list also
// yields 0.
int choose_port(const QStringList& names, const QString& last, const QStringList& preferred) {
    const int stored = last.isEmpty() ? -1 : names.indexOf(last);
    if (stored >= 0) return stored;
    for (const QString& p : preferred) {
        const int i = names.indexOf(p);
        if (i >= 0) return i;
    }
    for (int i = 0; i < names.size(); ++i)
        if (!is_builtin_first_port(names[i])) return i;
    return 0;
}

ConnectResult run_connect(ModbusClient& client, const ConnectRequest& req) {
    ConnectResult res;
    res.addr = req.master;
    try {
        client.timeout = req.resp_timeout;
        client.connect(req.port, req.baud, 8, 'N', 1, req.resp_timeout);
        if (req.master == GROUP_ADDR) {
            read_measure(client, GROUP_ADDR, 3);
            try {
                const Registers r =
                    client.read_holding_registers(GROUP_ADDR, ADDR_READBACK_REGISTER, 1, 3);
                // The read-back value is kept only in 1..255; any other value or a failed read
                // leaves the address at 255.
                if (!r.empty() && r[0] >= 1 && r[0] <= 255) res.addr = r[0];
            } catch (...) {
                // The device's own address is a courtesy; 255 keeps working.
            }
        } else {
            bool found = false;
            for (int a : req.addrs) {
                // Checking before each address ends a cancelled scan between transactions.
                // Cancelled is rethrown past the per-address catch, so it is not mistaken for a
                // silent probe and reaches the std::exception handler below.
                check_cancel(req);
                try {
                    read_measure(client, a, 1);
                    res.addr = a;
                    found = true;
                    break;
                } catch (const Cancelled&) {
                    throw;
                } catch (...) {
                }
            }
            if (!found) throw std::runtime_error("所有探头地址均无响应");
        }
        res.ok = true;
        return res;
    } catch (const PortAccessDenied& e) {
        res.msg = QString::fromUtf8(e.what());
        res.denied_port = QString::fromStdString(e.port());
    } catch (const std::exception& e) {
        res.msg = QString::fromUtf8(e.what());
    } catch (...) {
        res.msg = QStringLiteral("unknown error");
    }
    // Errors while closing are swallowed so the failure result is still returned.
    try {
        client.disconnect();
    } catch (...) {
    }
    res.ok = false;
    res.addr = req.master;
    return res;
}

}  // namespace qwt
