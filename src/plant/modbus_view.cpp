/*
 * Runs the read-only Modbus TCP server. The constructor listens and starts an accept thread, which
 * hands each accepted socket to a client thread of its own. The register block lives in regs_
 * under regs_m_: update replaces it, and each request takes a copy through registers(), so no
 * reply mixes two blocks. Shutdown goes through stop_ and the wake socket, which every wait also
 * watches, so the destructor can join the accept thread and then every client thread. clients_
 * counts live client threads, and reap joins those that have finished.
 */
#include "plant/modbus_view.h"

#include <modbus/modbus.h>

#include <cstring>

namespace qwt {

ModbusView::ModbusView(Options opt, LogFn log) : opt_(std::move(opt)), log_(std::move(log)) {
    // A client gets defined registers even before the first update arrives.
    regs_ = plant_regs::encode(0, LiveSnapshot{});
    const auto say = [this](const QString& s) {
        if (log_) log_(s);
    };
    if (!stop_wake_.ok()) {
        say(QStringLiteral("[转发] Modbus TCP 无法启动：%1").arg(net::last_error()));
        return;
    }
    if (!net::is_ipv4(opt_.address)) {
        say(QStringLiteral("[转发] Modbus TCP 地址无效：%1").arg(opt_.address));
        return;
    }
    QString err;
    // port_ receives the port actually bound, which matters when Options asks for port 0. On any
    // failure above, the constructor logs and returns without threads, and listening() reports it.
    listen_ = net::tcp_listen(opt_.address, opt_.port, opt_.max_clients, &port_, &err);
    if (listen_ == net::INVALID) {
        say(QStringLiteral("[转发] Modbus TCP 无法监听 %1:%2：%3").arg(opt_.address).arg(opt_.port).arg(err));
        return;
    }
    say(QStringLiteral("[转发] Modbus TCP 只读服务已启动：%1").arg(endpoint()));
    accept_thread_ = std::thread([this] { accept_loop(); });
}

ModbusView::~ModbusView() {
    // The flag and the wake come first so that every loop leaves its wait. The accept thread is
    // joined before reap(true), so no client thread is added while they are being joined.
    stop_ = true;
    stop_wake_.wake();
    if (accept_thread_.joinable()) accept_thread_.join();
    reap(true);
    net::close(listen_);
}

QString ModbusView::endpoint() const { return QStringLiteral("%1:%2").arg(opt_.address).arg(port_); }

void ModbusView::update(std::uint64_t seq, const LiveSnapshot& s) {
    // Encoding happens outside the lock to keep the lock short.
    const plant_regs::Block b = plant_regs::encode(seq, s);
    std::lock_guard<std::mutex> g(regs_m_);
    regs_ = b;
}

plant_regs::Block ModbusView::registers() const {
    std::lock_guard<std::mutex> g(regs_m_);
    return regs_;
}

void ModbusView::accept_loop() {
    while (!stop_) {
        net::Wait w[2];
        w[0].h = listen_;
        w[1].h = stop_wake_.handle();
        // The 1 s cap lets the loop check stop_ and reap finished clients even when nothing
        // happens; a failing wait ends accepting.
        if (net::wait(w, 2, 1000) < 0) break;
        if (w[1].readable) break;
        reap(false);
        if (!w[0].readable) continue;
        net::Handle fd = net::accept_client(listen_);
        if (fd == net::INVALID) continue;
        if (clients_.load() >= opt_.max_clients) {
            net::close(fd);  // full: the client sees the connection closed at once
            continue;
        }
        ++clients_;
        // Set by the client thread only after client_loop has returned, so reap(false) joins only
        // threads that are about to end.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> g(threads_m_);
        client_threads_.push_back({std::thread([this, fd, done] {
                                       client_loop(fd);
                                       *done = true;
                                   }),
                                   done});
    }
}

// Joins the threads of clients that have gone (all of them at the end).
void ModbusView::reap(bool all) {
    std::lock_guard<std::mutex> g(threads_m_);
    for (auto it = client_threads_.begin(); it != client_threads_.end();) {
        if (all || *it->done) {
            if (it->thread.joinable()) it->thread.join();
            it = client_threads_.erase(it);
        } else {
            ++it;
        }
    }
}

bool ModbusView::serve_one(modbus_t* ctx, modbus_mapping_t* map, const plant_regs::Block& regs) {
    std::uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive(ctx, req);
    if (n < 0) return false;
    // A result of 0 leaves nothing to answer but keeps the connection.
    if (n == 0) return true;
    const int off = modbus_get_header_length(ctx);
    // A request needs at least the function code after the MBAP header.
    if (n <= off) return false;
    const std::uint8_t fn = req[off];
    if (fn == MODBUS_FC_READ_HOLDING_REGISTERS || fn == MODBUS_FC_READ_INPUT_REGISTERS) {
        // Both tables get the same block, so functions 03 and 04 return the same values.
        // modbus_reply checks the requested range against the mapping and answers exception 02
        // outside it.
        std::memcpy(map->tab_registers, regs.data(), sizeof(std::uint16_t) * regs.size());
        std::memcpy(map->tab_input_registers, regs.data(), sizeof(std::uint16_t) * regs.size());
        return modbus_reply(ctx, req, n, map) >= 0;
    }
    return modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION) >= 0;
}

void ModbusView::client_loop(net::Handle fd) {
    // A reply never waits long for a client that does not read.
    net::set_send_timeout(fd, 1000);
    // The address is never connected to: the context only borrows the accepted socket through
    // modbus_set_socket.
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    // COUNT holding and COUNT input registers from address 0, with no coils or discrete inputs.
    modbus_mapping_t* map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, plant_regs::COUNT, 0, plant_regs::COUNT);
    if (ctx && map) {
        modbus_set_socket(ctx, int(fd));
        // The rest of a request must follow its first byte promptly.
        modbus_set_byte_timeout(ctx, 0, 500000);
        modbus_set_indication_timeout(ctx, 0, 500000);
        const int idle_ms = int(opt_.idle.count());
        while (!stop_) {
            net::Wait w[2];
            w[0].h = fd;
            w[1].h = stop_wake_.handle();
            const int r = net::wait(w, 2, idle_ms);
            // A result of 0 or less is the idle time-out or a failed wait.
            if (r <= 0 || w[1].readable) break;  // idle for too long, or closing
            if (!serve_one(ctx, map, registers())) break;
        }
    }
    if (map) modbus_mapping_free(map);
    if (ctx) modbus_free(ctx);  // does not close the socket
    net::close(fd);
    // Decremented last, so the accept loop sees the slot as free only after the socket is closed.
    --clients_;
}

}  // namespace qwt
