#include "command/command_tab.h"

#include "command/coil_section.h"
#include "command/holding_section.h"
#include "command/input_section.h"
#include "command/password_dialog.h"
#include "command/single_section.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/password.h"
#include "core/password_gate.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "widgets/spin_arrow_style.h"
#include "widgets/striped_group_box.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qwt {

namespace {
const char* const SUBTAB_TITLES[] = {"输入寄存器（04）", "开关控制（05）", "保持寄存器（03/06）",
                                     "保持寄存器（03/10）"};

int floor_half(int v) { return static_cast<int>(std::floor(v / 2.0)); }

const char* const NO_PASSWORD_HELP =
    "管理员可在本机、以运行本程序的用户执行：\n"
    "qwt-modbus --set-password-file 文件\n"
    "文件中只写密码；程序只保存密码的哈希值。";
}  // namespace

int CommandTab::second_read_ms = 1000;

CommandTab::CommandTab(WindowServices* mainwin_, QWidget* parent)
    : QWidget(parent), mainwin(mainwin_), password_gate(&PasswordGate::instance()) {
    _build_ui();
}

CommandTab::~CommandTab() {
    // Results of runners still at work are dropped; each runner frees itself
    // once its thread has ended (see _track).
    const QList<Runner*> left = _runners;
    _runners.clear();
    for (Runner* r : left) {
        QObject::disconnect(r, nullptr, this, nullptr);
        r->cancel();
    }
    // The widgets go after this body has run. Their teardown still signals:
    // the focused field loses the focus and finishes its edit (a write), the
    // pages leave the sub-tabs (a read). Nothing of that may reach this tab
    // or start work on the bus: the sections' handlers go with the sections,
    // the tab's own with their connections.
    delete inputs;
    delete coils;
    delete singles;
    delete holdings;
    inputs = nullptr;
    coils = nullptr;
    singles = nullptr;
    holdings = nullptr;
    for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

void CommandTab::_build_ui() {
    setStyleSheet(QStringLiteral("background:#f5f6fa;"));
    auto* vl = new QVBoxLayout(this);
    vl->setContentsMargins(0, 0, 0, 0);
    vl->setSpacing(0);

    auto* top = new QFrame(this);
    top->setFixedHeight(18);
    top->setStyleSheet(QStringLiteral("background:#f5f6fa;"));
    vl->addWidget(top);

    auto* row = new QWidget(this);
    row->setStyleSheet(QStringLiteral("background:#f5f6fa;"));
    auto* hl = new QHBoxLayout(row);
    hl->setContentsMargins(16, 6, 16, 6);
    hl->setSpacing(6);
    lbl_addr = new QLabel(qwt::tr(QStringLiteral("地址：")), row);
    lbl_addr->setStyleSheet(QStringLiteral(
        "background:#2d8cf0;color:white;border-radius:3px;padding:2px 8px;"));
    sp_comm_addr = new QSpinBox(row);
    sp_comm_addr->setRange(1, 255);
    sp_comm_addr->setFixedWidth(80);
    fix_spinbox(sp_comm_addr);
    hl->addWidget(lbl_addr);
    hl->addWidget(sp_comm_addr);
    hl->addStretch();
    vl->addWidget(row);

    {
        const int a = stored_comm_addr();
        sp_comm_addr->setValue(a);
        mainwin->set_slave_addr(a);
    }
    connect(sp_comm_addr, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CommandTab::_on_comm_addr_changed);

    tabs = new QTabWidget(this);
    tabs->setDocumentMode(false);
    tabs->setMovable(false);
    tabs->setStyleSheet(QStringLiteral("QTabWidget::pane{border:none;background:#f5f6fa;}"));
    vl->addWidget(tabs, 1);
    // The pages stand in their places before the sections' many rows join
    // them: a style-sheeted subtree that changes parent is styled anew, so
    // each row moves once, not once per level.
    QVBoxLayout* content_layouts[4];
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget();
        page->setStyleSheet(QStringLiteral("background:#f5f6fa;"));
        tabs->addTab(page, qwt::tr(QString::fromUtf8(SUBTAB_TITLES[i])));
        auto* pl = new QVBoxLayout(page);
        pl->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(page);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // A click on a row's button would otherwise give the area the focus,
        // finishing the field's edit (a write) before the click's own write.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setStyleSheet(QStringLiteral("QScrollArea{background:#f5f6fa;}"));
        scroll->viewport()->setStyleSheet(QStringLiteral("background:#f5f6fa;"));
        pl->addWidget(scroll);
        auto* content = new QWidget();
        content_layouts[i] = new QVBoxLayout(content);
        content_layouts[i]->addStretch(1);
        scroll->setWidget(content);
    }
    inputs = new InputSection(this);
    coils = new CoilSection(this);
    singles = new SingleSection(this);
    holdings = new HoldingSection(this);
    const CommandSection* sections[] = {inputs, coils, singles, holdings};
    for (int i = 0; i < 4; ++i) content_layouts[i]->insertWidget(0, sections[i]->box, 0);

    connect(tabs, &QTabWidget::currentChanged, this, &CommandTab::_on_subtab_changed);
    tabs->setCurrentIndex(1);
}

