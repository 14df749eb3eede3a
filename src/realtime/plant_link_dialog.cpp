/*
 * Builds the plant-link settings dialog: an MQTT group box and a Modbus TCP group box of labelled
 * rows, then a status line, an error line and OK/Cancel. Every row comes from _file_row or
 * _number_row. Each wraps its line edit, plus an optional browse button or unit label, in one row
 * widget, so enabling that widget greys or frees the whole row. _sync_enabled follows the three
 * check boxes, and a one-second timer refreshes the status line through the supplied callback.
 * retranslate sets every visible text. OK goes through accept, which asks _problem and closes only
 * when the answer is empty.
 */
#include "realtime/plant_link_dialog.h"

#include "core/lang.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qwt {

namespace {
// Translates a UTF-8 source string through qwt::tr.
QString t(const char* zh) { return qwt::tr(QString::fromUtf8(zh)); }

// What is not a whole number reads as -1, which no field takes.
int number(const QLineEdit* e) {
    bool ok = false;
    // Surrounding spaces are ignored, so " 1883 " reads as 1883, while "18a3" or an empty field
    // fails to parse and gives -1.
    const int v = e->text().trimmed().toInt(&ok);
    return ok ? v : -1;
}
}  // namespace

// The label is created empty and handed back through `label`, since retranslate writes its text
// later. pick_file false gives a plain text row, used for host, user, station, prefix and the
// Modbus address.
QLineEdit* PlantLinkDialog::_file_row(const QString& text, QWidget* box, QFormLayout* form, QLabel** label,
                                      bool pick_file) {
    auto* row = new QWidget(box);
    auto* hl = new QHBoxLayout(row);
    hl->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(text, row);
    edit->setMinimumWidth(260);
    hl->addWidget(edit, 1);
    if (pick_file) {
        auto* browse = new QPushButton(t("浏览…"), row);
        browse->setObjectName(QStringLiteral("browse"));
        hl->addWidget(browse);
        // The file dialog opens at the current text; cancelling yields an empty name, which leaves
        // the field untouched.
        connect(browse, &QPushButton::clicked, this, [this, edit] {
            const QString f = QFileDialog::getOpenFileName(this, t("选择文件"), edit->text());
            if (!f.isEmpty()) edit->setText(f);
        });
    }
    *label = new QLabel(box);
    form->addRow(*label, row);
    return edit;
}

QLineEdit* PlantLinkDialog::_number_row(int value, QWidget* box, QFormLayout* form, QLabel** label,
                                        const QString& unit) {
    auto* row = new QWidget(box);
    auto* hl = new QHBoxLayout(row);
    hl->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(QString::number(value), row);
    // The fixed width fits seven zeros of the current font plus 16 pixels, enough for a port such
    // as 65535.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
    hl->addWidget(edit);
    if (!unit.isEmpty()) hl->addWidget(new QLabel(unit, row));
    hl->addStretch(1);
    *label = new QLabel(box);
    form->addRow(*label, row);
    return edit;
}

