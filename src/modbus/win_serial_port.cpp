/*
 * Implements the serial port on the Win32 communications API and lists the COM ports the system
 * knows. The handle is opened for overlapped I/O, so each read or write builds its own Overlapped
 * with a private event and blocks on it until it completes; a read and a write can then run on
 * different threads. Read time-outs reach the driver only when they change, and the value last
 * applied is guarded by a mutex. Errors while opening throw SerialError, and errors on an open
 * port throw PortError, both with the system's text. The port list merges the Ports device class
 * with the SERIALCOMM registry map, adds USB vendor, product and serial where the instance id has
 * them, and sorts by COM number.
 */
#include "modbus/win_serial_port.h"

#include <windows.h>
// initguid.h first: devguid.h then defines the class GUIDs instead of only declaring them.
#include <initguid.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>

namespace qwt {

namespace {

// Turns a Win32 error code into its system text, or "error N" when the system has none. Trailing
// newlines, carriage returns, spaces and periods are trimmed, so the text can end a composed
// message.
std::string system_message(DWORD code) {
    char* text = nullptr;
    // ALLOCATE_BUFFER makes the call allocate `text` itself, so it has to be released with
    // LocalFree below.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}

// Reads GetLastError itself, so the failing call must be the last Win32 call before it; open
// restores the code with SetLastError after its CloseHandle cleanup for this reason.
[[noreturn]] void fail(const std::string& what, const std::string& name) {
    throw SerialError(what + " " + name + ": " + system_message(GetLastError()));
}

// Failures of an open port: the adapter was unplugged or the driver gave up.
[[noreturn]] void lost(const std::string& what, const std::string& name) {
    throw PortError(what + " " + name + ": " + system_message(GetLastError()));
}

// Two-pass UTF-8 conversion: the first call, with no buffer, returns the length in wide
// characters, and the second fills a string of exactly that length. Empty input returns early
// because a zero length is not valid input for the conversion calls.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// Same two-pass scheme as widen, in the other direction.
std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// COM10 and above are only reachable through the device namespace.
std::wstring device_path(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0) return widen(name);
    return L"\\\\.\\" + widen(name);
}

// One overlapped operation with its own event, so that a read and a write
// from different threads never share state.
class Overlapped {
public:
    // Manual-reset event, created unsignalled. If CreateEventW fails, hEvent stays null, ok()
    // reports it, and the callers turn that into a lost-port error.
    Overlapped() { ov_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() {
        if (ov_.hEvent) CloseHandle(ov_.hEvent);
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    OVERLAPPED* get() { return &ov_; }
    bool ok() const { return ov_.hEvent != nullptr; }

    // Completes a ReadFile/WriteFile call that returned `started`.
    bool finish(HANDLE h, BOOL started, DWORD* done) {
        if (started) return true;  // completed at once; `done` is set
        // Any error other than a pending operation fails at once; the caller's lost() then reads
        // that same error code.
        if (GetLastError() != ERROR_IO_PENDING) return false;
        // TRUE waits until the driver finishes. For reads, that happens at the latest when the
        // time-outs set by set_read_timeouts run out.
        return GetOverlappedResult(h, &ov_, done, TRUE) != 0;
    }

private:
    OVERLAPPED ov_{};
};

// Returns n for "COM" followed only by digits, and -1 otherwise: COM10 gives 10, while COM1A and a
// bare COM give -1. It serves both as a filter and as the sort key, so COM2 sorts before COM10.
int com_number(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return -1;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::wstring instance_id(DEVINST inst) {
    wchar_t buf[MAX_DEVICE_ID_LEN + 1] = {};
    // Only MAX_DEVICE_ID_LEN characters are offered, so the extra zeroed element always terminates
    // the string. On failure the empty result makes parse_usb_instance_id report no USB device.
    if (CM_Get_Device_IDW(inst, buf, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return buf;
}

// A composite USB device (several interfaces) names its serial number on the
// parent node, not on the interface that carries the port.
void usb_identity(DEVINST inst, PortIdentity* id) {
    const std::wstring own = instance_id(inst);
    // The port's own id is enough when it yields a serial number; otherwise the parent node is
    // tried.
    if (parse_usb_instance_id(own, id) && !id->serial.empty()) return;
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, inst, 0) != CR_SUCCESS) return;
    PortIdentity p;
    // The parent is adopted only when the port's own id had no USB ids, or names the same vendor
    // and product, so an unrelated parent never replaces them; the port name is kept.
    if (parse_usb_instance_id(instance_id(parent), &p) && (!id->has_usb() || (p.vid == id->vid && p.pid == id->pid)))
        *id = PortIdentity{id->name, p.vid, p.pid, p.serial};
}

void list_port_class(std::vector<PortIdentity>* out) {
    // DIGCF_PRESENT limits the set to devices currently attached.
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA dev;
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t name[64] = {};
        // One wchar_t is kept back, so the zero from the initializer still ends a value that the
        // registry stores without a terminator.
        DWORD size = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                        reinterpret_cast<BYTE*>(name), &size);
        RegCloseKey(key);
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        PortIdentity id;
        id.name = narrow(name);
        if (com_number(id.name) < 0) continue;  // printer ports share the class
        usb_identity(dev.DevInst, &id);
        out->push_back(std::move(id));
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Ports without a device node of their own (virtual port drivers, Wine's
// ports) are only in the serial-port map of the registry.
void list_serialcomm(std::vector<PortIdentity>* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    // value_len and data_size are reset on every pass because RegEnumValueW overwrites them with
    // the lengths it returned.
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        DWORD value_len = 256;
        wchar_t data[64] = {};
        DWORD data_size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, value, &value_len, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &data_size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::string name = narrow(data);
        if (com_number(name) < 0) continue;
        // Names already found through the device class are skipped, so those entries keep their
        // USB identity; the rest get vid and pid -1 and no serial.
        const bool known = std::any_of(out->begin(), out->end(),
                                       [&](const PortIdentity& p) { return p.name == name; });
        if (!known) out->push_back(PortIdentity{name, -1, -1, {}});
    }
    RegCloseKey(key);
}

}  // namespace

bool parse_usb_instance_id(const std::wstring& id, PortIdentity* out) {
    std::wstring up = id;
    // The uppercase copy is only for finding VID_, PID_ and FTDIBUS case-insensitively; the serial
    // is cut from the original id, so its case is kept.
    for (wchar_t& c : up) c = static_cast<wchar_t>(std::towupper(c));
    const auto vid_at = up.find(L"VID_");
    const auto pid_at = up.find(L"PID_");
    if (vid_at == std::wstring::npos || pid_at == std::wstring::npos) return false;
    try {
        // Four hex digits after each marker, parsed in base 16: VID_0403 gives 1027. A non-hex
        // start makes stoi throw, which resets both ids to -1 and returns false.
        out->vid = std::stoi(up.substr(vid_at + 4, 4), nullptr, 16);
        out->pid = std::stoi(up.substr(pid_at + 4, 4), nullptr, 16);
    } catch (...) {
        out->vid = out->pid = -1;
        return false;
    }
    std::wstring serial;
    if (up.rfind(L"FTDIBUS\\", 0) == 0) {
        const auto plus = id.find(L'+', pid_at);
        // The serial runs from the '+' after PID to the next backslash, or to the end when none
        // follows: FTDIBUS\VID_0403+PID_6001+A6008ISPA\0000 gives A6008ISPA.
        if (plus != std::wstring::npos) serial = id.substr(plus + 1, id.find(L'\\', plus) - plus - 1);
    } else {
        const auto slash = id.find(L'\\', pid_at);
        if (slash != std::wstring::npos) serial = id.substr(slash + 1);
        if (serial.find(L'&') != std::wstring::npos) serial.clear();
    }
    out->serial = narrow(serial);
    return true;
}

// The device class is listed first so that the registry pass can skip names it already has.
// stable_sort keeps the discovery order among names with an equal number.
std::vector<PortIdentity> list_win_ports() {
    std::vector<PortIdentity> out;
    list_port_class(&out);
    list_serialcomm(&out);
    std::stable_sort(out.begin(), out.end(), [](const PortIdentity& a, const PortIdentity& b) {
        return com_number(a.name) < com_number(b.name);
    });
    return out;
}

WinSerialPort::~WinSerialPort() { close(); }

// Every I/O method gets its handle through here, so use of a closed port throws SerialError
// instead of passing a null handle to Win32.
void* WinSerialPort::handle() const {
    if (!handle_) throw SerialError("Attempting to use a port that is not open");
    return handle_;
}

void WinSerialPort::open(const std::string& name, int baudrate, int databits, char parity,
                         int stopbits, double timeout_s) {
    // Reopening first releases the previous handle. Share mode 0 opens the port exclusively, and
    // FILE_FLAG_OVERLAPPED is required by the Overlapped-based reads and writes.
    close();
    name_ = name;
    HANDLE h = CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("could not open port", name);
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        // CloseHandle could overwrite the error code, so it is saved and restored for fail().
        const DWORD e = GetLastError();
        CloseHandle(h);
        SetLastError(e);
        fail("could not read the settings of", name);
    }
    dcb.BaudRate = static_cast<DWORD>(baudrate);
    dcb.ByteSize = static_cast<BYTE>(databits);
    dcb.Parity = NOPARITY;
    // Any letter other than E or O, in either case, means no parity; any stop-bit count other than
    // 2 means one.
    if (parity == 'E' || parity == 'e') dcb.Parity = EVENPARITY;
    else if (parity == 'O' || parity == 'o') dcb.Parity = ODDPARITY;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = stopbits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    // No flow control of any kind; the RS-485 adapter switches direction itself.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    COMMTIMEOUTS ct{};  // writes without a time-out; reads are set per call
    if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &ct)) {
        const DWORD e = GetLastError();
        CloseHandle(h);
        SetLastError(e);
        fail("could not configure port", name);
    }
    // Discards bytes left over from before the open.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    {
        std::lock_guard<std::mutex> g(timeouts_mutex_);
        // -2 matches no key that set_read_timeouts can compute (-1 or a constant of at least 1
        // ms), so the first read always programs its time-outs.
        applied_read_ms_ = -2;
    }
    // Fields are set only after every step succeeded, so a failed open leaves the port closed.
    handle_ = h;
    baud_ = baudrate;
    timeout_ = timeout_s;
    open_ = true;
}

