// Window services for tab tests: a client of its own, a log that keeps its
// lines (poll threads log from their own thread), toasts kept.
#pragma once
#include "core/window_services.h"
#include "modbus/modbus_client.h"

#include <QMutex>
#include <QStringList>

namespace qwt {

// Gives every window service a fixed or stored answer: one slave address serves both slave_addr
// and slave_for whatever the flag, the tabs and window are null, and only the log lines are
// guarded by the mutex; toasts and broadcast are plain fields for the test thread.
class FakeWindowServices : public WindowServices {
public:
    ModbusClient& client() override { return client_; }
    int slave_addr() const override { return slave_; }
    void set_slave_addr(int addr) override { slave_ = addr; }
    bool broadcast_mode() const override { return broadcast; }
    int slave_for(bool) const override { return slave_; }
    void log(const QString& msg) override {
        QMutexLocker l(&m_);
        lines_.append(msg);
    }
    void show_toast(const QString& text, int) override { toasts.append(text); }
    QTabWidget* tabs() override { return nullptr; }
    NetworkTab* tab_network() override { return nullptr; }
    ConsoleLink* tab_command() override { return nullptr; }
    QWidget* window_widget() override { return nullptr; }

    // Returns a copy taken under the lock, so a test can walk it while poll threads go on
    // appending.
    QStringList lines() {
        QMutexLocker l(&m_);
        return lines_;
    }
    // Matches a whole line exactly; a line that only contains s does not count.
    bool logged(const QString& s) { return lines().contains(s); }
    // Each bool adds 0 or 1: with lines "A1", "A2" and "B", "A" gives 2.
    int logged_starting(const QString& s) {
        int n = 0;
        for (const QString& l : lines()) n += l.startsWith(s);
        return n;
    }
    // Restores the starting values (slave 1, broadcast off) and empties toasts and log; the client
    // and its connection are left as they are.
    void reset() {
        QMutexLocker l(&m_);
        lines_.clear();
        toasts.clear();
        slave_ = 1;
        broadcast = false;
    }

    bool broadcast = false;
    QStringList toasts;

private:
    ModbusClient client_;
    int slave_ = 1;
    QMutex m_;
    QStringList lines_;
};

}  // namespace qwt
