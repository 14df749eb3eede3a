#include "platform/posix_platform.h"

#include <execinfo.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace qwt::posix {

namespace {

int g_crash_fd = -1;
// The handler must run even when the fault was a stack overflow.
alignas(16) char g_alt_stack[64 * 1024];

void put(const char* s) {
    if (g_crash_fd < 0) return;
    ssize_t r = ::write(g_crash_fd, s, std::strlen(s));
    (void)r;
}

const char* signal_text(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (access violation)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    default: return "fatal signal";
    }
}

// Only async-signal-safe calls from here on.
void on_fatal(int sig, siginfo_t*, void*) {
    put("Fatal fault: ");
    put(signal_text(sig));
    put("\nStack of the faulting thread:\n");
    void* frames[128];
    const int n = backtrace(frames, 128);
    if (g_crash_fd >= 0) backtrace_symbols_fd(frames, n, g_crash_fd);
    fsync(g_crash_fd);
    // SA_RESETHAND restored the default action: let the process die of it.
    raise(sig);
}

}  // namespace

void install_crash_handler(const std::string& log_path) {
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (g_crash_fd >= 0) ::close(g_crash_fd);
    g_crash_fd = fd;
    // The first backtrace() loads its unwinder; do that now, not in the handler.
    void* warm[2];
    backtrace(warm, 2);

    stack_t ss{};
    ss.ss_sp = g_alt_stack;
    ss.ss_size = sizeof g_alt_stack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

bool play_tone(int hz, int ms) {
    if (hz <= 0 || ms <= 0) return false;
    const int fd = ::open("/dev/console", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // KDMKTONE: low word the timer divisor, high word the length in ms.
    const unsigned long arg = (static_cast<unsigned long>(ms & 0xFFFF) << 16) |
                              static_cast<unsigned long>((1193180 / hz) & 0xFFFF);
    const bool ok = ioctl(fd, KDMKTONE, arg) == 0;
    ::close(fd);
    return ok;
}

}  // namespace qwt::posix