int CommandTab::stored_comm_addr() {
    QSettings net = network_scope(ACTIVE());
    bool ok = false;
    const int a = net.value(QStringLiteral("last_slave_addr"), 1).toInt(&ok);
    return ok && a >= 1 && a <= 255 ? a : 1;
}

int CommandTab::_slave(bool is_addr_cmd) const { return mainwin->slave_for(is_addr_cmd); }

void CommandTab::_on_comm_addr_changed(int addr) {
    mainwin->set_slave_addr(addr);
    QSettings net = network_scope(ACTIVE());
    net.setValue(QStringLiteral("last_slave_addr"), addr);
    net.sync();
}

void CommandTab::set_comm_addr(int addr) {
    // The box and the command address never part: a value the box cannot
    // show (0 would reach every device on the bus) is clamped for both.
    mainwin->set_slave_addr(addr);
    if (sp_comm_addr->value() != addr) sp_comm_addr->setValue(addr);
    if (mainwin->slave_addr() != sp_comm_addr->value()) _on_comm_addr_changed(sp_comm_addr->value());
}

void CommandTab::_keep_focus_out_of_fields() {
    QWidget* page = tabs ? tabs->currentWidget() : nullptr;
    QWidget* f = QApplication::focusWidget();
    if (page && f && f != page && page->isAncestorOf(f)) page->setFocus(Qt::OtherFocusReason);
}

void CommandTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown as a page of the main window, the console gets the focus back
    // after this event; it must not land in a field. A window coming back
    // from the task bar (a spontaneous show) keeps its focus where it was.
    if (!event->spontaneous()) QTimer::singleShot(0, this, &CommandTab::_keep_focus_out_of_fields);
}

void CommandTab::_on_subtab_changed(int index) {
    // The page switch hands the focus to a widget of the new page; a field
    // holding it would finish an edit nobody made at the next click.
    _keep_focus_out_of_fields();
    if (index == 2 && mainwin->client().is_open()) _sync_addr_baud_from_port();
    read_all_parameters();
    QTimer::singleShot(second_read_ms, this, &CommandTab::read_all_parameters);
}

void CommandTab::_sync_addr_baud_from_port() {
    NetworkTab* net = mainwin->tab_network();
    if (!net) return;
    for (const auto& [addr, lbl] : singles->single_current_labels.toStdMap()) {
        const CommandEntry* e = singles->_single_by_addr(addr);
        if (!e) continue;
        if (e->on_change == QLatin1String("addr"))
            lbl->setText(QString::number(sp_comm_addr->value()));
        else if (e->on_change == QLatin1String("baud") && net->cb_baud)
            lbl->setText(net->cb_baud->currentText());
    }
}

void CommandTab::read_all_parameters() {
    if (!mainwin->client().is_open()) return;
    inputs->read_all();
    coils->read_all();
    singles->read_all();
    holdings->read_all();
}

void CommandTab::reset_to_defaults() {
    singles->reset_to_defaults();
    holdings->reset_to_defaults();
}

void CommandTab::save_all_inputs() {
    try {
        singles->save_inputs();
        holdings->save_inputs();
    } catch (...) {
    }
}

void CommandTab::retranslate() {
    for (int i = 0; i < tabs->count() && i < 4; ++i)
        tabs->setTabText(i, qwt::tr(QString::fromUtf8(SUBTAB_TITLES[i])));
    lbl_addr->setText(qwt::tr(QStringLiteral("地址：")));
    inputs->retranslate();
    coils->retranslate();
    singles->retranslate();
    holdings->retranslate();
    read_all_parameters();
}

// ---- runners ----

