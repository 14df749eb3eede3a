// Command console sections against the in-process simulated bus: every
// write with its read-back (confirmed, contradicted, failed write, failed
// read-back), the worked examples of the serial number, the auto-correction
// range, the bus address and the baud rate, and read-all of every
// instrument without an error line.
#include "connect_results.h"
#include "console_fixture.h"
#include "core/lang.h"
#include "command/coil_section.h"
#include "command/holding_section.h"
#include "command/input_section.h"
#include "command/password_dialog.h"
#include "command/single_section.h"
#include "widgets/spin_box_with_arrows.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "widgets/tab_widgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

using namespace qwt;
using namespace qwt::sim;

namespace {
// Name of the simulated port. It is handed to the fixture's constructor and to use_test_dir, and
// baud_write_reconnects selects it by text in the port box.
const char* const SIM_PORT = "SIM-CMD";
}  // namespace

// Retries until the given line appears in the service log, for up to T. On timeout the failure
// message carries every logged line, so the actual wording can be compared with the expected one.
#define WAIT_LOG(line) QTRY_VERIFY2_WITH_TIMEOUT(svc_.logged(line), qPrintable(svc_.lines().join('\n')), T)

// Drives the command console's coil, single, holding and input sections against the simulated bus
// and checks three things: the log lines each action produces, the current-value labels with their
// colours, and what reached the probe's registers.
class TestCommandSections : public QObject, ConsoleFixture {
    Q_OBJECT
    QTemporaryDir dir_;

    // Registers the answer before the click that opens the dialog, because the dialog is modal and
    // the click only returns after it closes. The callback types the text and presses OK.
    void answer_password(const QString& text) {
        when_modal<PasswordDialog>([text](PasswordDialog* d) {
            d->edit->setText(text);
            d->btn_ok->click();
        });
    }
    // The connected console, with nothing from the start-up reads left over.
    CommandTab& ready(int addr = 1) {
        // The bus is built at the requested address before the client opens, and the client before
        // the tab. make_tab starts the start-up reads, so they need a client to talk to.
        make_bus(addr);
        open_client();
        CommandTab& t = make_tab();
        // The start-up reads; a case that expects lines checks them anyway.
        if (!QTest::qWaitFor([this] { return settled(); }, T)) qWarning("start-up reads still running");
        // Clears the log so a case sees only its own lines. The bus address is then set again to
        // the one the bus was made with, so later requests go to that address.
        svc_.reset();
        svc_.set_slave_addr(addr);
        return t;
    }

public:
    // Each case of this class runs against the port named SIM_PORT.
    TestCommandSections() : ConsoleFixture(SIM_PORT) {}

private Q_SLOTS:
    void initTestCase() {
        // Confines settings and files to the temporary directory for the whole run, with SIM_PORT
        // as the known port.
        use_test_dir(dir_.path(), {SIM_PORT});
        // 600000 ms is ten minutes, far longer than any case, so the timed second read never
        // starts while a case is checking lines or labels.
        CommandTab::second_read_ms = 600000;  // the repeat read would interleave with the cases
    }
    // Resets the fixture and the service before each case.
    void init() { fresh_case(svc_); }
    // Each case must leave the console closable. A failure here marks the case that left it in a
    // bad state.
    void cleanup() { QVERIFY(close_console()); }

    // ---- input registers ----

    void input_reads() {
        CommandTab& t = ready();
        // Register 4 is logged as a 0x04 read of two registers. 100.5 % shows raw 100500, so the
        // scale is 1000 per unit.
        probe_->set_value(ValueScript::constant(100.5));
        t.inputs->input_read_buttons[4]->click();
        WAIT_LOG(QStringLiteral("✔ 读取 透光率 = 100.5 % (原始 100500)"));
        QVERIFY(svc_.logged(QStringLiteral("▶ 读取 透光率 (0x04 addr=0x0004 count=2) ...")));
        QCOMPARE(t.inputs->input_labels[4]->text(), QStringLiteral("100.5 %"));
        t.inputs->input_read_buttons[29]->click();
        // Register 29 shows raw and value alike (-1234), so its scale is 1 and negative values
        // survive.
        WAIT_LOG(QStringLiteral("✔ 读取 ADC值 = -1234 (原始 -1234)"));

        // A failed read turns the label red; a later single read keeps the
        // red, a successful read-all turns it green again.
        probe_->refuse_function(0x04);
        t.inputs->input_read_buttons[33]->click();
        QTRY_COMPARE_WITH_TIMEOUT(t.inputs->input_labels[33]->text(), QStringLiteral("读取失败"), T);
        QVERIFY(t.inputs->input_labels[33]->styleSheet().contains(QStringLiteral("#ed4014")));
        QCOMPARE(svc_.logged_starting(QStringLiteral("故障代码 读取失败：")), 1);
        // With 0 the refusal is lifted and the next single read succeeds with 0. The label keeps
        // the red, because only read-all turns it green.
        probe_->refuse_function(0x04, 0);
        t.inputs->input_read_buttons[33]->click();
        QTRY_COMPARE_WITH_TIMEOUT(t.inputs->input_labels[33]->text(), QStringLiteral("0"), T);
        QVERIFY(t.inputs->input_labels[33]->styleSheet().contains(QStringLiteral("#ed4014")));
        // The line count is taken before read-all, since read-all must add no line even though it
        // rereads register 33.
        const int lines = svc_.lines().size();
        t.inputs->read_all_input_regs();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QVERIFY(t.inputs->input_labels[33]->styleSheet().contains(QStringLiteral("#19be6b")));
        QCOMPARE(svc_.lines().size(), lines);  // read-all logs nothing
    }

    // ---- coils ----