void WinSerialPort::close() {
    // Idempotent: open and the destructor both call it on a port that may already be closed.
    if (!handle_) return;
    open_ = false;
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool WinSerialPort::is_open() const { return open_; }
int WinSerialPort::baudrate() const { return baud_; }
double WinSerialPort::timeout() const { return timeout_; }
void WinSerialPort::set_timeout(double timeout_s) { timeout_ = timeout_s; }

// interval MAXDWORD with constant 0: return at once with what is buffered.
// interval 0 with a constant: wait until n bytes or the constant has passed.
void WinSerialPort::set_read_timeouts(unsigned long interval, unsigned long constant) {
    // The key encodes the mode: -1 for "return at once", otherwise the total time-out in ms.
    // Repeating reads with timeout 0.3 s both give 300, so only the first of them reaches
    // SetCommTimeouts.
    const long long key = interval == MAXDWORD ? -1 : static_cast<long long>(constant);
    std::lock_guard<std::mutex> g(timeouts_mutex_);
    if (key == applied_read_ms_) return;
    COMMTIMEOUTS ct{};
    ct.ReadIntervalTimeout = interval;
    ct.ReadTotalTimeoutConstant = constant;
    if (!SetCommTimeouts(static_cast<HANDLE>(handle()), &ct)) lost("could not set time-outs of", name_);
    applied_read_ms_ = key;
}

void WinSerialPort::write(const Bytes& data) {
    HANDLE h = static_cast<HANDLE>(handle());
    std::size_t sent = 0;
    // WriteFile may complete only part of the data, so the loop continues from `sent` with a fresh
    // Overlapped for each remaining chunk.
    while (sent < data.size()) {
        Overlapped ov;
        if (!ov.ok()) lost("write failed on", name_);
        DWORD done = 0;
        const BOOL started = WriteFile(h, data.data() + sent, static_cast<DWORD>(data.size() - sent),
                                       &done, ov.get());
        if (!ov.finish(h, started, &done)) lost("write failed on", name_);
        sent += done;
    }
}

void WinSerialPort::flush() {
    // FlushFileBuffers blocks until the driver has transmitted what was written.
    if (!FlushFileBuffers(static_cast<HANDLE>(handle()))) lost("drain failed on", name_);
}

Bytes WinSerialPort::read(std::size_t n) {
    HANDLE h = static_cast<HANDLE>(handle());
    Bytes buf(n);
    if (n == 0) return buf;
    // Read once, so a set_timeout from another thread takes effect at the next read, not halfway
    // through this one.
    const double t = timeout_;
    if (t <= 0)
        set_read_timeouts(MAXDWORD, 0);
    else
        set_read_timeouts(0, static_cast<unsigned long>(std::max(1.0, std::ceil(t * 1000.0 - 1e-9))));
    Overlapped ov;
    if (!ov.ok()) lost("read failed on", name_);
    DWORD got = 0;
    const BOOL started = ReadFile(h, buf.data(), static_cast<DWORD>(n), &got, ov.get());
    if (!ov.finish(h, started, &got)) lost("read failed on", name_);
    // Fewer than n bytes come back when the time-out ends first, and none when nothing arrived.
    buf.resize(got);
    return buf;
}

void WinSerialPort::queue_sizes(std::size_t* in, std::size_t* out) {
    DWORD errors = 0;
    COMSTAT st{};
    // ClearCommError also resets the port's error flags; the queue sizes come from COMSTAT. A null
    // pointer skips that size.
    if (!ClearCommError(static_cast<HANDLE>(handle()), &errors, &st)) lost("queue query failed on", name_);
    if (in) *in = st.cbInQue;
    if (out) *out = st.cbOutQue;
}

std::size_t WinSerialPort::in_waiting() {
    std::size_t n = 0;
    queue_sizes(&n, nullptr);
    return n;
}

std::size_t WinSerialPort::out_waiting() {
    std::size_t n = 0;
    queue_sizes(nullptr, &n);
    return n;
}

void WinSerialPort::reset_input_buffer() {
    // PurgeComm drops the queued bytes without transmitting them.
    if (!PurgeComm(static_cast<HANDLE>(handle()), PURGE_RXCLEAR)) lost("flush failed on", name_);
}

void WinSerialPort::reset_output_buffer() {
    if (!PurgeComm(static_cast<HANDLE>(handle()), PURGE_TXCLEAR)) lost("flush failed on", name_);
}

}  // namespace qwt
