// The "DEMO" port: a simulated bus inside the process with probes of the
// active instrument at the probe addresses the real-time tab has stored,
// each showing a gently varying value. Lets the program run without
// hardware.
#pragma once
#include <QString>
#include <vector>

namespace qwt {

inline constexpr const char* DEMO_PORT = "DEMO";

// Stored probe addresses of the instrument whose settings scope is
// `app_namespace` (keys probe_addr_0 .. probe_addr_99, valid 1..247), in
// key order without repeats; {1} when none is stored.
std::vector<int> demo_probe_addresses(const QString& app_namespace);

// Registers the port and adds it to the extra port list.
void install_demo_port();

// Makes "DEMO" this run's port for every instrument, so that the port list
// preselects it and the automatic connection (also after an instrument
// switch) goes to the demo bus. Nothing is stored: the next run without
// --demo finds the operator's own last port.
void prefer_demo_port();

}  // namespace qwt
