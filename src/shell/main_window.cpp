#include "shell/main_window.h"

#include "core/install_paths.h"
#include "command/command_tab.h"
#include "command/runner.h"
#include "core/lang.h"
#include "core/maker_info.h"
#include "core/profile.h"
#include "core/settings_guard.h"
#include "platform/platform.h"
#include "realtime/network_tab.h"
#include "shell/log_tab.h"
#include "shell/support_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>

namespace qwt {

MainWindow* MainWindow::_active_window = nullptr;
int MainWindow::auto_connect_delay_ms = 100;

namespace {

QString logo_path(const QString& file) {
    return QDir(resource_dir()).filePath(QStringLiteral("logo/") + file);
}

const QString LOGO_32 = QStringLiteral("LOGO[32x32].png");

double epoch_now() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

}  // namespace

double MainWindow::monotonic_s() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    // Offset by one second so that a stored 0 never counts as "just now".
    return 1.0 + t.nsecsElapsed() / 1e9;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // 1.
    _active_window = this;
    connect(this, &MainWindow::_log_signal, this, &MainWindow::_log_append);
    _log_gather = new QTimer(this);
    _log_gather->setSingleShot(true);
    _log_gather->setInterval(LOG_GATHER_MS);
    connect(_log_gather, &QTimer::timeout, this, &MainWindow::_log_flush);

    // 2.
    _slave_addr = 1;
    _broadcast_mode = QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace)
                          .value(QStringLiteral("acq_broadcast"), false)
                          .toBool();

    // 3. Title-bar members stay null until _build_ui.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    // 4.
    setWindowTitle(_window_title_text());

    // 5.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = initial_window_rect(s->availableGeometry().size());
        resize(r.size());
        move(r.topLeft());
    }

    // 6. The system resizes the frameless window only with a sizing border.
    platform::apply_thick_frame(static_cast<quintptr>(winId()));

    // 7.
    const QString icon = logo_path(LOGO_32);
    if (QFileInfo::exists(icon)) setWindowIcon(QIcon(icon));

    // 8.
    _build_ui();
    _build_menu();
    _connect_signals();

    // 9.
    _tabs->setCurrentWidget(_tab_network);
    log(QStringLiteral("程序已启动，正在自动连接设备…"));
    _report_settings_damage();

    // 10.
    qApp->installEventFilter(this);
    _last_beep_at = 0.0;

    // 11. The listener outlives no window: it checks that this one still exists.
    QPointer<MainWindow> self(this);
    on_change([self](const QString&) {
        if (self) self->retranslate();
    });

    // 12.
    const QString lang = QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace)
                             .value(QStringLiteral("lang"), QStringLiteral("zh"))
                             .toString();
    if (lang != QLatin1String("zh")) set_lang(lang);

    // 13.
    if (auto_connect_delay_ms >= 0)
        QTimer::singleShot(auto_connect_delay_ms, this, &MainWindow::_auto_connect);
}

// Settings files that start-up had to set aside: every file in the log, one
// toast once the window is up.
void MainWindow::_report_settings_damage() {
    const QStringList lines = take_settings_notices();
    for (const QString& line : lines) log(line);
    if (lines.isEmpty()) return;
    QTimer::singleShot(0, this, [this] { show_toast(qwt::tr(QString::fromUtf8(SETTINGS_DAMAGED_TOAST))); });
}

MainWindow::~MainWindow() {
    client_.set_frame_debug_callback(nullptr);
    // The tabs' threads use the client, a member that dies before the child
    // widgets would: end them and their tabs first.
    if (_tab_network) {
        NetworkTab* net = _tab_network;
        run_steps({{QStringLiteral("stop"), [net] { net->stop(); }},
                   {QStringLiteral("_stop_idle_thread"), [net] { net->_stop_idle_thread(); }}});
    }
    for (const QPointer<QWidget>& w : _retired) delete w.data();
    // Deleted in place: taking it out first re-resolved the style of every
    // widget in it on the way out, over half a second with a full grid.
    delete centralWidget();
    // Console runners dropped by their tabs may still be inside a
    // transaction on the client; they end before it does.
    Runner::wait_all(5000);
    _tab_network = nullptr;
    _tab_command = nullptr;
    tab_log = nullptr;
    tab_support = nullptr;
    if (qApp) qApp->removeEventFilter(this);
    if (_active_window == this) _active_window = nullptr;
}