void CommandTab::_run_async(Runner::Func func, OkHandler on_ok, ErrHandler on_err,
                            const QString& ok_msg, const QString& name) {
    if (!mainwin->client().is_open()) {
        mainwin->show_toast(QStringLiteral("设备未连接"));
        return;
    }
    auto* r = new Runner(std::move(func));
    _runners.append(r);
    connect(r, &Runner::ok, this, [this, r, on_ok, ok_msg, name](const std::any& res) {
        try {
            if (on_ok)
                on_ok(res);
            else if (!ok_msg.isEmpty())
                mainwin->log(ok_msg);
        } catch (const std::exception& e) {
            mainwin->log(QStringLiteral("%1 回调异常：%2").arg(name, QString::fromUtf8(e.what())));
        } catch (...) {
            mainwin->log(QStringLiteral("%1 回调异常：%2").arg(name, QStringLiteral("未知错误")));
        }
        _cleanup(r);
    });
    connect(r, &Runner::err, this, [this, r, on_err, name](const QString& text) {
        try {
            if (on_err)
                on_err(text);
            else
                mainwin->log(QStringLiteral("%1 失败：%2").arg(name, text));
        } catch (const std::exception& e) {
            mainwin->log(QStringLiteral("%1 错误回调异常：%2").arg(name, QString::fromUtf8(e.what())));
        } catch (...) {
            mainwin->log(QStringLiteral("%1 错误回调异常：%2").arg(name, QStringLiteral("未知错误")));
        }
        _cleanup(r);
    });
    _track(r);
    r->start();
}

void CommandTab::_run_direct(Runner::Func func, OkHandler on_ok, ErrHandler on_err) {
    auto* r = new Runner(std::move(func));
    _runners.append(r);
    connect(r, &Runner::ok, this, [this, r, on_ok](const std::any& res) {
        try {
            if (on_ok) on_ok(res);
        } catch (...) {
        }
        _cleanup(r);
    });
    connect(r, &Runner::err, this, [this, r, on_err](const QString& text) {
        try {
            if (on_err) on_err(text);
        } catch (...) {
        }
        _cleanup(r);
    });
    _track(r);
    r->start();
}

void CommandTab::_track(Runner* r) {
    // The runner frees itself after its thread has ended: never while the
    // thread runs, and only after its result (posted before `finished`) has
    // been handled.
    connect(r, &QThread::finished, r, &QObject::deleteLater);
    connect(r, &QThread::finished, this, [this, r] { _cleanup(r); });
}

void CommandTab::_cleanup(Runner* r) { _runners.removeOne(r); }

// ---- write password ----

bool CommandTab::_verify_write_password(const QString& target_name) {
    if (_serial_authed) return true;
    // Leaving the field for the dialog finishes the edit a second time; that
    // request must not open a second dialog.
    if (_password_prompt_open) return false;
    _password_prompt_open = true;
    // The focus leaves the field before a dialog opens: back in the window
    // after a refusal, a field holding it would finish its edit at the next
    // click elsewhere and ask again. It returns there only when accepted.
    QPointer<QWidget> field = QApplication::focusWidget();
    if (field && isAncestorOf(field))
        _keep_focus_out_of_fields();
    else
        field = nullptr;

    const Profile& p = ACTIVE();
    const QString ns = p.app_namespace;
    bool pass = false;
    if (!p.has_write_password || !write_password_configured(ns)) {
        _tell_no_password(target_name);
    } else {
        PasswordDialog dlg(
            [ns](const QString& candidate) {
                return check_write_password(ns, candidate) == PasswordCheck::Accepted;
            },
            *password_gate, this);
        dlg.adjustSize();
        if (QWidget* w = mainwin->window_widget()) {
            const QRect g = w->geometry();
            dlg.move(g.x() + floor_half(g.width() - dlg.width()),
                     g.y() + floor_half(g.height() - dlg.height()));
        }
        dlg.exec();

        switch (dlg.outcome()) {
        case PasswordDialog::Accepted:
            _serial_authed = true;
            mainwin->log(QStringLiteral("✔ %1写入密码验证通过").arg(target_name));
            pass = true;
            break;
        case PasswordDialog::Wrong:
            // The entry may have been the published example password, whose
            // stored record is then gone.
            if (!write_password_configured(ns))
                _tell_no_password(target_name);
            else
                QMessageBox::warning(this, qwt::tr(QStringLiteral("密码错误")),
                                     qwt::tr(QStringLiteral("密码不正确，无法写入")) + qwt::tr(target_name));
            break;
        default:
            break;
        }
    }
    if (pass && field) field->setFocus(Qt::OtherFocusReason);
    // Only now: the message boxes take the focus from the field too.
    _password_prompt_open = false;
    return pass;
}

void CommandTab::_tell_no_password(const QString& target_name) {
    const QString text = qwt::tr(QStringLiteral("未设置写入密码，无法写入{name}。"))
                             .replace(QStringLiteral("{name}"), qwt::tr(target_name)) +
                         QStringLiteral("\n\n") + qwt::tr(QString::fromUtf8(NO_PASSWORD_HELP));
    QMessageBox::warning(this, qwt::tr(QStringLiteral("未设置写入密码")), text);
}

}  // namespace qwt
