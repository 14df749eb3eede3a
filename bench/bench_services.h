// Window services for benchmarks that drive a real tab without a main
// window: a client of their own, log lines only counted, no toasts.
#pragma once
#include "core/window_services.h"
#include "modbus/modbus_client.h"

#include <atomic>

namespace qwt {

class BenchServices : public WindowServices {
public:
    ModbusClient& client() override { return client_; }
    int slave_addr() const override { return slave_; }
    void set_slave_addr(int a) override { slave_ = a; }
    bool broadcast_mode() const override { return broadcast; }
    int slave_for(bool) const override { return slave_; }
    // Poll threads log from their own thread.
    void log(const QString&) override { ++log_lines; }
    void show_toast(const QString&, int) override {}
    QTabWidget* tabs() override { return nullptr; }
    NetworkTab* tab_network() override { return nullptr; }
    ConsoleLink* tab_command() override { return nullptr; }
    QWidget* window_widget() override { return nullptr; }

    bool broadcast = false;
    std::atomic<int> log_lines{0};

private:
    ModbusClient client_;
    int slave_ = 1;
};

}  // namespace qwt