QString MainWindow::_window_title_text() const {
    return current_lang() == QLatin1String("en") ? ACTIVE().window_title_en : ACTIVE().window_title;
}

int MainWindow::slave_for(bool) const { return _slave_addr; }

void MainWindow::log(const QString& msg) {
    if (QThread::currentThread() == thread()) {
        // Lines other threads logged before this one go first.
        _log_flush();
        Q_EMIT _log_signal(msg);
        return;
    }
    QMutexLocker lock(&_log_mutex);
    _log_pending.append(msg);
    // The first line of a new lot starts the wait for the hand-over; the
    // flush takes the whole lot, so the list is empty again only after it.
    if (_log_pending.size() == 1)
        QMetaObject::invokeMethod(this, [this] {
            if (!_log_gather->isActive()) _log_gather->start();
        }, Qt::QueuedConnection);
}

void MainWindow::_log_flush() {
    QStringList lines;
    {
        QMutexLocker lock(&_log_mutex);
        lines.swap(_log_pending);
    }
    if (tab_log) tab_log->append_lines(lines);
}

void MainWindow::_log_append(const QString& msg) {
    if (tab_log) tab_log->append(msg);
}

void MainWindow::show_toast(const QString& text, int duration_ms) {
    auto* lbl = new QLabel(text, this);
    lbl->setAlignment(Qt::AlignCenter);
    lbl->setStyleSheet(QStringLiteral(
        "QLabel{background:#ed4014;color:black;font-weight:bold;font-size:30px;"
        "padding:30px 60px;border-radius:16px;}"));
    lbl->setWindowFlags(Qt::FramelessWindowHint | Qt::SubWindow);
    lbl->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl->adjustSize();
    lbl->move(toast_pos(size(), lbl->size()));
    lbl->show();
    lbl->raise();
    QTimer::singleShot(duration_ms, lbl, &QObject::deleteLater);
}

// ---- layout ----

void MainWindow::_build_ui() {
    auto* central = new QWidget(this);
    auto* vl = new QVBoxLayout(central);
    vl->setContentsMargins(0, 0, 0, 0);
    vl->setSpacing(0);
    vl->addWidget(_build_title_bar());

    auto* body = new QWidget(central);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(8, 8, 8, 8);
    bl->setSpacing(8);

    _tabs = new QTabWidget(body);
    _tabs->setObjectName(QStringLiteral("mainTabs"));
    // Built inside the tab widget's own page stack: adding a page built
    // elsewhere moves it there and re-polishes every widget in it.
    QWidget* pages = _tabs->findChild<QStackedWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"),
                                                       Qt::FindDirectChildrenOnly);
    if (!pages) pages = _tabs;
    _tab_network = new NetworkTab(this, pages);
    // The console's page stands in its place; the console follows after the
    // first paint (tab_command()). Its stored address is the window's from
    // the start, as the console would set it.
    _tab_command = nullptr;
    _command_page = new QWidget(pages);
    auto* command_layout = new QVBoxLayout(_command_page);
    command_layout->setContentsMargins(0, 0, 0, 0);
    _slave_addr = CommandTab::stored_comm_addr();
    tab_log = new LogTab(pages);
    tab_support = new SupportTab(pages);
    _tabs->addTab(_tab_network, qwt::tr(QStringLiteral("实时显示")));
    _tabs->addTab(_command_page, qwt::tr(QStringLiteral("命令控制")));
    _tabs->addTab(tab_log, qwt::tr(QStringLiteral("运行日志")));
    _tabs->addTab(tab_support, qwt::tr(QStringLiteral("技术支持")));

    QFont f = _tabs->tabBar()->font();
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + 1);
    _tabs->tabBar()->setFont(f);

    auto* corner = new QWidget(_tabs);
    auto* cl = new QHBoxLayout(corner);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    _switch_zone = new QPushButton(corner);
    _switch_zone->setFlat(true);
    _switch_zone->setFixedSize(148, 22);
    _switch_zone->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;}"));
    _switch_zone->setCursor(Qt::PointingHandCursor);
    _switch_zone->setToolTip(qwt::tr(QStringLiteral("切换设备类型")));
    connect(_switch_zone, &QPushButton::clicked, this, &MainWindow::_switch_next);
    cl->addWidget(_switch_zone);
    _tabs->setCornerWidget(corner, Qt::TopRightCorner);

    bl->addWidget(_tabs, 1);
    vl->addWidget(body, 1);

    // The old contents may hold the button whose click got us here: let them
    // go once control is back in the event loop.
    if (QWidget* old = takeCentralWidget()) {
        old->hide();
        old->deleteLater();
        _retired.removeAll(nullptr);
        _retired.append(old);
    }
    setCentralWidget(central);
    // Rebuilt in a window already on screen: no first paint will come.
    if (windowHandle() && windowHandle()->isExposed()) _queue_command_tab();
}

