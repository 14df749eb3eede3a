// What the main window offers its tabs. The tabs hold this interface rather
// than the concrete window so that they can be built and tested alone.
#pragma once
#include <QString>

class QTabWidget;
class QWidget;

namespace qwt {

class ModbusClient;
class NetworkTab;
class ConsoleLink;

class WindowServices {
public:
    virtual ~WindowServices() = default;

    virtual ModbusClient& client() = 0;
    // Port-set slave address for every command and read (window thread).
    virtual int slave_addr() const = 0;
    virtual void set_slave_addr(int addr) = 0;
    virtual bool broadcast_mode() const = 0;
    // Always slave_addr(): writes never go to the group-read address.
    virtual int slave_for(bool is_addr_cmd = false) const = 0;
    // Safe from any thread; lines reach the log tab in order.
    virtual void log(const QString& msg) = 0;
    virtual void show_toast(const QString& text, int duration_ms = 1500) = 0;

    virtual QTabWidget* tabs() = 0;
    virtual NetworkTab* tab_network() = 0;  // may be null
    virtual ConsoleLink* tab_command() = 0;  // may be null
    virtual QWidget* window_widget() = 0;   // for centring dialogs
};

}  // namespace qwt
