/*
 * Carries the Windows side of the native services: a crash log fed by an unhandled exception
 * filter and an abort handler, a sweep that ends other processes owning windows with given titles,
 * the console tone, the system timer resolution and two window-frame helpers. Crash output exists
 * only after install_crash_handler has stored the file handle; until then crash_write drops
 * everything. The sweep passes a SweepState through the LPARAM of EnumWindows, so that
 * collect_window can gather process ids into a set, and each id is then terminated once.
 */
#include "win32_platform.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

namespace qwt::win32 {

namespace {

// Stays INVALID_HANDLE_VALUE until install_crash_handler opens the log, and no code here closes
// it, so a fault at any later time can still write.
HANDLE g_crash_file = INVALID_HANDLE_VALUE;

// Writes through WriteFile with the string's own length, with no formatting or allocation, so the
// fault handlers can call it. Without a log it does nothing.
void crash_write(const char* text) {
    if (g_crash_file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(g_crash_file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// Names only the listed codes. Any other code falls to "unhandled exception", including the 0 that
// on_unhandled uses when the exception record is missing.
const char* exception_name(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    default: return "unhandled exception";
    }
}

// The current thread's return addresses, each with its module and offset, so
// that the report can be resolved later against the build's symbols.
void write_stack() {
    // Holds at most 64 frames. Nothing is skipped, so the first frame is write_stack itself.
    void* frames[64];
    const USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
    char line[MAX_PATH + 64];
    for (USHORT i = 0; i < n; ++i) {
        HMODULE module = nullptr;
        char name[MAX_PATH] = "?";
        // UNCHANGED_REFCOUNT looks the module up by address without taking a reference, so nothing
        // has to be freed. When the lookup fails, the name stays "?" and module stays null.
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(frames[i]), &module))
            GetModuleFileNameA(module, name, MAX_PATH);
        // The offset from the module's load base: a frame at 0x7ff612345678 in a module loaded at
        // 0x7ff612340000 gives +0x5678. With a null module the offset is the raw address.
        const auto off = reinterpret_cast<std::uintptr_t>(frames[i]) -
                         reinterpret_cast<std::uintptr_t>(module);
        std::snprintf(line, sizeof line, "  #%02u %s+0x%llx\r\n", static_cast<unsigned>(i), name,
                      static_cast<unsigned long long>(off));
        crash_write(line);
    }
    // Flushed after each trace, so the lines reach the file before the process goes down.
    FlushFileBuffers(g_crash_file);
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info) {
    char line[160];
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    const void* where = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr;
    std::snprintf(line, sizeof line, "Fatal fault: %s (0x%08lx) at %p\r\n", exception_name(code),
                  static_cast<unsigned long>(code), where);
    crash_write(line);
    write_stack();
    // After the report, the search continues with the system's default handling, so the process
    // still ends as a crash.
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int) {
    crash_write("Fatal fault: abort\r\n");
    write_stack();
    // Restores the default action before raising again, so the second SIGABRT ends the process
    // instead of entering this handler once more.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// Carries the titles, the own process id and the ids found through the LPARAM of EnumWindows. The
// set keeps each process once, however many matching windows it owns.
struct SweepState {
    const std::vector<std::wstring>* titles;
    DWORD own_pid;
    std::set<DWORD> pids;
};

BOOL CALLBACK collect_window(HWND hwnd, LPARAM lparam) {
    auto* st = reinterpret_cast<SweepState*>(lparam);
    const int len = GetWindowTextLengthW(hwnd);
    // An untitled window cannot match any title.
    if (len <= 0) return TRUE;
    // Leaves room for the terminator that GetWindowTextW writes. The string is then cut to the
    // count actually copied, which may be shorter if the title changed in between.
    std::wstring title(static_cast<std::size_t>(len) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, &title[0], len + 1);
    title.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    for (const std::wstring& t : *st->titles) {
        if (t == title) {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            // A zero id means the lookup failed. The own process is never collected.
            if (pid != 0 && pid != st->own_pid) st->pids.insert(pid);
            break;
        }
    }
    return TRUE;  // always to the last window
}

}  // namespace

// Requests a one-millisecond system timer period.
void request_timer_resolution() { timeBeginPeriod(1); }

void install_crash_handler(const std::wstring& log_path) {
    HANDLE h = CreateFileW(log_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a log file, neither handler is installed.
    if (h == INVALID_HANDLE_VALUE) return;
    g_crash_file = h;
    SetUnhandledExceptionFilter(on_unhandled);
    std::signal(SIGABRT, on_abort);
}

void kill_existing_instances(const std::vector<std::wstring>& titles) {
    SweepState st{&titles, GetCurrentProcessId(), {}};
    // The callback never stops the enumeration, so a false result here is an error, and then
    // nothing is terminated, even ids already collected.
    if (!EnumWindows(collect_window, reinterpret_cast<LPARAM>(&st))) return;
    for (DWORD pid : st.pids) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);  // access right 1
        // A process that cannot be opened with the right to terminate is skipped.
        if (!h) continue;
        TerminateProcess(h, 0);
        CloseHandle(h);
    }
}

bool play_tone(int hz, int ms) {
    return Beep(static_cast<DWORD>(hz), static_cast<DWORD>(ms)) != 0;
}

// The handle arrives as an integer so that the header needs no windows.h. WS_THICKFRAME is added
// to the present style bits and the rest are kept.
void apply_thick_frame(std::uintptr_t hwnd) {
    HWND w = reinterpret_cast<HWND>(hwnd);
    const LONG style = GetWindowLongW(w, GWL_STYLE);  // index -16
    SetWindowLongW(w, GWL_STYLE, style | WS_THICKFRAME);
}

// Sets the maximised position and size to the work area of the nearest monitor. A work area of 0,0
// to 1920,1040 gives size 1920×1040. Returns false, leaving the structure untouched, when the
// monitor, its information or the structure is missing.
bool fill_minmax_info(std::uintptr_t hwnd, void* minmaxinfo) {
    HMONITOR mon = MonitorFromWindow(reinterpret_cast<HWND>(hwnd), MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi;
    std::memset(&mi, 0, sizeof mi);
    // cbSize must be set before GetMonitorInfoW fills the rest.
    mi.cbSize = sizeof mi;
    if (!mon || !GetMonitorInfoW(mon, &mi) || !minmaxinfo) return false;
    auto* mmi = static_cast<MINMAXINFO*>(minmaxinfo);
    mmi->ptMaxPosition.x = mi.rcWork.left;
    mmi->ptMaxPosition.y = mi.rcWork.top;
    mmi->ptMaxSize.x = mi.rcWork.right - mi.rcWork.left;
    mmi->ptMaxSize.y = mi.rcWork.bottom - mi.rcWork.top;
    return true;
}

}  // namespace qwt::win32