CommandTab* MainWindow::tab_command() {
    if (!_tab_command && _command_page) {
        _tab_command = new CommandTab(this, _command_page);
        _command_page->layout()->addWidget(_tab_command);
        if (current_lang() != QLatin1String("zh")) _tab_command->retranslate();
    }
    return _tab_command;
}

void MainWindow::_queue_command_tab() {
    QPointer<QWidget> page = _command_page;
    QTimer::singleShot(0, this, [this, page] {
        if (page && page == _command_page) tab_command();
    });
}

QWidget* MainWindow::_build_title_bar() {
    title_bar = new QWidget(this);
    title_bar->setObjectName(QStringLiteral("titleBar"));
    title_bar->setFixedHeight(30);
    // Style sheets paint a plain QWidget's background only with this set.
    title_bar->setAttribute(Qt::WA_StyledBackground, true);
    auto* hl = new QHBoxLayout(title_bar);
    hl->setContentsMargins(12, 0, 0, 0);
    hl->setSpacing(0);

    lbl_logo = new QLabel(title_bar);
    lbl_logo->setObjectName(QStringLiteral("titleLogo"));
    lbl_logo->setFixedSize(21, 21);
    const QPixmap logo(logo_path(LOGO_32));
    if (!logo.isNull())
        lbl_logo->setPixmap(logo.scaled(21, 21, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    hl->addWidget(lbl_logo);
    hl->addSpacing(8);

    lbl_title = new QLabel(_window_title_text(), title_bar);
    lbl_title->setObjectName(QStringLiteral("titleText"));
    hl->addWidget(lbl_title);
    hl->addStretch(1);

    const QString url = QString::fromUtf8(MAKER_WEBSITE);
    lbl_url = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()), title_bar);
    lbl_url->setObjectName(QStringLiteral("titleUrl"));
    lbl_url->setTextFormat(Qt::RichText);
    lbl_url->setOpenExternalLinks(true);
    lbl_url->setTextInteractionFlags(Qt::TextBrowserInteraction);
    lbl_url->setCursor(Qt::PointingHandCursor);
    hl->addWidget(lbl_url);
    hl->addSpacing(12);

    btn_min = _title_btn(QStringLiteral("btnMin"), QStringLiteral("—"), &QWidget::showMinimized);
    btn_max = _title_btn(QStringLiteral("btnMax"), QStringLiteral("□"), &MainWindow::_toggle_max);
    btn_close = _title_btn(QStringLiteral("btnClose"), QStringLiteral("×"), nullptr);
    connect(btn_close, &QPushButton::clicked, this, &QWidget::close);
    hl->addWidget(btn_min);
    hl->addWidget(btn_max);
    hl->addWidget(btn_close);
    _update_max_btn();
    return title_bar;
}