// The rows must exist before retranslate, which writes every label and reads lbl_error.
// _sync_enabled runs last so the starting enabled state matches the loaded check boxes.
PlantLinkDialog::PlantLinkDialog(const PlantSettings& s, std::function<QString()> status, QWidget* parent)
    : QDialog(parent), _initial(s), _status(std::move(status)) {
    auto* vl = new QVBoxLayout(this);

    box_mqtt = new QGroupBox(this);
    auto* fm = new QFormLayout(box_mqtt);
    cb_mqtt = new QCheckBox(box_mqtt);
    cb_mqtt->setChecked(s.mqtt_on);
    fm->addRow(cb_mqtt);
    ed_host = _file_row(s.host, box_mqtt, fm, &lbl_host, false);
    ed_port = _number_row(s.port, box_mqtt, fm, &lbl_port);
    cb_tls = new QCheckBox(box_mqtt);
    cb_tls->setChecked(s.tls);
    fm->addRow(cb_tls);
    ed_ca = _file_row(s.ca_file, box_mqtt, fm, &lbl_ca);
    ed_cert = _file_row(s.cert_file, box_mqtt, fm, &lbl_cert);
    ed_key = _file_row(s.key_file, box_mqtt, fm, &lbl_key);
    ed_user = _file_row(s.user, box_mqtt, fm, &lbl_user, false);
    ed_pwfile = _file_row(s.password_file, box_mqtt, fm, &lbl_pwfile);
    lbl_pw_hint = new QLabel(box_mqtt);
    lbl_pw_hint->setStyleSheet(QStringLiteral("color:#888;"));
    lbl_pw_hint->setWordWrap(true);
    fm->addRow(QString(), lbl_pw_hint);
    ed_station = _file_row(s.station, box_mqtt, fm, &lbl_station, false);
    // This is only a hint: settings() still returns an empty station when nothing is typed.
    ed_station->setPlaceholderText(QSysInfo::machineHostName());
    ed_prefix = _file_row(s.prefix, box_mqtt, fm, &lbl_prefix, false);
    ed_queue = _number_row(s.queue_mb, box_mqtt, fm, &lbl_queue, QStringLiteral("MB"));
    vl->addWidget(box_mqtt);

    box_modbus = new QGroupBox(this);
    auto* fb = new QFormLayout(box_modbus);
    cb_modbus = new QCheckBox(box_modbus);
    cb_modbus->setChecked(s.modbus_on);
    fb->addRow(cb_modbus);
    ed_mb_addr = _file_row(s.modbus_addr, box_modbus, fb, &lbl_mb_addr, false);
    ed_mb_port = _number_row(s.modbus_port, box_modbus, fb, &lbl_mb_port);
    lbl_mb_hint = new QLabel(box_modbus);
    lbl_mb_hint->setStyleSheet(QStringLiteral("color:#888;"));
    lbl_mb_hint->setWordWrap(true);
    fb->addRow(QString(), lbl_mb_hint);
    vl->addWidget(box_modbus);

    lbl_status = new QLabel(this);
    lbl_status->setObjectName(QStringLiteral("plantStatus"));
    lbl_status->setWordWrap(true);
    vl->addWidget(lbl_status);

    lbl_error = new QLabel(this);
    lbl_error->setObjectName(QStringLiteral("plantError"));
    lbl_error->setStyleSheet(QStringLiteral("color:#ed4014;"));
    lbl_error->setWordWrap(true);
    lbl_error->hide();
    vl->addWidget(lbl_error);

    auto* bb = new QDialogButtonBox(this);
    btn_ok = bb->addButton(QString(), QDialogButtonBox::AcceptRole);
    btn_cancel = bb->addButton(QString(), QDialogButtonBox::RejectRole);
    btn_ok->setDefault(true);
    // The OK signal is connected to the overridden accept, so closing with OK always passes
    // through _problem.
    connect(bb, &QDialogButtonBox::accepted, this, &PlantLinkDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    vl->addWidget(bb);

    connect(cb_mqtt, &QCheckBox::toggled, this, &PlantLinkDialog::_sync_enabled);
    connect(cb_tls, &QCheckBox::toggled, this, &PlantLinkDialog::_sync_enabled);
    connect(cb_modbus, &QCheckBox::toggled, this, &PlantLinkDialog::_sync_enabled);
    // The timer is parented to the dialog and so stops with it; _refresh_status also runs at once
    // from retranslate, before the first tick.
    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &PlantLinkDialog::_refresh_status);
    _timer->start();
    retranslate();
    _sync_enabled();
}

void PlantLinkDialog::retranslate() {
    setWindowTitle(t("数据转发"));
    box_mqtt->setTitle(t("MQTT 代理"));
    cb_mqtt->setText(t("启用 MQTT 转发"));
    lbl_host->setText(t("代理地址"));
    lbl_port->setText(t("端口"));
    cb_tls->setText(t("使用 TLS"));
    lbl_ca->setText(t("CA 证书"));
    lbl_cert->setText(t("客户端证书（可选）"));
    lbl_key->setText(t("客户端私钥（可选）"));
    lbl_user->setText(t("用户名"));
    lbl_pwfile->setText(t("密码文件"));
    lbl_pw_hint->setText(t("连接时从该文件读取密码；密码本身不保存、不显示"));
    lbl_station->setText(t("站点名称"));
    lbl_prefix->setText(t("主题前缀"));
    lbl_queue->setText(t("本地队列上限"));
    box_modbus->setTitle(t("Modbus TCP（只读）"));
    cb_modbus->setText(t("启用 Modbus TCP 服务"));
    lbl_mb_addr->setText(t("监听地址"));
    lbl_mb_port->setText(t("端口"));
    lbl_mb_hint->setText(t("127.0.0.1 只供本机；0.0.0.0 对所有网络开放，仅在需要时设置"));
    // The browse buttons carry no member pointer and are found by the object name _file_row gave
    // them.
    for (QPushButton* b : findChildren<QPushButton*>(QStringLiteral("browse"))) b->setText(t("浏览…"));
    btn_ok->setText(t("确定"));
    btn_cancel->setText(t("取消"));
    // The error is re-phrased only while it shows, so a language change never reveals a hidden
    // error.
    if (lbl_error->isVisibleTo(this)) lbl_error->setText(_problem());
    // Both boxes' fields start at one line: their labels take the widest one's width.
    const QList<QLabel*> labels = {lbl_host, lbl_port,    lbl_ca,     lbl_cert,    lbl_key,
                                   lbl_user, lbl_pwfile,  lbl_station, lbl_prefix, lbl_queue,
                                   lbl_mb_addr, lbl_mb_port};
    int widest = 0;
    for (QLabel* l : labels) widest = std::max(widest, l->sizeHint().width());
    for (QLabel* l : labels) l->setMinimumWidth(widest);
    // Re-prefixes the status line in the new language.
    _refresh_status();
}

