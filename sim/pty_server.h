// Serves a simulated bus on the master side of a pseudo-terminal: requests
// written to the slave side are answered with the bus's replies, paced at
// the character time of the rate the slave side is set to.
#pragma once
#include "sim/sim_bus.h"

#include <functional>
#include <memory>
#include <string>

namespace qwt::sim {

class PtyServer {
public:
    // Opens the pseudo-terminal; throws std::runtime_error on failure.
    explicit PtyServer(std::shared_ptr<SimBus> bus);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& slave_path() const { return slave_path_; }

    // Runs until `stop_fd` becomes readable.
    void serve(int stop_fd);

    // Called with every complete request frame the bus hears.
    void set_request_log(std::function<void(const Bytes&)> log) { request_log_ = std::move(log); }

private:
    int line_baud() const;  // the rate the slave side is set to; 0 unknown
    bool framing_8n1() const;

    std::shared_ptr<SimBus> bus_;
    int master_ = -1;
    int slave_keep_ = -1;  // keeps the line up while no client has it open
    std::string slave_path_;
    std::function<void(const Bytes&)> request_log_;
};

}  // namespace qwt::sim
