// Window services for tab tests: a client that is never connected, a log
// that keeps its lines, toasts counted.
#pragma once
#include "modbus/modbus_client.h"
#include "shell/window_services.h"

#include <QStringList>

namespace qwt {

class FakeWindowServices : public WindowServices {
public:
    ModbusClient& client() override { return client_; }
    int slave_addr() const override { return slave_; }
    void set_slave_addr(int addr) override { slave_ = addr; }
    bool broadcast_mode() const override { return false; }
    int slave_for(bool) const override { return slave_; }
    void log(const QString& msg) override { lines.append(msg); }
    void show_toast(const QString& text, int) override { toasts.append(text); }
    QTabWidget* tabs() override { return nullptr; }
    NetworkTab* tab_network() override { return nullptr; }
    CommandTab* tab_command() override { return nullptr; }
    QWidget* window_widget() override { return nullptr; }

    QStringList lines;
    QStringList toasts;

private:
    ModbusClient client_;
    int slave_ = 1;
};

}  // namespace qwt