QString PlantLinkDialog::_problem() const {
    // A number field holding no number is named as typed; the rest is the
    // settings' own judgement.
    const auto typed = [](const QLineEdit* e, const char* zh) {
        // isEnabled reflects the row widget, so a bad number in a row switched off by its check
        // box is not named here. A value that parses, such as 0, passes on to
        // settings().problem(). Example: port "80x" with MQTT on gives "代理端口 80x 无效…".
        return number(e) < 0 && e->isEnabled() ? t(zh).replace(QStringLiteral("{x}"), e->text().trimmed()) : QString();
    };
    // The first typed error wins, in the order broker port, queue size, Modbus port.
    for (const QString& why : {typed(ed_port, "代理端口 {x} 无效：应在 1 ~ 65535 之间"),
                               typed(ed_queue, "本地队列上限 {x} MB 无效：应大于 0"),
                               typed(ed_mb_port, "Modbus TCP 端口 {x} 无效：应在 1 ~ 65535 之间")})
        if (!why.isEmpty()) return why;
    return settings().problem();
}

void PlantLinkDialog::accept() {
    // A valid result also clears and hides any earlier error before the dialog closes.
    const QString why = _problem();
    lbl_error->setText(why);
    lbl_error->setVisible(!why.isEmpty());
    if (why.isEmpty()) QDialog::accept();
}

void PlantLinkDialog::_refresh_status() {
    const QString s = _status ? _status() : QString();
    // A missing callback and an empty status both read as "未启用".
    lbl_status->setText(t("状态：") + (s.isEmpty() ? t("未启用") : s));
}

void PlantLinkDialog::_sync_enabled() {
    const bool m = cb_mqtt->isChecked();
    cb_tls->setEnabled(m);
    // The row widget is the edit's parent, so disabling it also greys the browse button or unit
    // label beside it.
    for (QLineEdit* e : {ed_host, ed_port, ed_user, ed_pwfile, ed_station, ed_prefix, ed_queue})
        e->parentWidget()->setEnabled(m);
    // Certificate and key rows need both MQTT and TLS ticked.
    for (QLineEdit* e : {ed_ca, ed_cert, ed_key}) e->parentWidget()->setEnabled(m && cb_tls->isChecked());
    for (QLineEdit* e : {ed_mb_addr, ed_mb_port}) e->parentWidget()->setEnabled(cb_modbus->isChecked());
}

PlantSettings PlantLinkDialog::settings() const {
    // Starting from _initial keeps any setting the dialog does not show.
    PlantSettings s = _initial;
    s.mqtt_on = cb_mqtt->isChecked();
    s.host = ed_host->text().trimmed();
    // An unparseable port is stored as -1, left for PlantSettings::problem to judge.
    s.port = number(ed_port);
    s.tls = cb_tls->isChecked();
    s.ca_file = ed_ca->text().trimmed();
    s.cert_file = ed_cert->text().trimmed();
    s.key_file = ed_key->text().trimmed();
    s.user = ed_user->text().trimmed();
    s.password_file = ed_pwfile->text().trimmed();
    s.station = ed_station->text().trimmed();
    // An empty prefix becomes "qwt", and an empty Modbus address below becomes 127.0.0.1.
    s.prefix = ed_prefix->text().trimmed().isEmpty() ? QStringLiteral("qwt") : ed_prefix->text().trimmed();
    s.queue_mb = number(ed_queue);
    s.modbus_on = cb_modbus->isChecked();
    s.modbus_addr = ed_mb_addr->text().trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : ed_mb_addr->text().trimmed();
    s.modbus_port = number(ed_mb_port);
    return s;
}

}  // namespace qwt
