// Native behaviour of the frameless main window: resizing at the borders,
// dragging and snapping by the caption, maximising to the work area.
// Windows answers the system's own messages; elsewhere the same effects
// come from the window system's move and resize requests.
#include "shell/main_window.h"

#include "platform/platform.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qwt {

#ifdef Q_OS_WIN

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    if (eventType != "windows_generic_MSG") return QMainWindow::nativeEvent(eventType, message, result);
    MSG* msg = static_cast<MSG*>(message);
    // The message's own handle, not winId(): WM_GETMINMAXINFO comes while
    // the window is still being created, and winId() then would start a
    // second creation of the same window inside the first (which crashed).
    const auto wid = reinterpret_cast<quintptr>(msg->hwnd);
    if (msg->message == WM_GETMINMAXINFO) {
        // A failed monitor query leaves the structure as the system filled it.
        platform::fill_minmax_info(wid, reinterpret_cast<void*>(msg->lParam));
        *result = 0;
        return true;
    }
    if (msg->message == WM_NCHITTEST) {
        const QPoint global = platform::lparam_point(static_cast<qintptr>(msg->lParam));
        const QPoint p = mapFromGlobal(global);
        const int code = platform::nc_hit_test(p.x(), p.y(), width(), height(), isMaximized(),
                                               _in_caption(global));
        if (code == platform::HT_NONE) return false;
        *result = code;
        return true;
    }
    return false;
}

#else

namespace {

Qt::Edges edges_for(int code) {
    switch (code) {
    case platform::HT_LEFT: return Qt::LeftEdge;
    case platform::HT_RIGHT: return Qt::RightEdge;
    case platform::HT_TOP: return Qt::TopEdge;
    case platform::HT_BOTTOM: return Qt::BottomEdge;
    case platform::HT_TOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case platform::HT_TOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case platform::HT_BOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case platform::HT_BOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return Qt::Edges();
    }
}

}  // namespace

bool MainWindow::_frame_mouse(QObject* obj, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick &&
        t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
        return false;
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w || w->window() != this) return false;
    auto* me = static_cast<QMouseEvent*>(event);

    if (t == QEvent::MouseMove) {
        if (_caption_pressed && (me->buttons() & Qt::LeftButton)) {
            // The move is handed to the window system only once the mouse
            // really moves: a window manager that takes over the pointer at
            // the press would swallow the second click of a double click.
            if ((me->globalPos() - _caption_press_at).manhattanLength() < QApplication::startDragDistance())
                return true;
            _caption_pressed = false;
            QWindow* win = windowHandle();
            if (!win || !win->startSystemMove()) {
                // Fallback drag where the window system offers no move request.
                _dragging = true;
                _drag_offset = _caption_press_at - frameGeometry().topLeft();
                move(me->globalPos() - _drag_offset);
            }
            return true;
        }
        if (!_dragging || !(me->buttons() & Qt::LeftButton)) return false;
        move(me->globalPos() - _drag_offset);
        return true;
    }
    if (t == QEvent::MouseButtonRelease) {
        if (_caption_pressed) {
            _caption_pressed = false;
            return true;
        }
        if (!_dragging) return false;
        _dragging = false;
        return true;
    }
    if (me->button() != Qt::LeftButton) return false;

    const QPoint global = me->globalPos();
    const QPoint p = mapFromGlobal(global);
    const bool caption = _in_caption(global);
    if (t == QEvent::MouseButtonDblClick) {
        if (!caption) return false;
        _caption_pressed = false;
        _dragging = false;
        _toggle_max();
        return true;
    }
    const int code = platform::nc_hit_test(p.x(), p.y(), width(), height(), isMaximized(), caption);
    if (code == platform::HT_NONE) return false;
    QWindow* win = windowHandle();
    if (!win) return false;
    if (code == platform::HT_CAPTION) {
        _caption_pressed = true;
        _caption_press_at = global;
        return true;
    }
    return win->startSystemResize(edges_for(code));
}

#endif

}  // namespace qwt
