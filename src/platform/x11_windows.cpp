/*
 * Reads the client windows of the X display with their title, process id and client machine,
 * selects the processes of other instances from them and kills those processes. list_top_windows
 * opens its own connection. It swaps in an error handler that ignores errors while windows are
 * read, and restores the old one only after XSync has delivered any errors still due. pids_to_end
 * is a pure filter over that list, and kill_existing_instances chains the two with the own pid and
 * host name, swallowing any exception.
 */
#include "platform/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <set>
#include <unistd.h>

namespace qwt::x11 {

namespace {

// Windows may vanish while they are inspected; such errors only mean "skip".
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Owns one XGetWindowProperty result and frees its data with XFree when it leaves scope, on every
// return path of the caller.
struct Property {
    unsigned char* data = nullptr;
    unsigned long count = 0;
    Atom type = None;
    int format = 0;
    ~Property() {
        if (data) XFree(data);
    }
};

// Reads from offset 0, with a length of 65536 in 32-bit units, and deletes nothing. Returns false
// when the call fails, gives no data, or reports the property absent (type None).
bool get_property(Display* d, Window w, Atom prop, Atom req_type, Property& out) {
    unsigned long after = 0;
    return XGetWindowProperty(d, w, prop, 0, 1 << 16, False, req_type, &out.type, &out.format,
                              &out.count, &after, &out.data) == Success &&
           out.data != nullptr && out.type != None;
}

// Returns a text property as UTF-8, or empty when it is absent. STRING properties are Latin-1 and
// are converted by hand; any other encoding goes through Xutf8TextPropertyToTextList, and only the
// first string is kept.
std::string text_property(Display* d, Window w, Atom prop) {
    XTextProperty tp{};
    if (!XGetTextProperty(d, w, &tp, prop) || !tp.value) return {};
    std::string out;
    if (tp.encoding == XA_STRING && tp.format == 8) {
        // Latin-1 to UTF-8
        for (unsigned long i = 0; i < tp.nitems; ++i) {
            const unsigned char c = tp.value[i];
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                // Two-byte UTF-8. For é, 0xE9, this gives 0xC3 and then 0xA9.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    } else {
        char** list = nullptr;
        int n = 0;
        // Comparing with >= Success also accepts a positive result, which counts characters that
        // could not be converted while the rest still were.
        if (Xutf8TextPropertyToTextList(d, &tp, &list, &n) >= Success && list && n > 0)
            out = list[0];
        if (list) XFreeStringList(list);
    }
    // tp.value is freed here after either branch.
    XFree(tp.value);
    return out;
}

TopWindow describe(Display* d, Window w, Atom net_wm_name, Atom utf8, Atom net_wm_pid) {
    TopWindow t;
    t.id = w;
    Property name;
    // The UTF-8 _NET_WM_NAME is preferred. The older WM_NAME is read when that name is missing or
    // not 8-bit.
    if (get_property(d, w, net_wm_name, utf8, name) && name.format == 8)
        t.title.assign(reinterpret_cast<const char*>(name.data), name.count);
    else
        t.title = text_property(d, w, XA_WM_NAME);
    Property pid;
    // Xlib returns format-32 data in an array of long, so the pid is read as unsigned long even
    // where long is 64 bits.
    if (get_property(d, w, net_wm_pid, XA_CARDINAL, pid) && pid.format == 32 && pid.count >= 1)
        t.pid = static_cast<long>(reinterpret_cast<unsigned long*>(pid.data)[0]);
    // The machine is kept so that pids_to_end can reject ids that another host reported.
    t.machine = text_property(d, w, XA_WM_CLIENT_MACHINE);
    return t;
}

std::vector<Window> children(Display* d, Window w) {
    Window root_ret = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    // The list from XQueryTree is copied and then freed. A failed query gives an empty list.
    if (XQueryTree(d, w, &root_ret, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
}

std::string own_machine() {
    char host[256] = {};
    // One byte is held back so the name stays terminated if it is truncated. On failure the name
    // is empty, and pids_to_end then rejects every window.
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

}  // namespace

std::optional<std::vector<TopWindow>> list_top_windows() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::nullopt;
    // Errors such as BadWindow, from a window destroyed between listing and reading, are swallowed
    // instead of reaching the default handler, which ends the program.
    auto old_handler = XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(d);
    const Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);

    std::vector<Window> candidates;
    Property list;
    // The window ids are format 32 as well, so they also arrive as unsigned long.
    if (get_property(d, root, client_list, XA_WINDOW, list) && list.format == 32 && list.count > 0) {
        const auto* ids = reinterpret_cast<const unsigned long*>(list.data);
        candidates.assign(ids, ids + list.count);
    } else {
        // Without the client list, the root's children and grandchildren are both taken, so a
        // client that a manager reparented into a frame is still reached.
        for (Window w : children(d, root)) {
            candidates.push_back(w);
            for (Window c : children(d, w)) candidates.push_back(c);
        }
    }
    std::vector<TopWindow> out;
    out.reserve(candidates.size());
    for (Window w : candidates) out.push_back(describe(d, w, net_wm_name, utf8, net_wm_pid));

    // XSync makes the server answer every request, so errors still due arrive while ignore_errors
    // is installed and not under the restored handler.
    XSync(d, False);
    XSetErrorHandler(old_handler);
    XCloseDisplay(d);
    return out;
}

std::vector<long> pids_to_end(const std::vector<TopWindow>& windows,
                              const std::vector<std::string>& titles, long own_pid,
                              const std::string& machine) {
    // Titles match exactly and case-sensitively; a title listed twice changes nothing.
    const std::set<std::string> known(titles.begin(), titles.end());
    std::set<long> pids;
    for (const TopWindow& w : windows) {
        if (w.title.empty() || !known.count(w.title)) continue;
        // A process id names a process only on the machine that reported it.
        if (w.pid <= 0 || w.pid == own_pid || w.machine.empty() || w.machine != machine) continue;
        // The set keeps each pid once and in ascending order: windows of pids 812, 640 and 812
        // give 640, 812.
        pids.insert(w.pid);
    }
    return std::vector<long>(pids.begin(), pids.end());
}

void kill_existing_instances(const std::vector<std::string>& titles) {
    try {
        const auto windows = list_top_windows();
        if (!windows) return;
        // SIGKILL cannot be caught, so the other instances end without running any handler of
        // their own. The result of kill is not checked.
        for (long pid : pids_to_end(*windows, titles, static_cast<long>(getpid()), own_machine()))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    } catch (...) {
        // The sweep never stops the start-up.
    }
}

}  // namespace qwt::x11