QPushButton* MainWindow::_title_btn(const QString& objname, const QString& text,
                                    void (MainWindow::*slot)()) {
    auto* b = new QPushButton(text, title_bar);
    b->setObjectName(objname);
    b->setFixedSize(46, 30);
    b->setFocusPolicy(Qt::NoFocus);
    if (slot) connect(b, &QPushButton::clicked, this, slot);
    return b;
}

void MainWindow::_toggle_max() {
    if (isMaximized()) {
        showNormal();
#ifndef Q_OS_WIN
        if (_normal_geometry.isValid()) setGeometry(_normal_geometry);
#endif
    } else {
#ifndef Q_OS_WIN
        _normal_geometry = geometry();
#endif
        showMaximized();
#ifndef Q_OS_WIN
        // Without a window manager nobody else sizes a frameless window.
        if (QScreen* s = screen()) setGeometry(s->availableGeometry());
#endif
    }
}

void MainWindow::_update_max_btn() {
    if (!btn_max) return;
    btn_max->setText(isMaximized() ? QStringLiteral("❐") : QStringLiteral("□"));
}

// ---- wiring and handlers ----

void MainWindow::_connect_signals() {
    connect(_tab_network, &NetworkTab::connected, this, &MainWindow::_on_connected);
    connect(_tab_network, &NetworkTab::disconnected, this, &MainWindow::_on_disconnected);
    connect(_tabs, &QTabWidget::currentChanged, this, &MainWindow::_on_tab_changed);
    connect(tab_log, &LogTab::debug_frames_changed, this, &MainWindow::_on_debug_frames_changed);
    _on_debug_frames_changed(tab_log->cb_debug_frames->isChecked());
    NetworkTab* net = _tab_network;
    if (net->sp_rows)
        connect(net->sp_rows, QOverload<int>::of(&QSpinBox::valueChanged), net,
                [net](int) { net->_on_apply_grid(); });
    if (net->sp_cols)
        connect(net->sp_cols, QOverload<int>::of(&QSpinBox::valueChanged), net,
                [net](int) { net->_on_apply_grid(); });
}

void MainWindow::_on_tab_changed(int idx) {
    if (_tabs->widget(idx) == _command_page) tab_command();
    if (_tabs->widget(idx) == _tab_network && client_.is_open()) _tab_network->_start_idle_thread();
}

void MainWindow::_on_connected() {
    log(QStringLiteral("设备已连接，可使用命令控制 / 实时显示功能。"));
    log(QStringLiteral("正在自动读取全部参数…"));
    QTimer::singleShot(100, this, [this] {
        if (CommandTab* console = tab_command()) console->read_all_parameters();
    });
}

void MainWindow::_on_disconnected() { _tab_network->on_device_disconnected(); }

void MainWindow::_auto_connect() {
    _tab_network->refresh_ports();
    _tab_network->do_connect();
}

void MainWindow::_on_debug_frames_changed(bool enabled) {
    if (!enabled) {
        client_.set_frame_debug_callback(nullptr);
        return;
    }
    // Runs on the transaction's thread: format only, then the queued log.
    client_.set_frame_debug_callback([this](const std::string& req, const std::string& resp,
                                            const std::string& err, std::optional<double> sent) {
        for (const QString& line : frame_trace_lines(req, resp, err, sent, epoch_now())) log(line);
    });
}

void MainWindow::retranslate() {
    const QString title = _window_title_text();
    setWindowTitle(title);
    if (lbl_title) lbl_title->setText(title);
    static const char* const TAB_TEXTS[] = {"实时显示", "命令控制", "运行日志", "技术支持"};
    for (int i = 0; i < 4 && i < _tabs->count(); ++i)
        _tabs->setTabText(i, qwt::tr(QString::fromUtf8(TAB_TEXTS[i])));
    if (_switch_zone) _switch_zone->setToolTip(qwt::tr(QStringLiteral("切换设备类型")));
    if (btn_menu) {
        const auto m = [](const char* zh) { return _menu_text(qwt::tr(QString::fromUtf8(zh))); };
        btn_menu->setText(qwt::tr(QStringLiteral("文　件")));
        btn_settings->setText(qwt::tr(QStringLiteral("设　置")));
        act_import->setText(m("导入"));
        act_export->setText(m("导出"));
        act_unif->setText(m("均匀性"));
        menu_lang->setTitle(m("语言"));
        act_zh->setText(m("汉语"));
        act_en->setText(m("英语"));
        menu_acq->setTitle(m("采集模式"));
        act_poll->setText(m("轮询"));
        act_broad->setText(m("广播"));
        act_default->setText(m("缺省值"));
        act_print->setText(m("打印"));
        const bool en = current_lang() == QLatin1String("en");
        act_en->setChecked(en);
        act_zh->setChecked(!en);
    }
    _tab_network->retranslate();
    if (_tab_command) _tab_command->retranslate();
    tab_log->retranslate();
    tab_support->retranslate();
}

