// File and Settings menus, acquisition mode, instrument switch, printing.
#include "shell/main_window.h"

#include "command/command_tab.h"
#include "core/lang.h"
#include "core/profile.h"
#include "realtime/network_tab.h"
#include "realtime/probe_cell.h"
#include "shell/unattended_menu.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace qwt {

namespace {

QString mt(const char* zh) { return MainWindow::_menu_text(qwt::tr(QString::fromUtf8(zh))); }

QToolButton* menu_button(const QString& text, const QFont& font, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("menuBtn"));
    b->setText(text);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFont(font);
    return b;
}

// The pop-up takes the mouse while it is open, so the button never hears
// that the mouse left it and would keep its hover colour. Once the menu is
// gone, the button is hovered only if the mouse is really over it.
void drop_stale_hover(QToolButton* b, QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToHide, b, [b] {
        QTimer::singleShot(0, b, [b] {
            if (!b->underMouse() || b->rect().contains(b->mapFromGlobal(QCursor::pos()))) return;
            b->setAttribute(Qt::WA_UnderMouse, false);
            b->update();
        });
    });
}

const QString SUBMENU_STYLE = QStringLiteral("QMenu::indicator { margin-left: 8px; }");

}  // namespace

void MainWindow::_build_menu() {
    auto* corner = new QWidget(_tabs);
    auto* hl = new QHBoxLayout(corner);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);
    const QFont font = _tabs->tabBar()->font();

    btn_menu = menu_button(qwt::tr(QStringLiteral("文　件")), font, corner);
    auto* file_menu = new QMenu(btn_menu);
    act_import = file_menu->addAction(mt("导入"));
    act_export = file_menu->addAction(mt("导出"));
    act_print = file_menu->addAction(mt("打印"));
    // The tab is looked up at trigger time: a switch replaces it.
    connect(act_import, &QAction::triggered, this, [this] { _tab_network->_import_csv(); });
    connect(act_export, &QAction::triggered, this, [this] { _tab_network->_export_csv(); });
    connect(act_print, &QAction::triggered, this, &MainWindow::_print_view);
    btn_menu->setMenu(file_menu);
    drop_stale_hover(btn_menu, file_menu);

    btn_settings = menu_button(qwt::tr(QStringLiteral("设　置")), font, corner);
    auto* set_menu = new QMenu(btn_settings);
    act_unif = set_menu->addAction(mt("均匀性"));
    connect(act_unif, &QAction::triggered, this, [this] { _tab_network->_edit_unif_algos(); });

    menu_lang = set_menu->addMenu(mt("语言"));
    menu_lang->setStyleSheet(SUBMENU_STYLE);
    auto* lang_group = new QActionGroup(menu_lang);
    lang_group->setExclusive(true);
    act_zh = menu_lang->addAction(mt("汉语"));
    act_en = menu_lang->addAction(mt("英语"));
    for (QAction* a : {act_zh, act_en}) {
        a->setCheckable(true);
        lang_group->addAction(a);
    }
    const bool en = current_lang() == QLatin1String("en");
    act_en->setChecked(en);
    act_zh->setChecked(!en);
    connect(act_zh, &QAction::triggered, this, [] { set_lang(QStringLiteral("zh")); });
    connect(act_en, &QAction::triggered, this, [] { set_lang(QStringLiteral("en")); });

    menu_acq = set_menu->addMenu(mt("采集模式"));
    menu_acq->setStyleSheet(SUBMENU_STYLE);
    auto* acq_group = new QActionGroup(menu_acq);
    acq_group->setExclusive(true);
    act_poll = menu_acq->addAction(mt("轮询"));
    act_broad = menu_acq->addAction(mt("广播"));
    for (QAction* a : {act_poll, act_broad}) {
        a->setCheckable(true);
        acq_group->addAction(a);
    }
    act_poll->setChecked(!_broadcast_mode);
    act_broad->setChecked(_broadcast_mode);
    connect(act_poll, &QAction::triggered, this, [this] { _set_broadcast_mode(false); });
    connect(act_broad, &QAction::triggered, this, [this] { _set_broadcast_mode(true); });

    act_default = set_menu->addAction(mt("缺省值"));
    connect(act_default, &QAction::triggered, this, [this] { _tab_network->_reset_all_defaults(); });
    add_unattended_actions(set_menu, [this] { return _tab_network; });
    btn_settings->setMenu(set_menu);
    drop_stale_hover(btn_settings, set_menu);

    hl->addWidget(btn_menu);
    hl->addWidget(btn_settings);
    _tabs->setCornerWidget(corner, Qt::TopLeftCorner);
}

void MainWindow::_set_broadcast_mode(bool on) {
    _broadcast_mode = on;
    QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace)
        .setValue(QStringLiteral("acq_broadcast"), on);
    log(on ? QStringLiteral("采集模式：广播") : QStringLiteral("采集模式：轮询"));
    if (_tab_network->_is_acquiring()) {
        _tab_network->stop();
        _tab_network->start();
    }
}

// ---- instrument switch ----

void MainWindow::_switch_next() { _switch_instrument(next_instrument_key(ACTIVE().key)); }

