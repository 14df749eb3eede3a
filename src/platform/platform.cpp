/*
 * Implements the platform interface once per system, chosen at compile time. The Windows branch
 * forwards to win32 helpers, and the other branch forwards to POSIX and X11 helpers or does
 * nothing. The hit test and the lParam decoding at the top are plain arithmetic shared by both
 * branches. prefer_raster_windows and release_raster_preference share one flag, so only a value
 * this code set is later removed.
 */
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win32_platform.h"
#else
#include "platform/posix_platform.h"
#include "platform/x11_windows.h"
#endif

namespace qwt::platform {

int nc_hit_test(int x, int y, int w, int h, bool maximized, bool in_caption) {
    // Corners are tested before edges, so a point in both the top and the left band gives
    // HT_TOPLEFT. In an 800x600 window, (3, 3) gives HT_TOPLEFT and (400, 597) gives HT_BOTTOM.
    if (!maximized) {
        const bool left = x < RESIZE_BORDER;
        const bool right = x >= w - RESIZE_BORDER;
        const bool top = y < RESIZE_BORDER;
        const bool bottom = y >= h - RESIZE_BORDER;
        if (top && left) return HT_TOPLEFT;
        if (top && right) return HT_TOPRIGHT;
        if (bottom && left) return HT_BOTTOMLEFT;
        if (bottom && right) return HT_BOTTOMRIGHT;
        if (top) return HT_TOP;
        if (left) return HT_LEFT;
        if (right) return HT_RIGHT;
        if (bottom) return HT_BOTTOM;
    }
    return in_caption ? HT_CAPTION : HT_NONE;
}

QPoint lparam_point(qintptr lparam) {
    // Going through quint16 to qint16 keeps the sign, so a low word of 0xFFF6 gives x = -10, as
    // for points left of the primary monitor.
    const auto lo = static_cast<qint16>(static_cast<quint16>(lparam & 0xFFFF));
    const auto hi = static_cast<qint16>(static_cast<quint16>((lparam >> 16) & 0xFFFF));
    return QPoint(lo, hi);
}

#ifdef _WIN32

void request_timer_resolution() { win32::request_timer_resolution(); }
void prefer_raster_windows() {}
void release_raster_preference() {}

void install_crash_handler(const QString& exe_path) {
    // The log goes into the executable's directory, with native separators, as a wide string.
    const QString log = QDir(QFileInfo(exe_path).absolutePath()).filePath(QStringLiteral("crash.log"));
    win32::install_crash_handler(QDir::toNativeSeparators(log).toStdWString());
}

void kill_existing_instances(const QStringList& titles) {
    std::vector<std::wstring> t;
    for (const QString& s : titles) t.push_back(s.toStdWString());
    win32::kill_existing_instances(t);
}

bool play_tone(int hz, int ms) { return win32::play_tone(hz, ms); }
void apply_thick_frame(quintptr wid) { win32::apply_thick_frame(wid); }
bool fill_minmax_info(quintptr wid, void* minmaxinfo) {
    return win32::fill_minmax_info(wid, minmaxinfo);
}

#else

// The system timer of Linux is fine-grained already.
void request_timer_resolution() {}

namespace {
bool raster_preferred = false;
}

void prefer_raster_windows() {
    // An integration already set in the environment is left alone and the flag stays false, so
    // release never removes it.
    if (!qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) return;
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    raster_preferred = true;
}

void release_raster_preference() {
    // The flag is cleared either way, so a second call does nothing.
    if (raster_preferred) qunsetenv("QT_XCB_GL_INTEGRATION");
    raster_preferred = false;
}

void install_crash_handler(const QString& exe_path) {
    const QString log = QDir(QFileInfo(exe_path).absolutePath()).filePath(QStringLiteral("crash.log"));
    posix::install_crash_handler(QFile::encodeName(log).toStdString());
}

void kill_existing_instances(const QStringList& titles) {
    std::vector<std::string> t;
    // toStdString converts each title to UTF-8 before the titles are compared.
    for (const QString& s : titles) t.push_back(s.toStdString());
    x11::kill_existing_instances(t);
}

bool play_tone(int hz, int ms) { return posix::play_tone(hz, ms); }
// The frameless window's native frame tweaks exist only on Windows.
void apply_thick_frame(quintptr) {}
// Always false here, so callers keep their default handling and the structure stays as it was.
bool fill_minmax_info(quintptr, void*) { return false; }

#endif

}  // namespace qwt::platform
