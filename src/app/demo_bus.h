// The "DEMO" port: a simulated bus inside the process with a probe of the
// active instrument at every probe address an operator may type (1 to 100),
// each showing a gently varying value. Lets the program run without
// hardware.
#pragma once
#include <QString>
#include <vector>

namespace qwt {

inline constexpr const char* DEMO_PORT = "DEMO";

// Addresses at which the demo bus answers, in polling and in group read:
// whatever a cell's address is set to during a run, the demo probe is there.
inline constexpr int DEMO_FIRST_ADDR = 1;
inline constexpr int DEMO_LAST_ADDR = 100;
std::vector<int> demo_probe_addresses();

// Registers the port and adds it to the extra port list.
void install_demo_port();

// Makes "DEMO" this run's port for every instrument, so that the port list
// preselects it and the automatic connection (also after an instrument
// switch) goes to the demo bus. Nothing is stored: the next run without
// --demo finds the operator's own last port.
void prefer_demo_port();

}  // namespace qwt
