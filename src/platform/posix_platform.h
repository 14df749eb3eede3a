// Linux counterparts of the native services: crash log and tone.
#pragma once
#include <string>

namespace qwt::posix {

// Opens and empties `log_path`, keeps the descriptor and installs handlers of
// the fatal signals that write the signal and the faulting thread's stack.
void install_crash_handler(const std::string& log_path);
// A console tone through the kernel's speaker; false when there is none or
// it may not be used.
bool play_tone(int hz, int ms);

}  // namespace qwt::posix
