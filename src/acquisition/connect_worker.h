// The connection attempt of the real-time tab, run off the window thread:
// open the port and find a configured probe that answers.
#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <memory>
#include <string>

namespace qwt {

class ModbusClient;

struct ConnectRequest {
    std::string port;
    int baud = 57600;
    int master = 1;        // first configured address, 1 when none
    QVector<int> addrs;    // configured addresses in grid order
    double resp_timeout = 0.3;
    // Set by the owner when it goes away: the attempt ends after the
    // transaction in progress.
    std::shared_ptr<std::atomic<bool>> cancel;
};

struct ConnectResult {
    bool ok = false;
    QString msg;
    int addr = 1;
    QString denied_port;  // the port, when it refused to open for lack of permission
};

// Register read back through the group address to learn the device address.
constexpr int GROUP_ADDR = 255;
constexpr int ADDR_READBACK_REGISTER = 21;

// Index of the port to select: the stored one when listed, else the first
// listed port the operator named on the command line (`preferred`), else the
// first that is not the machine's built-in first serial port (COM1, or
// /dev/ttyS0 on Linux, which hardly ever carries the bus), else the first.
int choose_port(const QStringList& names, const QString& last,
                const QStringList& preferred = QStringList());

// Connects `client` and verifies the link. On failure the client is closed
// again and the result carries the failure's text and the master address.
ConnectResult run_connect(ModbusClient& client, const ConnectRequest& req);

}  // namespace qwt
