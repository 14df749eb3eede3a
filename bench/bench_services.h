// Window services for benchmarks that drive a real tab without a main
// window: a client of their own, no log, no toasts.
#pragma once
#include "modbus/modbus_client.h"
#include "shell/window_services.h"

namespace qwt {

class BenchServices : public WindowServices {
public:
    ModbusClient& client() override { return client_; }
    int slave_addr() const override { return 1; }
    void set_slave_addr(int) override {}
    bool broadcast_mode() const override { return false; }
    int slave_for(bool) const override { return 1; }
    void log(const QString&) override {}
    void show_toast(const QString&, int) override {}
    QTabWidget* tabs() override { return nullptr; }
    NetworkTab* tab_network() override { return nullptr; }
    CommandTab* tab_command() override { return nullptr; }
    QWidget* window_widget() override { return nullptr; }

private:
    ModbusClient client_;
};

}  // namespace qwt