// ---- events ----

void MainWindow::_queue_font_update() {
    QPointer<NetworkTab> net(_tab_network);
    QTimer::singleShot(0, this, [net] {
        if (net) net->update_value_font_size();
    });
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        _queue_font_update();
        _update_max_btn();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    _queue_font_update();
}

std::vector<NamedStep> MainWindow::_close_steps() {
    return {
        {QStringLiteral("stop"), [this] { _tab_network->stop(); }},
        {QStringLiteral("_stop_idle_thread"), [this] { _tab_network->_stop_idle_thread(); }},
        {QStringLiteral("save_all_inputs"), [this] { if (_tab_command) _tab_command->save_all_inputs(); }},
        {QStringLiteral("_save_settings"), [this] { _tab_network->_save_settings(); }},
        {QStringLiteral("disconnect"), [this] { client_.disconnect(); }},
    };
}

void MainWindow::closeEvent(QCloseEvent* event) {
    run_steps(_close_steps());
    QMainWindow::closeEvent(event);
}

void MainWindow::_beep() {
    ++beep_count;
    if (!platform::play_tone(1200, 30)) QApplication::beep();
}

bool MainWindow::_tabs_shape_unchanged() {
    const QWidget* corner = _tabs->cornerWidget(Qt::TopRightCorner);
    const std::array<QSize, 3> shape{_tabs->tabBar()->sizeHint(), corner ? corner->sizeHint() : QSize(),
                                     _tabs->minimumSizeHint()};
    if (_tabs_shape && *_tabs_shape == shape) return true;
    _tabs_shape = shape;
    return false;
}

bool MainWindow::eventFilter(QObject* obj, QEvent* event) {
    // A page asks the tab widget for a layout whenever a text in it changes
    // (the real-time tab: with every batch of readings), and the tab widget
    // answers by laying itself out and repainting the whole window. Only
    // its tab bar, its corner and the least size of its pages decide that
    // layout.
    if (obj == _tabs && event->type() == QEvent::LayoutRequest && _tabs_shape_unchanged()) return true;
    // The first paint runs in the handling of this event: the console is
    // built once it is done.
    if (event->type() == QEvent::Expose && !_tab_command && obj == windowHandle()) _queue_command_tab();
    if (event->type() == QEvent::MouseButtonPress &&
        (qobject_cast<QPushButton*>(obj) || qobject_cast<QTabBar*>(obj))) {
        const double now = monotonic_s();
        if (now - _last_beep_at >= 0.03) {
            try {
                _beep();
            } catch (...) {
            }
            _last_beep_at = now;
        }
    }
#ifndef Q_OS_WIN
    if (_frame_mouse(obj, event)) return true;
#endif
    return QMainWindow::eventFilter(obj, event);
}

bool MainWindow::_in_caption(const QPoint& global) const {
    if (!title_bar) return false;
    const QPoint p = title_bar->mapFromGlobal(global);
    if (!title_bar->rect().contains(p)) return false;
    for (QWidget* w : {static_cast<QWidget*>(lbl_url), static_cast<QWidget*>(btn_min),
                       static_cast<QWidget*>(btn_max), static_cast<QWidget*>(btn_close)})
        if (w && w->geometry().contains(p)) return false;
    return true;
}

}  // namespace qwt
