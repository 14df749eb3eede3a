// Top-level windows of the X display: the Linux side of the single-instance
// sweep. Standard types only; Xlib stays inside the implementation.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qwt::x11 {

struct TopWindow {
    unsigned long id = 0;
    std::string title;    // UTF-8; empty when the window has none
    long pid = 0;         // _NET_WM_PID, 0 when absent
    std::string machine;  // WM_CLIENT_MACHINE, empty when absent
};

// The client windows of the display named by DISPLAY: the window manager's
// _NET_CLIENT_LIST when there is one, else the root's children (and their
// children, where a manager without the list reparents). None when no
// display can be opened.
std::optional<std::vector<TopWindow>> list_top_windows();

// Process ids of windows whose title equals one of `titles` exactly and that
// run on this machine, never the own process.
std::vector<long> pids_to_end(const std::vector<TopWindow>& windows,
                              const std::vector<std::string>& titles, long own_pid,
                              const std::string& own_machine);

// The whole sweep: list, select, SIGKILL (the counterpart of terminating a
// process outright). Silently nothing on any failure.
void kill_existing_instances(const std::vector<std::string>& titles);

}  // namespace qwt::x11
