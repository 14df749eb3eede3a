// Settings → "数据转发…": the dialog loads and saves the current
// instrument's settings (main scope), names the broker password by a file
// whose secret is never stored, shown or logged, refuses what cannot work
// with a line saying why, shows the link's status (also in the port box's
// tooltip) in both languages, and fits its texts.
#include "../sim_tab_fixture.h"
#include "broker_process.h"
#include "core/lang.h"
#include "plant/plant_link.h"
#include "plant/plant_settings.h"
#include "plant_fixture.h"
#include "realtime/plant_link_dialog.h"
#include "widgets/style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace qwt;
using namespace qwt::test;

namespace {

constexpr int DEADLINE = 30000;
// The broker password, registered with mosquitto_passwd and written into the named password file
// in password_is_only_a_file; afterwards it is searched for in every dialog text, every log line
// and every file under the test directory, and must appear in none of them.
const QByteArray SECRET = "pl4nt-S3cret";

// Runs `act` on the tab's dialog once it shows (polled from the event loop
// that exec() runs); whatever `act` leaves open is cancelled.
void edit_plant_link(NetworkTab& tab, const std::function<void(PlantLinkDialog*)>& act) {
    // _edit_plant_link only returns once the dialog closes, so the timer fires from inside that
    // modal loop; checking every 10 ms finds the dialog once it becomes the active modal widget.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<PlantLinkDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        // Stopping the timer before act runs keeps a later timeout from calling act a second time
        // while act spins the event loop itself, as its QTRY waits do.
        poll.stop();
        act(d);
        // If act left the dialog open, reject() ends the modal loop so that _edit_plant_link
        // returns and the test can go on.
        if (d->isVisible()) d->reject();
    });
    poll.start();
    // The timer has to be started before this call, since the call blocks; the lambda captures
    // poll and act by reference, and both live until the call returns.
    tab._edit_plant_link();
}

// Reading an instrument's settings also makes it the active instrument, so later edits on a tab
// need set_active to switch back first.
PlantSettings stored(const QString& instrument) {
    set_active(instrument);
    QSettings st = main_scope(ACTIVE());
    return PlantSettings::load(st);
}

// Writes into the main scope of whichever instrument is active at the time of the call.
void store(const PlantSettings& s) {
    QSettings st = main_scope(ACTIVE());
    s.save(st);
}

// Returns the path even when the file could not be opened, so the call can be used inline where a
// path is assigned.
QString write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

// Every text the dialog shows or holds: fields, labels, buttons, titles, tooltips.
QStringList texts_of(QWidget* d) {
    // Tooltips are collected from every child widget because the link status is also shown in
    // tooltips. A single widget can add several entries, for example a QLineEdit adds both its
    // text and its placeholder.
    QStringList out{d->windowTitle()};
    for (QWidget* w : d->findChildren<QWidget*>()) {
        out << w->toolTip();
        if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->text() << e->placeholderText();
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) out << g->title();
    }
    return out;
}

}  // namespace

// dir_ is the program's data directory for every case, which is why the password test can scan it.
// svc_ gathers the log lines that the tests read through logged() and lines().
class TestPlantDialog : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeWindowServices svc_;

