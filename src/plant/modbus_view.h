// A read-only Modbus TCP server (libmodbus) that shows the latest recorded
// batch to PLCs: the registers of register_map.h. Off unless switched on;
// it listens where it is told (127.0.0.1:1502 by default), serves at most
// MAX_CLIENTS at once (a further client is closed at once), each on a
// thread of its own so that a slow or hostile one stalls only itself, and
// closes a client that sends nothing for the idle time (60 s).
//
// Functions 03 and 04 read the registers; every other function, the
// writes included, is answered with exception 01; an address outside the
// block with exception 02.
#pragma once
#include "plant/net_socket.h"
#include "plant/register_map.h"
#include "plant/wake_socket.h"
#include "records/live_snapshot.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace qwt {

class ModbusView {
public:
    using LogFn = std::function<void(const QString&)>;
    struct Options {
        QString address = QStringLiteral("127.0.0.1");
        int port = 1502;  // 0: any free port (tests)
        int max_clients = MAX_CLIENTS;
        std::chrono::milliseconds idle{60000};
    };
    static constexpr int MAX_CLIENTS = 8;

    ModbusView(Options opt, LogFn log = LogFn());
    // Closes every client and the listener; waits for the threads.
    ~ModbusView();
    ModbusView(const ModbusView&) = delete;
    ModbusView& operator=(const ModbusView&) = delete;

    // Window thread: a copy under a short lock.
    void update(std::uint64_t seq, const LiveSnapshot& s);

    bool listening() const { return listen_ != net::INVALID; }
    int port() const { return port_; }
    QString endpoint() const;
    int client_count() const { return clients_.load(); }
    plant_regs::Block registers() const;

    // One request on `ctx`'s socket, read and answered with the registers
    // of `regs`; false when the client is to be closed (it closed, or sent
    // something that is not a Modbus TCP request). The fuzz target calls it.
    static bool serve_one(modbus_t* ctx, modbus_mapping_t* map, const plant_regs::Block& regs);

private:
    void accept_loop();
    void client_loop(net::Handle fd);
    void reap(bool all);
    struct Client {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Options opt_;
    LogFn log_;
    net::Handle listen_ = net::INVALID;
    int port_ = 0;
    WakeSocket stop_wake_;
    std::atomic<int> clients_{0};
    std::atomic<bool> stop_{false};

    mutable std::mutex regs_m_;
    plant_regs::Block regs_{};

    std::mutex threads_m_;
    std::list<Client> client_threads_;
    std::thread accept_thread_;
};

}  // namespace qwt
