#include "plant/modbus_view.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qwt {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ModbusView::ModbusView(Options opt, LogFn log) : opt_(std::move(opt)), log_(std::move(log)) {
    regs_ = plant_regs::encode(0, LiveSnapshot{});
    if (::pipe(stop_fd_) != 0) return;
    const auto say = [this](const QString& s) {
        if (log_) log_(s);
    };
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(opt_.port));
    if (::inet_pton(AF_INET, opt_.address.toLatin1().constData(), &sa.sin_addr) != 1) {
        say(QStringLiteral("[转发] Modbus TCP 地址无效：%1").arg(opt_.address));
        return;
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listen_fd_, opt_.max_clients) != 0) {
        say(QStringLiteral("[转发] Modbus TCP 无法监听 %1:%2：%3")
                .arg(opt_.address)
                .arg(opt_.port)
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        close_fd(listen_fd_);
        return;
    }
    socklen_t len = sizeof sa;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    say(QStringLiteral("[转发] Modbus TCP 只读服务已启动：%1").arg(endpoint()));
    accept_thread_ = std::thread([this] { accept_loop(); });
}

ModbusView::~ModbusView() {
    stop_ = true;
    if (stop_fd_[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] const auto n = ::write(stop_fd_[1], &b, 1);
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    reap(true);
    close_fd(listen_fd_);
    close_fd(stop_fd_[0]);
    close_fd(stop_fd_[1]);
}

QString ModbusView::endpoint() const { return QStringLiteral("%1:%2").arg(opt_.address).arg(port_); }

void ModbusView::update(std::uint64_t seq, const LiveSnapshot& s) {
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
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        reap(false);
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (clients_.load() >= opt_.max_clients) {
            ::close(fd);  // full: the client sees the connection closed at once
            continue;
        }
        ++clients_;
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
    if (n == 0) return true;
    const int off = modbus_get_header_length(ctx);
    if (n <= off) return false;
    const std::uint8_t fn = req[off];
    if (fn == MODBUS_FC_READ_HOLDING_REGISTERS || fn == MODBUS_FC_READ_INPUT_REGISTERS) {
        std::memcpy(map->tab_registers, regs.data(), sizeof(std::uint16_t) * regs.size());
        std::memcpy(map->tab_input_registers, regs.data(), sizeof(std::uint16_t) * regs.size());
        return modbus_reply(ctx, req, n, map) >= 0;
    }
    return modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION) >= 0;
}

void ModbusView::client_loop(int fd) {
    // A reply never waits long for a client that does not read.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, plant_regs::COUNT, 0, plant_regs::COUNT);
    if (ctx && map) {
        modbus_set_socket(ctx, fd);
        // The rest of a request must follow its first byte promptly.
        modbus_set_byte_timeout(ctx, 0, 500000);
        modbus_set_indication_timeout(ctx, 0, 500000);
        const int idle_ms = int(opt_.idle.count());
        while (!stop_) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd_[0], POLLIN, 0}};
            const int r = ::poll(fds, 2, idle_ms);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || fds[1].revents) break;  // idle for too long, or closing
            if (!serve_one(ctx, map, registers())) break;
        }
    }
    if (map) modbus_mapping_free(map);
    if (ctx) modbus_free(ctx);  // does not close the socket
    ::close(fd);
    --clients_;
}

}  // namespace qwt