private Q_SLOTS:
    void initTestCase() { use_test_dir(dir_.path(), {}); }
    // Every case starts from fresh_case with Chinese texts, and the expected strings below depend
    // on that.
    void init() {
        fresh_case(svc_);
        set_lang(QStringLiteral("zh"));
    }
    // Cases that switch to English are set back to Chinese here, even when they stop partway.
    void cleanup() { set_lang(QStringLiteral("zh")); }

    // The dialog shows what the instrument has stored, OK stores what it
    // shows for that instrument alone, Cancel stores nothing.
    void loads_and_saves_per_instrument() {
        // Each field that the dialog later edits gets a value that differs from its default, so a
        // dialog that only showed defaults would fail the first comparison.
        PlantSettings s;
        s.host = QStringLiteral("broker.plant");
        s.port = 8883;
        s.user = QStringLiteral("line1");
        s.password_file = write_file(dir_.filePath(QStringLiteral("pw1")), "another");
        s.station = QStringLiteral("bench 3");
        s.prefix = QStringLiteral("plant");
        s.queue_mb = 64;
        s.modbus_port = 15020;
        // store writes under the active instrument, which the checks below read back as
        // transmittance.
        store(s);
        auto tab = make_network_tab(&svc_, {1});
        PlantSettings shown;
        edit_plant_link(*tab, [&](PlantLinkDialog* d) {
            // Captured before any edits, so it is exactly what the dialog loaded.
            shown = d->settings();
            d->ed_host->setText(QStringLiteral(" 10.0.0.5 "));
            d->ed_port->setText(QStringLiteral("1884"));
            d->ed_station->setText(QStringLiteral("line 2"));
            d->ed_queue->setText(QStringLiteral("2048"));
            d->ed_mb_port->setText(QStringLiteral("1503"));
            // Valid values make OK close the dialog, so edit_plant_link does not need to reject
            // it.
            d->btn_ok->click();
        });
        // The user, password file and prefix were never touched, and the comparison of want shows
        // they are saved back unchanged.
        QCOMPARE(shown, s);
        PlantSettings want = s;
        want.host = QStringLiteral("10.0.0.5");
        want.port = 1884;
        want.station = QStringLiteral("line 2");
        want.queue_mb = 2048;
        want.modbus_port = 1503;
        QCOMPARE(stored(QStringLiteral("transmittance")), want);
        // The log line reports both parts as off, because s never switches MQTT or Modbus on.
        QVERIFY2(svc_.logged(QStringLiteral("[转发] 设置已更改：MQTT 关闭，Modbus TCP 关闭")),
                 qPrintable(svc_.lines().join('\n')));
        // Another instrument keeps its own (the defaults).
        QCOMPARE(stored(QStringLiteral("irradiance")), PlantSettings());
        // stored("irradiance") made irradiance the active instrument; this switches back before
        // the first tab is edited again.
        set_active(QStringLiteral("transmittance"));
        edit_plant_link(*tab, [&](PlantLinkDialog* d) {
            d->ed_host->setText(QStringLiteral("elsewhere"));
            // Cancel after a change: the stored settings still equal want.
            d->btn_cancel->click();
        });
        QCOMPARE(stored(QStringLiteral("transmittance")), want);

        set_active(QStringLiteral("irradiance"));
        // A tab made while irradiance is active edits irradiance's settings and not those of
        // transmittance.
        auto irr = make_network_tab(&svc_, {1});
        edit_plant_link(*irr, [&](PlantLinkDialog* d) {
            shown = d->settings();
            d->ed_station->setText(QStringLiteral("irr"));
            d->btn_ok->click();
        });
        QCOMPARE(shown, PlantSettings());
        QCOMPARE(stored(QStringLiteral("irradiance")).station, QStringLiteral("irr"));
        QCOMPARE(stored(QStringLiteral("transmittance")), want);
    }

    // The broker asks for a password; the operator names the file that holds
    // it. The link connects with it, and the secret is in no setting, no
    // other file of the program, no text of the dialog and no log line.
    void password_is_only_a_file() {
        // The broker's user file lives in its own temporary directory, outside dir_, so the later
        // scan only meets files that the program wrote.
        QTemporaryDir bdir;
        const QString users = bdir.filePath(QStringLiteral("broker.passwd"));
        write_file(users, QByteArray());
        // -b passes the password on the command line; an exit code of 0 means the user file was
        // written.
        QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                   {QStringLiteral("-b"), users, QStringLiteral("station"), QString::fromLatin1(SECRET)}),
                 0);
        // Anonymous clients are refused, so the link can only connect by sending the right
        // password.
        Broker broker(bdir.path(), QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(users));
        QVERIFY(broker.start());
        QTemporaryDir secret_dir;
        // The file holds the secret followed by a newline; the wait for the connected tooltip
        // would time out if that newline were sent as part of the password.
        const QString pwfile = write_file(secret_dir.filePath(QStringLiteral("mqtt.pw")), SECRET + "\n");
        auto tab = make_network_tab(&svc_, {1});
        edit_plant_link(*tab, [&](PlantLinkDialog* d) {
            d->cb_mqtt->setChecked(true);
            d->ed_port->setText(QString::number(broker.port()));
            d->ed_user->setText(QStringLiteral("station"));
            d->ed_pwfile->setText(pwfile);
            d->btn_ok->click();
        });
        // OK with MQTT switched on leaves the tab with a live link.
        QVERIFY(tab->_plant);
        QTRY_VERIFY_WITH_TIMEOUT(tab->cb_port->toolTip().contains(QStringLiteral("MQTT：已连接")), DEADLINE);
        QCOMPARE(stored(QStringLiteral("transmittance")).password_file, pwfile);
        QStringList shown;
        edit_plant_link(*tab, [&](PlantLinkDialog* d) {
            // Waits inside the dialog until its status shows connected, so the collected texts
            // include the connected state.
            QTRY_VERIFY_WITH_TIMEOUT(d->lbl_status->text().contains(QStringLiteral("已连接")), DEADLINE);
            shown = texts_of(d);
        });
        // The path does appear among the texts, which shows the collection reaches the password
        // field.
        QVERIFY(shown.contains(pwfile));
        for (const QString& t : shown) QVERIFY2(!t.contains(QLatin1String(SECRET)), qPrintable(t));
        for (const QString& l : svc_.lines()) QVERIFY2(!l.contains(QLatin1String(SECRET)), qPrintable(l));
        // Settings, the queue's database and whatever else the program wrote.
        tab.reset();
        int files = 0;
        for (QDirIterator it(dir_.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(SECRET), qPrintable(f.fileName()));
            ++files;
        }
        // At least the settings file and the queue database must have been found, or the scan
        // proved nothing.
        QVERIFY(files >= 2);
    }

    // OK with settings that cannot work keeps the dialog open with a line
    // that says what to fix, in the current language; nothing is stored.
    void bad_input_refused_data() {
        // field selects a line edit from the map in bad_input_refused, value is the text typed
        // into it, and zh and en are the error line expected in each language.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // A port above the range, zero, or one that is not a number all give the same message,
        // which quotes the typed text as it was entered.
        QTest::newRow("port above range") << "port" << "70000" << "代理端口 70000 无效：应在 1 ~ 65535 之间"
                                          << "Broker port 70000 is invalid: it must be 1 to 65535";
        QTest::newRow("port zero") << "port" << "0" << "代理端口 0 无效：应在 1 ~ 65535 之间"
                                   << "Broker port 0 is invalid: it must be 1 to 65535";
        QTest::newRow("port not a number") << "port" << "18x3" << "代理端口 18x3 无效：应在 1 ~ 65535 之间"
                                           << "Broker port 18x3 is invalid: it must be 1 to 65535";
        QTest::newRow("bound zero") << "queue" << "0" << "本地队列上限 0 MB 无效：应大于 0"
                                    << "Local queue limit 0 MB is invalid: it must be above 0";
        QTest::newRow("bound negative") << "queue" << "-5" << "本地队列上限 -5 MB 无效：应大于 0"
                                        << "Local queue limit -5 MB is invalid: it must be above 0";
        QTest::newRow("empty host") << "host" << "" << "请填写代理地址" << "Enter the broker host";
        QTest::newRow("TLS without CA") << "ca" << "" << "使用 TLS 时须选择 CA 证书文件"
                                        << "TLS needs a CA certificate file";
        QTest::newRow("missing CA file") << "ca" << "/nonexistent/ca.crt"
                                         << "CA 证书文件不存在或无法读取：/nonexistent/ca.crt"
                                         << "The CA certificate file is missing or unreadable: /nonexistent/ca.crt";
        // The test replaces {file} with a real file, so the certificate is set while the key stays
        // empty.
        QTest::newRow("certificate without key") << "cert" << "{file}" << "客户端证书和私钥须同时填写，或同时留空"
                                                 << "Give both the client certificate and its key, or neither";
        QTest::newRow("missing password file") << "pwfile" << "/nonexistent/pw"
                                               << "密码文件不存在或无法读取：/nonexistent/pw"
                                               << "The password file is missing or unreadable: /nonexistent/pw";
        QTest::newRow("Modbus port above range") << "mb_port" << "65536"
                                                 << "Modbus TCP 端口 65536 无效：应在 1 ~ 65535 之间"
                                                 << "Modbus TCP port 65536 is invalid: it must be 1 to 65535";
        // Five octets and a host name are both refused; only a dotted IPv4 address is accepted.
        QTest::newRow("listen address") << "mb_addr" << "0.0.0.0.0"
                                        << "监听地址 0.0.0.0.0 无效：应为 IPv4 地址，如 127.0.0.1"
                                        << "Listen address 0.0.0.0.0 is invalid: give an IPv4 address such as 127.0.0.1";
        QTest::newRow("listen name") << "mb_addr" << "localhost"
                                     << "监听地址 localhost 无效：应为 IPv4 地址，如 127.0.0.1"
                                     << "Listen address localhost is invalid: give an IPv4 address such as 127.0.0.1";
    }
    void bad_input_refused() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // One existing file serves as the CA file, the password file and {file}, so only the field
        // under test is wrong.
        const QString file = write_file(dir_.filePath(QStringLiteral("some.pem")), "x");
        value.replace(QStringLiteral("{file}"), file);
        // The starting settings pass, as the problem() check confirms, and both parts are on so
        // that every field is enabled.
        PlantSettings s;
        s.mqtt_on = true;
        s.tls = true;
        s.ca_file = file;
        s.user = QStringLiteral("u");
        s.password_file = file;
        s.modbus_on = true;
        // {} is an empty status callback; texts_fit shows that this argument supplies the status
        // text.
        PlantLinkDialog d(s, {});
        d.show();
        // Waiting until the window is exposed makes the isVisible checks below meaningful.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.settings().problem().isEmpty());
        const QMap<QString, QLineEdit*> edits = {{"port", d.ed_port},   {"queue", d.ed_queue},     {"host", d.ed_host},
                                                 {"ca", d.ed_ca},       {"cert", d.ed_cert},       {"pwfile", d.ed_pwfile},
                                                 {"mb_port", d.ed_mb_port}, {"mb_addr", d.ed_mb_addr}};
        QLineEdit* e = edits.value(field);
        QVERIFY(e && e->isEnabled());
        e->setText(value);
        d.btn_ok->click();
        QVERIFY(d.isVisible());
        // The refused OK leaves the result at Rejected, since the dialog was never accepted.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.lbl_error->isVisible());
        QCOMPARE(d.lbl_error->text(), zh);
        set_lang(QStringLiteral("en"));
        // retranslate redraws the error line already shown in the new language, without pressing
        // OK again.
        d.retranslate();
        QCOMPARE(d.lbl_error->text(), en);
        // The part switched off is not judged: OK then closes.
        (field == "mb_port" || field == "mb_addr" ? d.cb_modbus : d.cb_mqtt)->setChecked(false);
        QVERIFY(!e->isEnabled());
        d.btn_ok->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // The server listens on every network only when the operator types
    // 0.0.0.0; an empty address is this PC alone.
    void listen_address_defaults_to_this_pc() {
        PlantSettings s;
        s.modbus_addr = QStringLiteral("0.0.0.0");
        PlantLinkDialog d(s, {});
        QCOMPARE(d.settings().modbus_addr, QStringLiteral("0.0.0.0"));
        d.ed_mb_addr->clear();
        QCOMPARE(d.settings().modbus_addr, QStringLiteral("127.0.0.1"));
        QCOMPARE(PlantLinkDialog(PlantSettings(), {}).ed_mb_addr->text(), QStringLiteral("127.0.0.1"));
    }

    // Connecting with batches queued, then connected: the dialog's status
    // line and the port box's tooltip say so, in Chinese and in English.
    void status_line_in_both_languages() {
        QTemporaryDir bdir;
        // The broker's port is known before it starts, so the link keeps trying to connect and
        // stays in the connecting state.
        Broker broker(bdir.path());  // its port is chosen; it starts later
        PlantSettings s;
        s.mqtt_on = true;
        s.port = broker.port();
        s.station = QStringLiteral("st");
        // Stored before the tab is made, so the tab builds _plant from these settings.
        store(s);
        auto tab = make_network_tab(&svc_, {1});
        QVERIFY(tab->_plant);
        // Three batches sent while nothing is connected give "queued 3" in the status.
        for (int i = 0; i < 3; ++i) tab->_plant_batch(make_snapshot(2, 1765800000.0 + i));
        const QString queued_zh = QStringLiteral("MQTT：正在连接…，排队 3 条");
        // The tooltip ends with the heading line followed by the status line.
        QTRY_VERIFY_WITH_TIMEOUT(tab->cb_port->toolTip().endsWith(QStringLiteral("数据转发\n") + queued_zh), DEADLINE);
        QString zh, en;
        edit_plant_link(*tab, [&](PlantLinkDialog* d) {
            zh = d->lbl_status->text();
            // Only the dialog is retranslated here; the tooltip check after this shows that the
            // port box follows the new language on its own.
            set_lang(QStringLiteral("en"));
            d->retranslate();
            en = d->lbl_status->text();
        });
        QCOMPARE(zh, QStringLiteral("状态：") + queued_zh);
        QCOMPARE(en, QStringLiteral("Status: MQTT: connecting…, queued 3"));
        QTRY_VERIFY_WITH_TIMEOUT(tab->cb_port->toolTip().endsWith(QStringLiteral("Plant link\nMQTT: connecting…, queued 3")),
                                 DEADLINE);
        QVERIFY(broker.start());
        QTRY_VERIFY_WITH_TIMEOUT(tab->cb_port->toolTip().endsWith(QStringLiteral("Plant link\nMQTT: connected")), DEADLINE);
        set_lang(QStringLiteral("zh"));
        QTRY_VERIFY_WITH_TIMEOUT(tab->cb_port->toolTip().endsWith(QStringLiteral("数据转发\nMQTT：已连接")), DEADLINE);
        edit_plant_link(*tab, [&](PlantLinkDialog* d) { zh = d->lbl_status->text(); });
        QCOMPARE(zh, QStringLiteral("状态：MQTT：已连接"));
        // Nothing switched on: the dialog says so.
        PlantLinkDialog off(PlantSettings(), {});
        QCOMPARE(off.lbl_status->text(), QStringLiteral("状态：未启用"));
    }

    // With the program's look, no label, box or button cuts its text, in
    // either language, with an error shown.
    void texts_fit_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void texts_fit() {
        QFETCH(QString, lang);
        // apply_program_look changes the style sheet and font for the whole application, so both
        // are saved here and set back at the end.
        const QString sheet = qApp->styleSheet();
        const QFont font = QApplication::font();
        apply_program_look();
        set_lang(lang);
        PlantSettings s;
        s.mqtt_on = true;
        s.tls = true;
        s.modbus_on = true;
        // The callback builds the status from translated parts in the current language, so the
        // status line carries real text of realistic length.
        PlantLinkDialog d(s, [] { return qwt::tr(QStringLiteral("MQTT：")) + qwt::tr(QStringLiteral("正在连接…")); });
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // TLS is on and no CA file is given, so OK is refused and the error line is measured along
        // with the rest.
        d.btn_ok->click();  // no CA file: the error line shows
        QVERIFY(d.lbl_error->isVisible());
        // Lets the layout settle after the error line appears, before any widths are measured.
        QCoreApplication::processEvents();
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) {
                if (l->wordWrap()) continue;  // takes more lines instead
                text = l->text();
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = b->text();
            } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                text = g->title();
                // A group box's size hint covers its contents rather than its title, so the title
                // is measured directly against the box width, allowing a 20 px margin.
                QVERIFY2(g->fontMetrics().horizontalAdvance(text) + 20 <= g->width(), qPrintable(text));
                continue;
            } else {
                continue;
            }
            // Every visible label that does not wrap, and every visible button, must be at least
            // as wide as its size hint.
            QVERIFY2(w->sizeHint().width() <= w->width(),
                     qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(w->sizeHint().width()).arg(w->width())));
        }
        // The number fields show their largest values whole.
        for (QLineEdit* e : {d.ed_port, d.ed_queue, d.ed_mb_port}) {
            // The value has seven digits; the 8 px allows for the line edit's frame and margins.
            e->setText(QStringLiteral("1048576"));
            QVERIFY(e->fontMetrics().horizontalAdvance(e->text()) + 8 <= e->width());
        }
        // The wrapping error label must be tall enough to show all of its lines at its current
        // width.
        QVERIFY(d.lbl_error->height() >= d.lbl_error->heightForWidth(d.lbl_error->width()));
        qApp->setStyleSheet(sheet);
        QApplication::setFont(font);
    }
};

QTEST_MAIN(TestPlantDialog)
#include "test_plant_dialog.moc"
