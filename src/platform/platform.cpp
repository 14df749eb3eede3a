#include "platform/platform.h"

namespace qwt::platform {

int nc_hit_test(int x, int y, int w, int h, bool maximized, bool in_caption) {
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
    const auto lo = static_cast<qint16>(static_cast<quint16>(lparam & 0xFFFF));
    const auto hi = static_cast<qint16>(static_cast<quint16>((lparam >> 16) & 0xFFFF));
    return QPoint(lo, hi);
}

void request_timer_resolution() {}
void install_crash_handler(const QString&) {}
void kill_existing_instances(const QStringList&) {}
bool play_tone(int, int) { return false; }
void apply_thick_frame(quintptr) {}
bool fill_minmax_info(quintptr, void*) { return false; }

}  // namespace qwt::platform
