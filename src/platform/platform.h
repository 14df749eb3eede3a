// The operating-system services that start-up and the main window need,
// behind one Qt-facing interface. Windows uses the native services; Linux
// gets the same effects through POSIX and X11 where they exist and quietly
// does nothing where they do not.
#pragma once
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qwt::platform {

// Asks for a 1 ms system timer resolution for the life of the process.
// Failures are ignored; a no-op where the system has no such setting.
void request_timer_resolution();

// Every window of the program draws with the raster engine. On X11, Qt
// would still load the OpenGL driver when it creates the first window (over
// 100 ms on Mesa); this tells it not to, unless the environment already
// chose a GL integration. Call before the application object exists, and
// `release_raster_preference()` once the first window exists (Qt decides at
// that point), so that programs started from this one are not told so too.
void prefer_raster_windows();
void release_raster_preference();

// Opens (and empties) crash.log in the directory of `exe_path` (the program
// passes a path inside its app folder), keeps it open
// and installs a handler that writes the fault kind and the call stack into
// it when the process dies of a fatal fault. Failures are ignored.
void install_crash_handler(const QString& exe_path);

// Ends every other process that owns a top-level window whose title equals
// one of `titles` exactly. Never the own process. Silently does nothing on
// any failure (no display, enumeration error, ...).
void kill_existing_instances(const QStringList& titles);

// Plays a tone of `hz` for `ms` milliseconds. False when the system has no
// tone device or the call failed, so that the caller can fall back to
// QApplication::beep().
bool play_tone(int hz, int ms);

// Native hit-test codes used by the frameless window.
enum HitCode : int {
    HT_NONE = 0,  // not ours: let the default handling decide
    HT_CAPTION = 2,
    HT_LEFT = 10,
    HT_RIGHT = 11,
    HT_TOP = 12,
    HT_TOPLEFT = 13,
    HT_TOPRIGHT = 14,
    HT_BOTTOM = 15,
    HT_BOTTOMLEFT = 16,
    HT_BOTTOMRIGHT = 17,
};
constexpr int RESIZE_BORDER = 6;

// Decision of the frameless window's hit test. (x, y) are window coordinates,
// (w, h) the window's size; `in_caption` says whether the point lies on the
// title bar outside its buttons and link. A normal window answers its 6-pixel
// borders first; a maximised one has no borders. Returns HT_NONE when the
// message should go to the default handling.
int nc_hit_test(int x, int y, int w, int h, bool maximized, bool in_caption);

// The cursor position packed in a hit-test message's lParam: the low and the
// high 16 bits, each a signed 16-bit number.
QPoint lparam_point(qintptr lparam);

// Windows only (no-ops elsewhere): adds the sizing-border style to the native
// window `wid` so that the system resizes the frameless window.
void apply_thick_frame(quintptr wid);
// Windows only: fills the MINMAXINFO at `minmaxinfo` (the lParam of
// WM_GETMINMAXINFO) with the work area of the window's monitor. False (and
// the structure unchanged) when the monitor query fails or off Windows.
bool fill_minmax_info(quintptr wid, void* minmaxinfo);

}  // namespace qwt::platform