    void coil_writes_data() {
        // Each row clicks coil_buttons[addr][button] once, after an optional probe setup. It then
        // checks the lines that must appear, one line that must not, and the current label.
        QTest::addColumn<int>("addr");
        QTest::addColumn<int>("button");   // option position, 0 for a trigger
        QTest::addColumn<QString>("setup"); // "", "freeze", "refuse_write", "refuse_read"
        QTest::addColumn<QString>("label"); // expected current value ("" = no label)
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("absent");
        QTest::newRow("confirmed") << 23 << 1 << "" << "关"
            << QStringList{"▶ 写入 告警功能 -> 关 (0x05 addr=0x0017 value=0x0000) ...",
                           "◀ 回读 告警功能 (0x01 读线圈 addr=0x0017) ...",
                           "✔ 告警功能 -> 关 写入成功并校验，当前=关"}
            << "";
        // freeze keeps the coil at its old value (on), so the read-back contradicts the write. The
        // success line must then be absent.
        QTest::newRow("contradicted") << 23 << 1 << "freeze" << "开"
            << QStringList{"告警功能 写入=关，回读=开"} << "✔ 告警功能 -> 关 写入成功并校验，当前=关";
        // Even with 0x05 refused, the read-back is made and shows the device still on.
        QTest::newRow("write fails, read-back still made") << 23 << 1 << "refuse_write" << "开"
            << QStringList{"告警功能 写入=关，回读=开"} << "";
        QTest::newRow("read-back fails") << 23 << 1 << "refuse_read" << "回读失败"
            << QStringList{} << "";
        // Switching coil 0 off is sent without a read-back, while switching it on is read back.
        // The row pair checks both directions.
        QTest::newRow("power off is not read back") << 0 << 1 << "" << "关"
            << QStringList{"▶ 写入 开关机 -> 关 (0x05 addr=0x0000 value=0x0000) ...",
                           "✔ 开关机 -> 关 已发送"}
            << "◀ 回读 开关机 (0x01 读线圈 addr=0x0000) ...";
        QTest::newRow("power on is read back") << 0 << 0 << "" << "开"
            << QStringList{"◀ 回读 开关机 (0x01 读线圈 addr=0x0000) ...",
                           "✔ 开关机 -> 开 写入成功并校验，当前=开"}
            << "";
        // Coil 18 is a trigger that is read back: it writes 0x0001 and the logged read-back value
        // is 0x0001. Coil 14 is a trigger that is only sent.
        QTest::newRow("trigger with read-back") << 18 << 0 << "" << ""
            << QStringList{"▶ 触发 保存校准缺省值 (写 0x05 addr=0x0012 value=0x0001) ...",
                           "保存校准缺省值 已触发并校验（回读 0x0001）"}
            << "";
        QTest::newRow("trigger without read-back") << 14 << 0 << "" << ""
            << QStringList{"▶ 触发 重新校准 (写 0x05 addr=0x000E value=0x0001) ...", "✔ 重新校准 已触发"}
            << "◀ 回读 重新校准 (0x01 读线圈 addr=0x000E) ...";
        // A failed trigger write must not claim the trigger fired.
        QTest::newRow("trigger write fails") << 14 << 0 << "refuse_write" << ""
            << QStringList{} << "✔ 重新校准 已触发";
    }
    void coil_writes() {
        QFETCH(int, addr);
        QFETCH(int, button);
        QFETCH(QString, setup);
        QFETCH(QString, label);
        QFETCH(QStringList, lines);
        QFETCH(QString, absent);
        CommandTab& t = ready();
        // Each setup is applied before the click. freeze pins the coil at its current value,
        // refuse_write refuses 0x05, and refuse_read refuses 0x01, the coil read function.
        if (setup == "freeze") probe_->set_stuck(addr);
        if (setup == "refuse_write") probe_->refuse_function(0x05);
        if (setup == "refuse_read") probe_->refuse_function(0x01);
        t.coils->coil_buttons[addr][button]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        for (const QString& l : lines) QVERIFY2(svc_.logged(l), qPrintable(l + "\n" + svc_.lines().join('\n')));
        if (!absent.isEmpty()) QVERIFY(!svc_.logged(absent));
        // The entry's name and type decide the expected error prefix: triggers log a trigger
        // exception, other coils log a write-stage exception. Exactly one such line is expected.
        const CommandEntry* e = t.coils->_coil_by_addr(addr);
        const QString name = e->name;
        if (setup == "refuse_write")
            QVERIFY2(svc_.logged_starting(name + (e->type == "trigger" ? " 触发异常：" : " 写入阶段异常：")) == 1,
                     qPrintable(svc_.lines().join('\n')));
        if (setup == "refuse_read") {
            // A failed read-back after a write leaves one line and a red current label.
            QCOMPARE(svc_.logged_starting(name + " 写后回读失败："), 1);
            QVERIFY(t.coils->coil_current_labels[addr]->styleSheet().contains("#ed4014"));
        }
        // An empty expected label means the coil is a trigger, which has no current-value label at
        // all.
        if (!label.isEmpty()) QCOMPARE(t.coils->coil_current_labels[addr]->text(), label);
        else QVERIFY(!t.coils->coil_current_labels.contains(addr));
    }

    // A trigger that would act twice (restart, calibration, factory reset)
    // is sent once even when the device stays silent; another one is sent
    // again after the silence. Frames the silent probe was sent: the write
    // attempts, then the read-back's four attempts where there is one.
    void triggers_sent_again_only_when_harmless_data() {
        // frames counts requests the silent probe received. Coils 14 and 1 get one write and
        // nothing more. Coil 3 gets one write plus four read-back attempts. Coil 18 gets four
        // write attempts plus four read-back attempts.
        QTest::addColumn<int>("addr");
        QTest::addColumn<int>("frames");
        QTest::newRow("重新校准") << 14 << 1;
        QTest::newRow("设备重启") << 1 << 1;
        QTest::newRow("恢复出厂设置") << 3 << 1 + 4;
        QTest::newRow("保存校准缺省值") << 18 << 4 + 4;
    }
    void triggers_sent_again_only_when_harmless() {
        QFETCH(int, addr);
        QFETCH(int, frames);
        CommandTab& t = ready();
        // The silent fault makes the probe answer nothing. Every request the console makes is
        // therefore a retry or a new request, and all of them show in requests().
        probe_->add_fault(Fault::silent());
        const auto before = probe_->requests();
        t.coils->coil_buttons[addr][0]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        // The difference is taken from the count before the click, so start-up reads do not count.
        QCOMPARE(int(probe_->requests() - before), frames);
    }

