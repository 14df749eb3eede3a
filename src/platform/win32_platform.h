// Native Windows services of the program: standard C++ types only, so that
// the Qt facade can call them without seeing <windows.h>.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qwt::win32 {

void request_timer_resolution();
// Opens and empties `log_path`, keeps it open and installs the unhandled
// exception filter (and an abort handler) that write the fault into it.
void install_crash_handler(const std::wstring& log_path);
// Terminates every other process owning a top-level window titled exactly
// like one of `titles`.
void kill_existing_instances(const std::vector<std::wstring>& titles);
bool play_tone(int hz, int ms);
void apply_thick_frame(std::uintptr_t hwnd);
bool fill_minmax_info(std::uintptr_t hwnd, void* minmaxinfo);

}  // namespace qwt::win32