bool MainWindow::_confirm_switch() {
    if (!_tab_network) return true;
    const bool recorded = std::any_of(_tab_network->cells.cbegin(), _tab_network->cells.cend(),
                                      [](const ProbeCell* c) { return c && !c->records.empty(); });
    if (!recorded) return true;
    return QMessageBox::question(this, qwt::tr(QStringLiteral("提示")),
                                 qwt::tr(QStringLiteral("切换仪器将清除当前记录的数据，是否继续？")),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::_save_before_switch() {
    // As a close would: the settings go to the old instrument's scopes, so
    // this must run while it is still the active one.
    NetworkTab* net = _tab_network;
    CommandTab* cmd = _tab_command;
    run_steps({{QStringLiteral("save_all_inputs"), [cmd] { if (cmd) cmd->save_all_inputs(); }},
               {QStringLiteral("_save_settings"), [net] { if (net) net->_save_settings(); }}});
}

void MainWindow::_switch_instrument(const QString& key) {
    // One stray click must not throw away a shift's readings.
    if (!_confirm_switch()) return;
    relaunch(key);
}

void relaunch(const QString& key) {
    if (MainWindow::_active_window) MainWindow::_active_window->_save_before_switch();
    set_active(key);
    save_selected_key(key);
    QCoreApplication::setApplicationName(ACTIVE().app_namespace);
    if (MainWindow::_active_window) MainWindow::_active_window->_reload();
}

void MainWindow::_reload() {
    // 1. No thread of the old tab may keep using the bus or deliver results.
    //    stop() restarts the idle refresh while the port is open, hence both.
    NetworkTab* old = _tab_network;
    // Nothing the old tab still reports may reach the window as if it came
    // from the new one (a late "connected" would start the console reads).
    QObject::disconnect(old, nullptr, this, nullptr);
    run_steps({{QStringLiteral("stop"), [old] { old->stop(); }},
               {QStringLiteral("_stop_idle_thread"), [old] { old->_stop_idle_thread(); }},
               // A connection attempt still running would open, probe or close
               // the shared client under the new tab's own attempt: cancel it
               // and wait for it (and any thread a timed-out stop left behind).
               {QStringLiteral("_shutdown_threads"), [old] { old->_shutdown_threads(); }},
               // Results already queued for the old tab are stale.
               {QStringLiteral("drop queued results"),
                [old] { QCoreApplication::removePostedEvents(old, QEvent::MetaCall); }},
               // 2.
               {QStringLiteral("disconnect"), [this] { client_.disconnect(); }}});
    // 3.-4.
    _build_ui();
    _build_menu();
    _connect_signals();
    retranslate();
    // 5.
    _tabs->setCurrentWidget(_tab_network);
    // 6.
    log(QStringLiteral("已切换到 %1 模式。").arg(ACTIVE().device_name));
    // 7.
    _tab_network->refresh_ports();
    _tab_network->do_connect();
}

// ---- printing ----

void MainWindow::_no_printer_box() {
    QMessageBox::warning(this, qwt::tr(QStringLiteral("打印")),
                         qwt::tr(QStringLiteral("没有可用的打印机，无法打印。")));
}

void MainWindow::paint_fitted(QPainter& painter, const QImage& image) {
    const QRect r = painter.viewport();
    const QSize s = image.size().scaled(r.size(), Qt::KeepAspectRatio);
    painter.setViewport(QRect(r.topLeft(), s));
    painter.setWindow(image.rect());
    painter.drawImage(0, 0, image);
}

void MainWindow::_print_view() {
    // Without any printer the dialog could only end in silence: say so.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        _no_printer_box();
        return;
    }
    QDialog dlg(this);
    dlg.setWindowTitle(qwt::tr(QStringLiteral("打印")));
    auto* form = new QFormLayout(&dlg);

    auto* cb_printer = new QComboBox(&dlg);
    cb_printer->addItems(QPrinterInfo::availablePrinterNames());
    form->addRow(qwt::tr(QStringLiteral("打印机")), cb_printer);

    auto* orient = new QWidget(&dlg);
    auto* ol = new QHBoxLayout(orient);
    ol->setContentsMargins(0, 0, 0, 0);
    auto* rb_land = new QRadioButton(qwt::tr(QStringLiteral("横向")), orient);
    auto* rb_port = new QRadioButton(qwt::tr(QStringLiteral("纵向")), orient);
    rb_land->setChecked(true);
    ol->addWidget(rb_land);
    ol->addWidget(rb_port);
    ol->addStretch();
    form->addRow(qwt::tr(QStringLiteral("方向")), orient);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* ok = new QPushButton(qwt::tr(QStringLiteral("确定")), &dlg);
    auto* cancel = new QPushButton(qwt::tr(QStringLiteral("取消")), &dlg);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    form->addRow(buttons);

    if (dlg.exec() != QDialog::Accepted) return;

    QPrinter printer(QPrinter::HighResolution);
    // The printer first: choosing one may re-read that printer's defaults
    // (resolution, orientation), which must not undo the settings below.
    if (!cb_printer->currentText().isEmpty()) printer.setPrinterName(cb_printer->currentText());
    printer.setResolution(2400);
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageOrientation(rb_land->isChecked() ? QPageLayout::Landscape
                                                    : QPageLayout::Portrait);

    const QImage image = grab().toImage();
    QPainter painter;
    // A printer that refuses (gone since the list was read, offline): the
    // operator must not take the silence for a printed page.
    if (!painter.begin(&printer)) {
        _no_printer_box();
        return;
    }
    paint_fitted(painter, image);
    painter.end();
}

}  // namespace qwt