    void probe_triggers_write_ff00() {
        // Switching to the irradiance instrument and clearing settings gives that instrument's
        // coil table, where coil 96 (0x0060) exists.
        set_active(QStringLiteral("irradiance"));
        clear_all_settings();
        CommandTab& t = ready();
        t.coils->coil_buttons[96][0]->click();
        WAIT_LOG(QStringLiteral("✔ 清空峰值 已触发"));
        // This instrument's trigger writes 0xFF00, whereas the transmittance triggers write
        // 0x0001.
        QVERIFY(svc_.logged(QStringLiteral("▶ 触发 清空峰值 (写 0x05 addr=0x0060 value=0xFF00) ...")));
    }

    // ---- single registers ----

    void single_choice_writes_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("line");
        // Register 2 is a choice. Rows cover confirm, contradict, failed write and failed
        // read-back. red says whether the label must carry the red mark.
        QTest::newRow("confirmed") << "" << "常亮" << false << "✔ 光源模式 -> 常亮 写入成功并校验，当前值=常亮";
        QTest::newRow("contradicted") << "freeze" << "闪烁" << false << "光源模式 写入=常亮，回读=闪烁";
        QTest::newRow("write fails") << "refuse_write" << "闪烁" << false << "光源模式 写入阶段异常：";
        QTest::newRow("read-back fails") << "refuse_read" << "回读失败" << true << "光源模式 写入=常亮，回读=回读失败";
    }
    void single_choice_writes() {
        QFETCH(QString, setup);
        QFETCH(QString, label);
        QFETCH(bool, red);
        QFETCH(QString, line);
        CommandTab& t = ready();
        if (setup == "freeze") probe_->set_stuck(2);
        if (setup == "refuse_write") probe_->refuse_function(0x06);
        if (setup == "refuse_read") probe_->refuse_function(0x03);
        // Choosing index 1 is stored at once under single_0x0002, before any write, so the choice
        // survives even if the write fails.
        QComboBox* combo = t.singles->single_widgets[2].combo;
        combo->setCurrentIndex(1);
        QCOMPARE(QSettings("QWT", ACTIVE().app_namespace).value("single_0x0002").toInt(), 1);
        t.singles->single_buttons[2]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        // Combo index 1 goes out as value 0x0002. The written value therefore differs from the
        // index.
        QVERIFY(svc_.logged("▶ 写入 光源模式 (0x06 addr=0x0002 value=0x0002) ..."));
        QVERIFY2(svc_.logged_starting(line) == 1, qPrintable(svc_.lines().join('\n')));
        QLabel* lbl = t.singles->single_current_labels[2];
        QCOMPARE(lbl->text(), label);
        // For a choice register only the failed read-back turns the label red. A failed write
        // keeps the old value without the mark.
        QCOMPARE(lbl->styleSheet().contains("#ed4014"), red);
        if (setup == "refuse_read") QCOMPARE(svc_.logged_starting("  回读失败："), 1);
    }

    void single_int_writes_data() {
        QTest::addColumn<int>("addr");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        // Register 11 starts at 30. So a frozen register, or a write that failed, leaves 30 in the
        // label.
        QTest::newRow("confirmed") << 11 << 45 << "" << "45" << "✔ 预热时间 -> 45 写入成功并校验，当前值=45";
        QTest::newRow("contradicted") << 11 << 45 << "freeze" << "30" << "预热时间 写入=45，回读=30";
        QTest::newRow("write fails") << 11 << 45 << "refuse_write" << "30" << "预热时间 写入阶段异常：";
        // For a number register a failed read-back is logged as a failure, yet the label keeps
        // green, unlike the choice register.
        QTest::newRow("read-back fails") << 11 << 45 << "refuse_read" << "回读失败" << "预热时间 写入=45，回读=失败";
        QTest::newRow("second register") << 41 << 20 << "" << "20" << "✔ 采样次数 -> 20 写入成功并校验，当前值=20";
    }
    void single_int_writes() {
        QFETCH(int, addr);
        QFETCH(int, value);
        QFETCH(QString, setup);
        QFETCH(QString, label);
        QFETCH(QString, line);
        CommandTab& t = ready();
        // Same setup mapping as the choice rows: 0x06 is the single-register write and 0x03 the
        // holding-register read.
        if (setup == "freeze") probe_->set_stuck(addr);
        if (setup == "refuse_write") probe_->refuse_function(0x06);
        if (setup == "refuse_read") probe_->refuse_function(0x03);
        SpinBoxWithArrows* spin = t.singles->single_widgets[addr].spin;
        spin->int_spin()->setValue(value);
        t.singles->single_buttons[addr]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QVERIFY2(svc_.logged_starting(line) == 1, qPrintable(svc_.lines().join('\n')));
        QLabel* lbl = t.singles->single_current_labels[addr];
        QCOMPARE(lbl->text(), label);
        QVERIFY(lbl->styleSheet().contains("#19be6b"));  // green also for a failed read-back
        QSettings s("QWT", ACTIVE().app_namespace);
        // The typed value is stored under single_0x plus the four-digit hex address, for example
        // single_0x000B for 11. No last_model key may appear.
        QCOMPARE(s.value(QStringLiteral("single_0x") + CommandSection::hex4(addr)).toInt(), value);
        QVERIFY(!s.contains("last_model"));
        // Writing register 41 also writes 20 to register 42 as a plain value. Only one read-back
        // follows, for 41.
        if (addr == 41) {
            QVERIFY(svc_.logged("▶ 同步写入 (0x06 addr=0x002A value=20) ..."));
            QCOMPARE(*probe_->holding(42), 20);
            QCOMPARE(svc_.logged_starting("◀ 回读 "), 1);
        }
    }

    void decimals_reach_the_display() {
        make_bus();
        open_client();
        // The NetworkTab is attached to the service before the command tab is made. The start-up
        // read-all can then deliver the decimals setting to it.
        NetworkTab net(&svc_);
        svc_.net = &net;
        CommandTab& t = make_tab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(net._decimals, 2);  // read-all pushed the device's 2
        QComboBox* combo = t.singles->single_widgets[10].combo;
        // Combo index 3 stands for 3 decimals. Once the write is confirmed, net._decimals follows
        // without another read.
        combo->setCurrentIndex(3);
        t.singles->single_buttons[10]->click();
        QTRY_COMPARE_WITH_TIMEOUT(net._decimals, 3, T);
        QVERIFY(svc_.logged("✔ 小数位数 -> 3位 写入成功并校验，当前值=3位"));
        // The tab is dropped while the local net still exists, and svc_.cmd is cleared, before net
        // goes out of scope at the end of the case.
        tab_.reset();
        svc_.cmd = nullptr;
    }

    void baud_write_reconnects() {
        // The bus starts at 57600. The console connects through the NetworkTab at that rate, so
        // the later baud write has a rate to move away from.
        make_bus(1, 57600);
        // Probe address 1 is stored in the network settings so do_connect finds the device at
        // address 1.
        QSettings("Qingwt", ACTIVE().app_namespace + "_Network").setValue("probe_addr_0", 1);
        NetworkTab net(&svc_);
        svc_.net = &net;
        CommandTab& t = make_tab();
        net.refresh_ports();
        net.cb_port->setCurrentText(QString::fromLatin1(SIM_PORT));
        net.cb_baud->setCurrentIndex(net.cb_baud->findData(57600));
        // ConnectResults counts successful connections. succeeded(1) is the first connect, and
        // succeeded(2) the reconnect after the baud write.
        ConnectResults up(&net);
        net.do_connect();
        QVERIFY(up.succeeded(1, T));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();

        QComboBox* combo = t.singles->single_widgets[22].combo;
        // Index 4 is stored at once, goes out as value 5, and the label then shows 115200.
        combo->setCurrentIndex(4);
        QCOMPARE(QSettings("QWT", ACTIVE().app_namespace).value("single_0x0016").toInt(), 4);
        t.singles->single_buttons[22]->click();
        WAIT_LOG("▶ 端口配置波特率已同步 = 5");
        QVERIFY(svc_.logged("▶ 写入 波特率 (0x06 addr=0x0016 value=0x0005) ..."));
        QVERIFY(svc_.logged("✔ 波特率 已写入"));
        // No read-back is made at the old rate. The label is set from the written choice instead.
        QVERIFY(!svc_.logged("◀ 回读 波特率 (0x03 读保持 addr=0x0016) ..."));
        QCOMPARE(t.singles->single_current_labels[22]->text(), QStringLiteral("115200"));
        QCOMPARE(probe_->baud(), 115200);
        QVERIFY(up.succeeded(2, T));  // the reconnection at the new rate
        QCOMPARE(svc_.client().baudrate(), 115200);
        const QStringList l = svc_.lines();
        // The port's rate is changed only after the device acknowledged the write. The reverse
        // order would send the write at a rate the device no longer listens to.
        QVERIFY(l.indexOf("✔ 波特率 已写入") < l.indexOf("▶ 端口配置波特率已同步 = 5"));
        // Disconnect before the tab and net go, so no reconnect is left running.
        net.do_disconnect();
        tab_.reset();
        svc_.cmd = nullptr;
    }

    void address_write() {
        make_bus(1);
        open_client();
        NetworkTab net(&svc_);
        svc_.net = &net;
        CommandTab& t = make_tab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        // As in ready(): clear the start-up lines and point the service at address 1 again.
        svc_.set_slave_addr(1);
        SpinBoxWithArrows* spin = t.singles->single_widgets[21].spin;
        spin->int_spin()->setValue(7);
        t.singles->single_buttons[21]->click();
        WAIT_LOG("◀ 回读 485地址 (0x03 读保持 addr=0x0015) ...");
        // After writing 7 to register 21 (0x0015), the probe, the service, the comm-address box
        // and the stored last_slave_addr must all hold 7.
        QTRY_COMPARE_WITH_TIMEOUT(t.singles->single_current_labels[21]->text(), QStringLiteral("7"), T);
        QCOMPARE(probe_->address(), 7);
        QCOMPARE(svc_.slave_addr(), 7);
        QCOMPARE(t.sp_comm_addr->value(), 7);
        QCOMPARE(QSettings("Qingwt", ACTIVE().app_namespace + "_Network").value("last_slave_addr").toInt(), 7);
        const QStringList l = svc_.lines();
        const int sync = l.indexOf("▶ 端口配置地址已同步 = 7");
        const int done = l.indexOf("✔ 485地址 -> 7 已写入，改地址后回读校验");
        // The port's address is changed before the success line, and the read-back comes after it,
        // so the read-back is sent to the new address 7.
        QVERIFY2(sync >= 0 && done > sync, qPrintable(l.join('\n')));
        QVERIFY(l.indexOf("◀ 回读 485地址 (0x03 读保持 addr=0x0015) ...") > done);
        QVERIFY(l.contains("▶ 写入 485地址 (0x06 addr=0x0015 value=7) ..."));
        // Nobody answers at the next address: red read-back failure.
        spin->int_spin()->setValue(9);
        // With 0x03 refused, the read-back at address 9 fails. The label shows the failure in red.
        probe_->refuse_function(0x03);
        t.singles->single_buttons[21]->click();
        QTRY_COMPARE_WITH_TIMEOUT(t.singles->single_current_labels[21]->text(), QStringLiteral("回读失败"), T);
        QVERIFY(t.singles->single_current_labels[21]->styleSheet().contains("#ed4014"));
        tab_.reset();
        svc_.cmd = nullptr;
    }

    // ---- holding registers ----

    void serial_number_counts_up_and_writes_through_39() {
        // Writing the serial number asks for this password once.
        set_write_password(ACTIVE().app_namespace, TEST_PASSWORD);
        CommandTab& t = ready();
        SpinBoxWithArrows* f = t.holdings->hold_inputs[35];
        // The field starts at 26080001. The click writes that value and at once advances the field
        // to 26080002, storing that under hold_0x0023.
        QCOMPARE(f->double_spin()->value(), 26080001.0);
        answer_password(TEST_PASSWORD);
        t.holdings->hold_buttons[35]->click();
        QVERIFY(t._serial_authed);
        QCOMPARE(f->double_spin()->value(), 26080002.0);
        QCOMPARE(QSettings("QWT", ACTIVE().app_namespace).value("hold_0x0023").toLongLong(), 26080002LL);
        QVERIFY(svc_.logged("✔ 序列号写入密码验证通过"));
        QVERIFY(svc_.logged("[序列号] 立即+1，下一条写入值已显示为 26080002.0"));
        WAIT_LOG("✔ 写入成功并校验：序列号 = 26080001");
        // The value is written to register 39 (0x0027) but read back from 35 (0x0023), both as two
        // registers.
        QVERIFY(svc_.logged("▶ 写入 序列号 (0x10 addr=0x0027 count=2 raw=26080001) ..."));
        QVERIFY(svc_.logged("◀ 回读 序列号 (0x03 读保持 addr=0x0023 count=2) ..."));
        // High word first: 397 × 65536 + 62209 = 26017792 + 62209 = 26080001.
        QCOMPARE(*probe_->holding(39), 397);
        QCOMPARE(*probe_->holding(40), 62209);
        QCOMPARE(t.holdings->hold_labels[35]->text(), QStringLiteral("26080001"));
        // The next request goes through without a dialog and counts on.
        t.holdings->hold_buttons[35]->click();
        QCOMPARE(f->double_spin()->value(), 26080003.0);
        WAIT_LOG("✔ 写入成功并校验：序列号 = 26080002");
    }

    // Each serial number labels one unit: it is sent once even when the
    // device stays silent (then read back with the usual four attempts).
    void serial_number_sent_once() {
        set_write_password(ACTIVE().app_namespace, TEST_PASSWORD);
        CommandTab& t = ready();
        probe_->add_fault(Fault::silent());
        const auto before = probe_->requests();
        answer_password(TEST_PASSWORD);
        t.holdings->hold_buttons[35]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        // One write, never repeated, then the four read-back attempts against the silent probe.
        QCOMPARE(int(probe_->requests() - before), 1 + 4);
    }

    void holding_writes_data() {
        QTest::addColumn<int>("addr");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        // 0.15 % goes out as raw 150 at scale 1000. Rows 9 and 26 both use that scale: 90 % is raw
        // 90000.
        QTest::newRow("auto-correction range") << 9 << 0.15 << "" << "0.15 %" << "✔ 写入成功并校验：自动修正范围 = 0.15 %";
        QTest::newRow("confirmed") << 26 << 90.0 << "" << "90 %" << "✔ 写入成功并校验：告警上限 = 90 %";
        QTest::newRow("contradicted") << 26 << 90.0 << "freeze" << "100 %" << "告警上限 写入=90 % (原始90000)，回读=100 %";
        QTest::newRow("write fails") << 26 << 90.0 << "refuse_write" << "100 %" << "告警上限 写入阶段异常：";
        QTest::newRow("read-back fails") << 26 << 90.0 << "refuse_read" << "回读失败" << "告警上限 写入=90 % (原始90000)，回读=失败";
        // Register 16 takes a whole number that needs two registers: 7000001.
        QTest::newRow("whole numbers") << 16 << 7000001.0 << "" << "7000001" << "✔ 写入成功并校验：校准缺省值 = 7000001";
    }
    void holding_writes() {
        QFETCH(int, addr);
        QFETCH(double, value);
        QFETCH(QString, setup);
        QFETCH(QString, label);
        QFETCH(QString, line);
        CommandTab& t = ready();
        if (setup == "freeze")
            for (int i = 0; i < t.holdings->_reg_by_addr(addr)->count; ++i) probe_->set_stuck(addr + i);
        if (setup == "refuse_write") probe_->refuse_function(0x10);
        if (setup == "refuse_read") probe_->refuse_function(0x03);
        // 0x10 is the multi-register write. refuse_read again refuses 0x03.
        t.holdings->hold_inputs[addr]->double_spin()->setValue(value);
        t.holdings->hold_buttons[addr]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QVERIFY2(svc_.logged_starting(line) == 1, qPrintable(svc_.lines().join('\n')));
        QCOMPARE(t.holdings->hold_labels[addr]->text(), label);
        // Holding labels stay green in every row, including a failed read-back.
        QVERIFY(t.holdings->hold_labels[addr]->styleSheet().contains("#19be6b"));
        if (addr == 9) {
            QVERIFY(svc_.logged("▶ 写入 自动修正范围 (0x10 addr=0x0009 count=2 raw=150) ..."));
            // Register 9 is written as two registers but read back as one. Register 10 keeps its
            // value 2, because the write puts the value in 9 and 0 in 10, wait no: register 10
            // keeps 2, which shows the write leaves it alone.
            QVERIFY(svc_.logged("◀ 回读 自动修正范围 (0x03 读保持 addr=0x0009 count=1) ..."));
            QCOMPARE(*probe_->holding(9), 150);
            QCOMPARE(*probe_->holding(10), 2);  // the register after it is untouched
        }
        if (setup == "refuse_read") QCOMPARE(svc_.logged_starting("  回读失败："), 1);
    }

    void finishing_an_edit_writes_once() {
        CommandTab& t = ready();
        // The tab must be a shown, active window so that setFocus and key clicks reach the spin
        // box.
        t.resize(1100, 800);
        t.show();
        QApplication::setActiveWindow(&t);
        QVERIFY(QTest::qWaitForWindowActive(&t));
        // Page 3 holds the holding registers.
        t.tabs->setCurrentIndex(3);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        QDoubleSpinBox* sp = t.holdings->hold_inputs[26]->double_spin();
        sp->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(sp->hasFocus(), T);
        // Return in a focused field writes once even though the value did not change.
        QTest::keyClick(sp, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(svc_.logged_starting("▶ 写入 告警上限 "), 1);
        // A click on the button of a focused field is one write, not two.
        QTest::mouseClick(t.holdings->hold_buttons[26], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(svc_.logged_starting("▶ 写入 告警上限 "), 2);
        // Two operations started together both complete.
        t.inputs->input_read_buttons[4]->click();
        t.coils->coil_buttons[23][1]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(svc_.logged_starting("✔ 读取 透光率 = "), 1);
        QVERIFY(svc_.logged("✔ 告警功能 -> 关 写入成功并校验，当前=关"));
    }

    // Closing the console while a field holds the focus: the teardown moves
    // the focus out of the field, which must neither reach the half-destroyed
    // tab nor put a write on the bus.
    void closing_with_a_focused_field_sends_nothing_data() {
        QTest::addColumn<int>("page");
        // in_window puts the tab inside a window that outlives it. Otherwise the tab is its own
        // top-level window.
        QTest::addColumn<bool>("in_window");  // deleted inside a window that stays
        QTest::addColumn<bool>("open");
        QTest::newRow("holding field, own window") << 3 << false << true;
        QTest::newRow("holding field, port closed") << 3 << false << false;
        QTest::newRow("whole-number field, own window") << 2 << false << true;
        QTest::newRow("holding field, inside a window") << 3 << true << true;
    }
    void closing_with_a_focused_field_sends_nothing() {
        QFETCH(int, page);
        QFETCH(bool, in_window);
        QFETCH(bool, open);
        CommandTab& t = ready();
        QWidget window;
        // The layout reparents the tab into the window. tab_.reset later deletes it out of that
        // window.
        if (in_window) (new QVBoxLayout(&window))->addWidget(&t);
        QWidget* top = in_window ? &window : static_cast<QWidget*>(&t);
        top->resize(1100, 800);
        top->show();
        QApplication::setActiveWindow(top);
        QVERIFY(QTest::qWaitForWindowActive(top));
        t.tabs->setCurrentIndex(page);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        // Page 3 uses the holding field at 26, page 2 the whole-number field at 11.
        QAbstractSpinBox* sp = page == 3 ? static_cast<QAbstractSpinBox*>(t.holdings->hold_inputs[26]->double_spin())
                                         : t.singles->single_widgets[11].spin->int_spin();
        sp->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(sp->hasFocus(), T);
        // One step up changes the value, but the edit is not finished, so leaving the field would
        // normally write.
        QTest::keyClick(sp, Qt::Key_Up);  // edited, not yet finished
        // With the port closed, a write from the teardown would fail and log or toast.
        if (!open) svc_.client().disconnect();
        // Lines are cleared before the tab goes, so anything logged afterwards came from the
        // teardown.
        svc_.reset();
        tab_.reset();
        svc_.cmd = nullptr;
        // No Runner may be left alive after the tab is gone.
        QCOMPARE(Runner::live(), 0);
        QVERIFY2(svc_.lines().isEmpty(), qPrintable(svc_.lines().join('\n')));
        QVERIFY2(svc_.toasts.isEmpty(), qPrintable(svc_.toasts.join('\n')));
    }

    // ---- what finishing an edit sends ----

    // The operator's walk of the field report: pages shown, buttons and
    // fields clicked, a menu opened, nothing typed. The stored bus address
    // differs from the device's, and the serial number's password was
    // accepted before: a write of either would move or renumber the device.
    void fields_nobody_edited_write_nothing() {
        // The stored bus address 7 differs from the device's 1. A write from this field would move
        // the device.
        main_scope(ACTIVE()).setValue(QStringLiteral("single_0x0015"), 7);
        CommandTab& t = ready();
        // The serial password counts as accepted, so a serial write would go out without a dialog
        // that could stop it.
        t._serial_authed = true;
        // ModalAnswerer lists every dialog that appears. The list must stay empty.
        ModalAnswerer dialogs;
        QVERIFY(show_active(t));
        // Number of write requests the bus had seen before the walk. It must still match at the
        // end.
        const auto writes = bus_->write_requests();
        click_subtab(t, 0);
        QTest::mouseClick(t.inputs->input_read_buttons[4], Qt::LeftButton);
        // The click gives focus to the read button. Later page switches must not move it into a
        // field.
        QVERIFY(t.inputs->input_read_buttons[4]->hasFocus());
        for (int page : {2, 3, 1}) {
            click_subtab(t, page);
            // A page that is shown does not hand the focus to its widgets.
            QVERIFY(!focus_on_page_widget(t));
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        click_subtab(t, 3);
        QDoubleSpinBox* serial = t.holdings->hold_inputs[35]->double_spin();
        click_into(serial);
        QTRY_VERIFY_WITH_TIMEOUT(serial->hasFocus(), T);
        {
            // A popup menu takes focus from the serial field and hands it back. That focus change
            // must not count as finishing an edit.
            QMenu menu;
            menu.addAction(QStringLiteral("语言"));
            menu.popup(t.mapToGlobal(QPoint(20, 20)));
            QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), T);
            QTest::keyClick(&menu, Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), T);
        }
        click_into(t.holdings->hold_inputs[26]->double_spin());
        click_into(t.sp_comm_addr);
        click_subtab(t, 2);
        click_into(t.singles->single_widgets[11].spin->int_spin());
        click_subtab(t, 0);
        // Checked before and after settling, so a write queued during the walk is caught either
        // way.
        QCOMPARE(bus_->write_requests(), writes);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(bus_->write_requests(), writes);
        QVERIFY2(svc_.logged_starting("▶ 写入") == 0, qPrintable(svc_.lines().join('\n')));
        QCOMPARE(probe_->address(), 1);
        // The serial field still shows 26080001, so nothing counted it up.
        QCOMPARE(serial->value(), 26080001.0);
        QCOMPARE(dialogs.seen, QStringList());
    }

    // A field the operator edits: what was changed is written once when the
    // field is left, Return writes also without a change. Input the field
    // cannot take is shown refused and never cut into a number the operator
    // did not type: nothing is written, the field keeps its value, and its
    // tooltip says why, with the range.
    void field_edit_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("addr");
        // type replaces the field's text, up steps once, return presses Return.
        QTest::addColumn<QString>("input");           // "type TEXT", "up" or "return"
        QTest::addColumn<bool>("by_return");          // refused input finished by Return, else by leaving
        QTest::addColumn<QString>("written");         // the one write's log line; empty: refused
        QTest::addColumn<bool>("marked_while_typing");
        QTest::addColumn<QString>("range");
        QTest::newRow("typed, left") << 3 << 26 << "type 95" << false
                                     << "▶ 写入 告警上限 (0x10 addr=0x001A count=2 raw=95000) ..." << false << "";
        // Register 11 steps from 30 to 31.
        QTest::newRow("stepped, left") << 2 << 11 << "up" << false
                                       << "▶ 写入 预热时间 (0x06 addr=0x000B value=31) ..." << false << "";
        QTest::newRow("Return, unchanged") << 3 << 26 << "return" << false
                                           << "▶ 写入 告警上限 (0x10 addr=0x001A count=2 raw=100000) ..." << false << "";
        // Typed 150 exceeds the 0..100 range. The field is marked while typing and refused when
        // the edit is finished.
        QTest::newRow("above the range, Return") << 3 << 26 << "type 150" << true << "" << true << "范围：0 ~ 100";
        QTest::newRow("above the range, left") << 3 << 26 << "type 150" << false << "" << true << "范围：0 ~ 100";
        QTest::newRow("letters") << 3 << 26 << "type 9x" << true << "" << true << "范围：0 ~ 100";
        QTest::newRow("more decimals") << 3 << 26 << "type 99.55" << true << "" << true << "范围：0 ~ 100";
        // Empty text is refused too, but it is not marked while typing.
        QTest::newRow("empty") << 3 << 26 << "type " << true << "" << false << "范围：0 ~ 100";
        // 300 is outside 1..254 for the bus address.
        QTest::newRow("bus address") << 2 << 21 << "type 300" << true << "" << true << "范围：1 ~ 254";
    }
    void field_edit() {
        QFETCH(int, page);
        QFETCH(int, addr);
        QFETCH(QString, input);
        QFETCH(bool, by_return);
        QFETCH(QString, written);
        QFETCH(bool, marked_while_typing);
        QFETCH(QString, range);
        CommandTab& t = ready();
        QVERIFY(show_active(t));
        click_subtab(t, page);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        const auto writes = bus_->write_requests();
        QAbstractSpinBox* sp = page == 3 ? static_cast<QAbstractSpinBox*>(t.holdings->hold_inputs[addr]->double_spin())
                                         : t.singles->single_widgets[addr].spin->int_spin();
        // The text before editing. A refused edit must restore exactly this.
        const QString before = sp->text();
        const QString refused_mark = QStringLiteral("#ed4014");
        click_into(sp);
        QTRY_VERIFY_WITH_TIMEOUT(sp->hasFocus(), T);
        // text is what the operator typed, empty for up and return. The tooltip check expects it
        // after the refused prefix.
        const QString text = input.startsWith("type ") ? input.mid(5) : QString();
        if (input.startsWith("type ")) type_into(sp, text);
        if (input == "up") QTest::keyClick(sp, Qt::Key_Up);
        if (input == "return") QTest::keyClick(sp, Qt::Key_Return);

        if (!written.isEmpty()) {
            // Leaving, re-entering and leaving again must give exactly one write: the second leave
            // has nothing new.
            click_into(t.sp_comm_addr);  // leaves the field
            click_into(sp);
            click_into(t.sp_comm_addr);  // and once more, unchanged
            QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
            QVERIFY2(svc_.logged_starting("▶ 写入") == 1 && svc_.logged(written), qPrintable(svc_.lines().join('\n')));
            QCOMPARE(bus_->write_requests(), writes + 1);
            return;
        }
        // What was typed stays in view.
        QCOMPARE(sp->findChild<QLineEdit*>()->text(), text);
        // The mark shows while typing, before the edit is finished, except for empty text.
        QCOMPARE(sp->styleSheet().contains(refused_mark), marked_while_typing);
        if (by_return)
            QTest::keyClick(sp, Qt::Key_Return);
        else
            click_into(t.sp_comm_addr);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QVERIFY2(svc_.lines().isEmpty(), qPrintable(svc_.lines().join('\n')));
        QCOMPARE(bus_->write_requests(), writes);
        QCOMPARE(sp->text(), before);
        QVERIFY(sp->styleSheet().contains(refused_mark));
        // The tooltip names the refused text and the range, so the operator sees what was dropped
        // and why.
        QVERIFY2(sp->toolTip().contains(QStringLiteral("未写入：") + text) && sp->toolTip().contains(range),
                 qPrintable(sp->toolTip()));
        // Leaving it again sends nothing either; a good value then goes out
        // and clears the mark.
        click_into(sp);
        click_into(t.sp_comm_addr);
        QCOMPARE(bus_->write_requests(), writes);
        click_into(sp);
        // 95 fits the holding field and 1 the bus address range. Return sends it as the one write.
        type_into(sp, page == 3 ? "95" : "1");
        QTest::keyClick(sp, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(bus_->write_requests(), writes + 1);
        QVERIFY(!sp->styleSheet().contains(refused_mark));
        // Once a value is accepted, the tooltip goes back to the range alone.
        QCOMPARE(sp->toolTip(), range);
    }

    // The wheel over a field nobody is editing scrolls the page: it neither
    // steps the value nor takes the focus, so leaving sends nothing. In a
    // field being edited it steps as before.
    void wheel_steps_only_a_field_being_edited() {
        CommandTab& t = ready();
        QVERIFY(show_active(t));
        click_subtab(t, 3);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        const auto writes = bus_->write_requests();
        QDoubleSpinBox* sp = t.holdings->hold_inputs[26]->double_spin();
        auto wheel = [sp] {
            const QPoint at = sp->rect().center();
            // A vertical delta of -120 is one notch downward on a standard wheel.
            QWheelEvent e(at, sp->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(sp, &e);
        };
        wheel();
        // Unfocused, the wheel leaves the value at 100 and does not take focus.
        QCOMPARE(sp->value(), 100.0);
        QVERIFY(!sp->hasFocus());
        click_into(t.sp_comm_addr);
        click_into(sp);
        wheel();
        // Focused, one notch steps down by 0.1, from 100 to 99.9. Leaving then writes raw 99900.
        QCOMPARE(sp->value(), 99.9);
        click_into(t.sp_comm_addr);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(bus_->write_requests(), writes + 1);
        QVERIFY(svc_.logged("▶ 写入 告警上限 (0x10 addr=0x001A count=2 raw=99900) ..."));
    }

    // The range is in the tooltip in both languages.
    void field_tooltip_shows_the_range() {
        CommandTab& t = ready();
        // Holding 6 has range 0..200. The tooltip text follows the language.
        SpinBoxWithArrows* f = t.holdings->hold_inputs[6];
        QCOMPARE(f->tip_text(), QStringLiteral("范围：0 ~ 200"));
        set_lang(QStringLiteral("en"));
        QCOMPARE(f->tip_text(), QStringLiteral("Range: 0 to 200"));
        // The language is set back so later cases and lines keep the zh wording.
        set_lang(QStringLiteral("zh"));
        QCOMPARE(t.singles->single_widgets[11].spin->tip_text(), QStringLiteral("范围：1 ~ 200"));
    }

    void probe_double_compares_exactly() {
        set_active(QStringLiteral("luminance"));
        clear_all_settings();
        CommandTab& t = ready();
        // Luminance register 87 has four decimals and is written as four registers. The log shows
        // the raw as the decimal value itself.
        QCOMPARE(t.holdings->hold_inputs[87]->double_spin()->decimals(), 4);
        t.holdings->hold_inputs[87]->double_spin()->setValue(1.2345);
        t.holdings->hold_buttons[87]->click();
        WAIT_LOG("✔ 写入成功并校验：修正值 = 1.2345");
        QVERIFY(svc_.logged("▶ 写入 修正值 (0x10 addr=0x0057 count=4 raw=1.2345) ..."));
        // A device that keeps the last bit of its own: the read-back differs.
        probe_->set_stuck(90);
        t.holdings->hold_inputs[87]->double_spin()->setValue(2.5);
        t.holdings->hold_buttons[87]->click();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(svc_.logged_starting("修正值 写入=2.5 (原始2.5)，回读="), 1);
    }

    void non_finite_read_is_text_only() {
        set_active(QStringLiteral("irradiance"));
        clear_all_settings();
        CommandTab& t = ready();
        const double before = t.holdings->hold_inputs[224]->double_spin()->value();
        // Fills the four registers 224..227, with the first word 0x7FF8 and the rest 0.
        for (int i = 0; i < 4; ++i) probe_->set_holding(224 + i, i == 0 ? 0x7FF8 : 0);  // NaN
        // Reads the register directly, without a button, so no write comes first.
        t.holdings->_read_holding(224);
        QTRY_COMPARE_WITH_TIMEOUT(t.holdings->hold_labels[224]->text(), QStringLiteral("nan"), T);
        // The label shows nan while the input keeps its old value, since a non-finite number
        // cannot go into the spin box.
        QCOMPARE(t.holdings->hold_inputs[224]->double_spin()->value(), before);
    }

    // ---- read-all ----

    void read_all_per_instrument_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("transmittance") << "transmittance";
        QTest::newRow("irradiance") << "irradiance";
        QTest::newRow("luminance") << "luminance";
    }
    void read_all_per_instrument() {
        QFETCH(QString, key);
        // Each instrument starts from cleared settings, so read-all uses its own defaults.
        set_active(key);
        clear_all_settings();
        CommandTab& t = ready();
        t.read_all_parameters();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        // Any line containing the failure or exception words fails the case and is printed.
        for (const QString& l : svc_.lines()) QVERIFY2(!l.contains("失败") && !l.contains("异常"), qPrintable(l));
        // — is the never-read placeholder. After read-all no input, coil or holding label may
        // still show it.
        for (QLabel* l : t.inputs->input_labels) QVERIFY(l->text() != "—" && l->text() != "读取失败");
        for (QLabel* l : t.coils->coil_current_labels) QVERIFY(l->text() != "—");
        for (QLabel* l : t.holdings->hold_labels) QVERIFY(l->text() != "—");
        for (auto it = t.singles->single_current_labels.begin(); it != t.singles->single_current_labels.end(); ++it) {
            const CommandEntry* e = t.singles->_single_by_addr(it.key());
            QCOMPARE(it.value()->text() == "—", e->noread);  // the baud row is never read
        }
        // The first input label carries the instrument's unit: cd/m² for luminance, W/m² for
        // irradiance, % otherwise.
        const QString unit = key == "luminance" ? " cd/m²" : key == "irradiance" ? " W/m²" : " %";
        QVERIFY(t.inputs->input_labels.first()->text().endsWith(unit));
        if (key == "transmittance") {
            // On transmittance the decimals choice reads 2位 and coil 23 reads on, as the simulated
            // device holds.
            QCOMPARE(t.singles->single_current_labels[10]->text(), QStringLiteral("2位"));
            QCOMPARE(t.coils->coil_current_labels[23]->text(), QStringLiteral("开"));
        }
    }
};

// Builds the application object and runs every private slot as a case, with the _data slots
// feeding their rows.
QTEST_MAIN(TestCommandSections)
#include "test_command_sections.moc"
