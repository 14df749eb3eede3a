// The program's one top-level window: frameless with its own title bar,
// owner of the Modbus client and the four tabs, and the services the tabs
// call (window_services.h).
#pragma once
#include "command/command_tab.h"
#include "core/shell_text.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"

#include <QMainWindow>
#include <QMutex>
#include <QStringList>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>

class QAction;
class QActionGroup;
class QImage;
class QLabel;
class QTimer;
class QMenu;
class QPainter;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace qwt {

class LogTab;
class SupportTab;

class MainWindow : public QMainWindow, public WindowServices {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The current main window; the instrument switch reaches it here.
    static MainWindow* _active_window;

    // ---- window services ----
    ModbusClient& client() override { return client_; }
    int slave_addr() const override { return _slave_addr; }
    void set_slave_addr(int addr) override { _slave_addr = addr; }
    bool broadcast_mode() const override { return _broadcast_mode; }
    int slave_for(bool is_addr_cmd = false) const override;
    void log(const QString& msg) override;
    void show_toast(const QString& text, int duration_ms = 1500) override;
    QTabWidget* tabs() override { return _tabs; }
    NetworkTab* tab_network() override { return _tab_network; }
    // The console is built after the window's first paint, or on first use
    // if that comes sooner: start-up does not wait for its many rows.
    CommandTab* tab_command() override;
    QWidget* window_widget() override { return this; }

    // ---- widgets ----
    QWidget* title_bar = nullptr;
    QLabel* lbl_logo = nullptr;
    QLabel* lbl_title = nullptr;
    QLabel* lbl_url = nullptr;
    QPushButton* btn_min = nullptr;
    QPushButton* btn_max = nullptr;
    QPushButton* btn_close = nullptr;
    QTabWidget* _tabs = nullptr;
    NetworkTab* _tab_network = nullptr;
    CommandTab* _tab_command = nullptr;
    QPointer<QWidget> _command_page;  // the console's tab page, empty until it is built
    LogTab* tab_log = nullptr;
    SupportTab* tab_support = nullptr;
    QPushButton* _switch_zone = nullptr;

    // Menus (main_window_menu.cpp).
    QToolButton* btn_menu = nullptr;
    QAction* act_import = nullptr;
    QAction* act_export = nullptr;
    QAction* act_print = nullptr;
    QToolButton* btn_settings = nullptr;
    QAction* act_unif = nullptr;
    QMenu* menu_lang = nullptr;
    QAction* act_zh = nullptr;
    QAction* act_en = nullptr;
    QMenu* menu_acq = nullptr;
    QAction* act_poll = nullptr;
    QAction* act_broad = nullptr;
    QAction* act_default = nullptr;

    // Seconds of a monotonic clock at the last click beep.
    double _last_beep_at = 0.0;
    int beep_count = 0;  // beeps attempted, for diagnostics
    static double monotonic_s();

    // Delay of the automatic connection after construction; negative: none
    // (unattended tests drive the connection themselves).
    static int auto_connect_delay_ms;

    void _build_ui();
    void _queue_command_tab();
    QWidget* _build_title_bar();
    QPushButton* _title_btn(const QString& objname, const QString& text, void (MainWindow::*slot)());
    void _toggle_max();
    void _update_max_btn();
    void _connect_signals();
    void _on_tab_changed(int idx);
    void _on_connected();
    void _on_disconnected();
    void _auto_connect();
    void _report_settings_damage();
    void _on_debug_frames_changed(bool enabled);
    void retranslate();

    // Menus, acquisition mode, instrument switch, printing.
    static QString _menu_text(const QString& s) { return menu_text(s); }
    void _build_menu();
    void _set_broadcast_mode(bool on);
    void _switch_next();
    void _switch_instrument(const QString& key);
    // Asks before a switch would discard recorded readings; true: go on.
    bool _confirm_switch();
    // Stores what a close would store, for the instrument being left.
    void _save_before_switch();
    void _reload();
    void _print_view();
    void _no_printer_box();
    // Draws `image` onto the painter's page: fitted, aspect kept, anchored
    // at the top-left of the printable area.
    static void paint_fitted(QPainter& painter, const QImage& image);

    // The shutdown steps of closeEvent, in their order.
    std::vector<NamedStep> _close_steps();
    // Whether the global point lies on the title bar's caption area (not on
    // the link or the buttons).
    bool _in_caption(const QPoint& global) const;

    bool eventFilter(QObject* obj, QEvent* event) override;
    // Whether the tab widget's tab bar, corner and least size are as at its
    // last layout (and records them when not).
    bool _tabs_shape_unchanged();
    std::optional<std::array<QSize, 3>> _tabs_shape;

Q_SIGNALS:
    // Log lines of the window thread (those of other threads are gathered
    // and handed over together, see log()).
    void _log_signal(const QString& msg);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
#endif

private:
    void _log_append(const QString& msg);
    void _log_flush();
    // Lines logged by other threads wait here for the window thread, which
    // takes all that have come within LOG_GATHER_MS in one go: a traced
    // poll logs a hundred lines a batch, one by one as the frames pass, and
    // each hand-over costs the view and the counter a step. A quarter of a
    // second is about one batch at the wire-limited rate: a log shown and
    // following repaints whole once a batch, not two or three times.
    QMutex _log_mutex;
    QStringList _log_pending;
    QTimer* _log_gather = nullptr;
    static constexpr int LOG_GATHER_MS = 250;
    void _beep();
    void _queue_font_update();
#ifndef Q_OS_WIN
    bool _frame_mouse(QObject* obj, QEvent* event);
    QRect _normal_geometry;
    QPoint _drag_offset;
    bool _dragging = false;
public:
    // A press on the caption waiting to become a move (or a double click).
    bool _caption_pressed = false;
    QPoint _caption_press_at;
private:
#endif
    QString _window_title_text() const;
    // Contents replaced by an instrument switch, deleted once control is back
    // in the event loop; the destructor deletes any still pending before the
    // client goes.
    QList<QPointer<QWidget>> _retired;

    ModbusClient client_;
    int _slave_addr = 1;
    bool _broadcast_mode = false;
};

// The instrument switch: makes `key` the active instrument, stores it and
// rebuilds the current main window's contents in place.
void relaunch(const QString& key);

}  // namespace qwt
