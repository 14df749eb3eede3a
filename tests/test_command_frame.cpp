// Command console frame: sub-tabs, address box and its settings, the second
// read after a sub-tab change, port settings shown before the device
// answers, retranslation, defaults and saved fields, stripe painting, the
// write password with its lock-out, and runners outliving their tab.
#include "console_fixture.h"
#include "command/coil_section.h"
#include "widgets/combo_box_item_delegate.h"
#include "command/holding_section.h"
#include "command/input_section.h"
#include "command/password_dialog.h"
#include "core/password_gate.h"
#include "command/single_section.h"
#include "widgets/spin_box_with_arrows.h"
#include "widgets/striped_group_box.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "widgets/tab_widgets.h"
#include "core/lang.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace qwt;
using namespace qwt::sim;

namespace {
const char* const SIM_PORT = "SIM-CMDF";

QSettings main_settings() { return QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace); }
QSettings net_settings() {
    return QSettings(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network");
}
}  // namespace

// Test class for the command tab. ConsoleFixture is inherited privately, as a class's default, and
// supplies svc_, tab_, the bus and probe, and helpers such as make_tab and settled. dir_ is a
// member, so the temporary directory it names lasts for the whole run.
class TestCommandFrame : public QObject, ConsoleFixture {
    Q_OBJECT
    QTemporaryDir dir_;

public:
    // The same port name is later registered in use_test_dir, so the fixture's simulated device
    // and the test directory agree on one port.
    TestCommandFrame() : ConsoleFixture(SIM_PORT) {}

private Q_SLOTS:
    // Runs once before all cases; every later case works in this temporary directory.
    void initTestCase() { use_test_dir(dir_.path(), {SIM_PORT}); }
    void init() {
        fresh_case(svc_);
        // second_read_ms is static, so a value of 600000 set by one case would carry into the
        // next; each case starts again at 1 s.
        CommandTab::second_read_ms = 1000;
    }
    // Most expected strings are Chinese, so a case that switches language must not leave English
    // behind for the next one.
    void cleanup() {
        QVERIFY(close_console());
        set_lang(QStringLiteral("zh"));
    }

    // The tab opens on index 1, the coil page, not on the first sub-tab.
    void frame_layout() {
        CommandTab& t = make_tab();
        QCOMPARE(t.tabs->count(), 4);
        QCOMPARE(t.tabs->tabText(0), QStringLiteral("输入寄存器（04）"));
        QCOMPARE(t.tabs->tabText(1), QStringLiteral("开关控制（05）"));
        QCOMPARE(t.tabs->tabText(2), QStringLiteral("保持寄存器（03/06）"));
        QCOMPARE(t.tabs->tabText(3), QStringLiteral("保持寄存器（03/10）"));
        QCOMPARE(t.tabs->currentIndex(), 1);
        QCOMPARE(t.lbl_addr->text(), QStringLiteral("地址："));
        QCOMPARE(t.sp_comm_addr->minimum(), 1);
        QCOMPARE(t.sp_comm_addr->maximum(), 255);
        // The transmittance coils: header, five triggers, the gap in row 6,
        // four switches.
        QGridLayout* g = t.coils->grid;
        // Eleven rows: row 0 is the header, rows 1 to 5 hold triggers, row 6 is the gap, and rows
        // 7 to 10 hold switches.
        QCOMPARE(g->rowCount(), 11);
        QCOMPARE(g->itemAtPosition(6, 0)->widget()->height(), 28);
        // One widget spans columns 0 to 4 of the gap row, so both positions return the same
        // pointer.
        QCOMPARE(g->itemAtPosition(6, 4)->widget(), g->itemAtPosition(6, 0)->widget());
        auto* addr14 = qobject_cast<QLabel*>(g->itemAtPosition(1, 1)->widget());
        // The coil maps are keyed by register address: row 1 shows "00 0E", which is 14, and
        // coil_buttons[14] is a trigger in the language test.
        QCOMPARE(addr14->text(), QStringLiteral("00 0E"));
        QCOMPARE(t.coils->coil_buttons[23][0]->styleSheet().contains("#19be6b"), true);   // 开 = on_value
        QCOMPARE(t.coils->coil_buttons[23][1]->styleSheet().contains("#ff9900"), true);
        QCOMPARE(t.coils->coil_buttons[23][1]->width(), 70);
        // The holding page has one more column than the input page.
        QCOMPARE(t.holdings->grid->columnCount(), 6);
        QCOMPARE(t.inputs->grid->columnCount(), 5);
        // Hidden buttons stay in the layout.
        QVERIFY(t.singles->single_buttons[44]->styleSheet().contains("transparent"));
        QVERIFY(t.holdings->hold_buttons[35]->styleSheet().contains("transparent"));
        // Choice defaults are positions: the baud row preselects 57600 (code 4).
        QCOMPARE(t.singles->single_widgets[22].combo->currentText(), QStringLiteral("57600"));
        // currentData carries the code, which need not equal the item's position; the reset case
        // later expects position 3 for this same row.
        QCOMPARE(t.singles->single_widgets[22].combo->currentData().toInt(), 4);
    }

    // Only 7 lies inside the box's range of 1 to 255. Missing, 0, 300 and non-numeric values all
    // fall back to 1.
    void stored_address_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("box");
        QTest::newRow("none") << QVariant() << 1;
        QTest::newRow("7") << QVariant(7) << 7;
        QTest::newRow("0") << QVariant(0) << 1;
        QTest::newRow("300") << QVariant(300) << 1;
        QTest::newRow("text") << QVariant("x") << 1;
    }
    void stored_address() {
        QFETCH(QVariant, stored);
        QFETCH(int, box);
        // An invalid QVariant row leaves the key unwritten, which tests the case of no stored
        // address.
        if (stored.isValid()) net_settings().setValue("last_slave_addr", stored);
        // The service starts at 42. The check then shows that the new tab pushes its box value
        // into the service rather than adopting the service's address.
        svc_.set_slave_addr(42);
        CommandTab& t = make_tab();
        QCOMPARE(t.sp_comm_addr->value(), box);
        QCOMPARE(svc_.slave_addr(), box);
    }

    void command_address_follows() {
        CommandTab& t = make_tab();
        // Changing the box directly has the same effect as set_comm_addr: the service and the
        // saved key both follow.
        t.sp_comm_addr->setValue(12);
        QCOMPARE(svc_.slave_addr(), 12);
        QCOMPARE(net_settings().value("last_slave_addr").toInt(), 12);
        t.set_comm_addr(9);
        QCOMPARE(t.sp_comm_addr->value(), 9);
        QCOMPARE(svc_.slave_addr(), 9);
        QCOMPARE(net_settings().value("last_slave_addr").toInt(), 9);
        // Never an address the box cannot show (0 is every device on the bus).
        t.set_comm_addr(0);
        // The value is raised to the box minimum of 1, and the service gets the clamped value, not
        // 0.
        QCOMPARE(t.sp_comm_addr->value(), 1);
        QCOMPARE(svc_.slave_addr(), 1);
    }

    // No bus or client is opened here, so the port is closed for the whole case.
    void closed_port() {
        CommandTab& t = make_tab();
        t.tabs->setCurrentIndex(3);
        // With the port closed, a sub-tab change starts no reads and raises no toast.
        t.tabs->setCurrentIndex(0);
        QVERIFY(svc_.toasts.isEmpty());
        QVERIFY(t._runners.isEmpty());
        // A button press shows only the toast.
        t.coils->coil_buttons[23][0]->click();
        t.inputs->input_read_buttons[4]->click();
        QCOMPARE(svc_.toasts, QStringList({"设备未连接", "设备未连接"}));
        QVERIFY(svc_.lines().isEmpty());
        // The serial number still counts up, then the toast.
        set_write_password(ACTIVE().app_namespace, TEST_PASSWORD);
        // Registered before the click, because the click opens the dialog modally and would not
        // return without an answer.
        when_modal<PasswordDialog>([](PasswordDialog* d) {
            d->edit->setText(TEST_PASSWORD);
            d->btn_ok->click();
        });
        t.holdings->hold_buttons[35]->click();
        // The serial field goes from 26080001 to 26080002 before the send fails. The
        // refused-password case below expects 26080001 to stay put.
        QCOMPARE(t.holdings->hold_inputs[35]->double_spin()->value(), 26080002.0);
        // Three toasts: the two above plus one for the serial write.
        QCOMPARE(svc_.toasts.size(), 3);
        QCOMPARE(svc_.lines(), QStringList({"✔ 序列号写入密码验证通过",
                                            "[序列号] 立即+1，下一条写入值已显示为 26080002.0"}));
    }

    void subtab_change_reads_twice_and_shows_port_settings() {
        make_bus();
        open_client();
        // The stored baud is what the network tab's combo shows, and the command page copies that
        // text.
        QSettings("Qingwt", ACTIVE().app_namespace + "_Network").setValue("last_baud", 57600);
        NetworkTab net(&svc_);
        // The command tab reads the port settings through svc_.net, so the network tab must be set
        // before make_tab.
        svc_.net = &net;
        CommandTab& t = make_tab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        // One version read happens when the tab appears and one comes second_read_ms later, which
        // is 1 s as set in init.
        QTRY_VERIFY_WITH_TIMEOUT(svc_.lines().filter("读取 版本号 = ").size() == 2, T);  // and 1 s later
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        t.sp_comm_addr->setValue(1);
        // From here reads fail. The labels checked next can only come from local sources, not from
        // the device.
        probe_->refuse_function(0x03);  // the device does not answer yet
        t.tabs->setCurrentIndex(2);
        // Row 21 shows the address box value and row 22 shows the network tab's baud text at once,
        // on the sub-tab change itself.
        QCOMPARE(t.singles->single_current_labels[21]->text(), QStringLiteral("1"));
        QCOMPARE(t.singles->single_current_labels[22]->text(), net.cb_baud->currentText());
        QCOMPARE(t.singles->single_current_labels[22]->text(), QStringLiteral("57600"));
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        probe_->refuse_function(0x03, 0);
        // The second read is pushed far out so it cannot land during the explicit read below.
        CommandTab::second_read_ms = 600000;
        svc_.reset();
        // With the device now answering, holding 21 is set to 1 before the full read.
        probe_->set_holding(21, 1);
        t.read_all_parameters();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        // After a real read, the baud label still reads 57600.
        QCOMPARE(t.singles->single_current_labels[22]->text(), QStringLiteral("57600"));
        // The tab is destroyed while the local NetworkTab it reads through svc_.net still exists.
        // Clearing svc_.cmd leaves the service no pointer to the destroyed tab.
        tab_.reset();
        svc_.cmd = nullptr;
    }

    void language_switch() {
        CommandTab& t = make_tab();
        set_lang(QStringLiteral("en"));
        // set_lang alone does not relabel an existing tab; retranslate must be called.
        t.retranslate();
        QCOMPARE(t.tabs->tabText(1), QStringLiteral("Coil Control (05)"));
        QCOMPARE(t.tabs->tabText(3), QStringLiteral("Holding Registers (03/10)"));
        QCOMPARE(t.lbl_addr->text(), QStringLiteral("Addr:"));
        QCOMPARE(t.coils->header_labels[1]->text(), QStringLiteral("Register Addr"));
        QCOMPARE(t.holdings->header_labels[3]->text(), QStringLiteral("Write Value"));
        QCOMPARE(t.singles->header_labels[3]->text(), QStringLiteral("Set"));
        QCOMPARE(t.coils->coil_name_labels[14]->text(), QStringLiteral("Recalibrate"));
        QCOMPARE(t.coils->coil_buttons[14][0]->text(), QStringLiteral("Trigger"));
        QCOMPARE(t.coils->coil_buttons[23][1]->text(), QStringLiteral("Off"));
        QCOMPARE(t.singles->single_name_labels[21]->text(), QStringLiteral("485地址"));
        // Combo item texts are rebuilt too: the same entry reads "2" in English and "2位" in
        // Chinese, as checked after switching back.
        QCOMPARE(t.singles->single_widgets[10].combo->itemText(2), QStringLiteral("2"));
        QCOMPARE(t.singles->single_buttons[11]->text(), QStringLiteral("Write"));
        QCOMPARE(t.inputs->input_read_buttons[4]->text(), QStringLiteral("Read"));
        QCOMPARE(t.holdings->hold_desc_labels[26]->text(), QStringLiteral("Default 100.000% (100000)"));
        set_lang(QStringLiteral("zh"));
        t.retranslate();
        QCOMPARE(t.coils->coil_buttons[23][1]->text(), QStringLiteral("关"));
        QCOMPARE(t.singles->single_widgets[10].combo->itemText(2), QStringLiteral("2位"));
    }

    void fields_are_remembered_and_reset() {
        {
            CommandTab& t = make_tab();
            // Every edit is saved at once under "single_0x" or "hold_0x" plus the register address
            // in four hex digits. For example, row 11 becomes single_0x000B and row 26 becomes
            // hold_0x001A.
            t.singles->single_widgets[11].spin->int_spin()->setValue(45);
            t.singles->single_widgets[2].combo->setCurrentIndex(1);
            t.singles->single_widgets[44].spin->int_spin()->setValue(300);
            t.holdings->hold_inputs[26]->double_spin()->setValue(95.5);
            t.holdings->hold_inputs[16]->double_spin()->setValue(123.0);
            QSettings s = main_settings();
            QCOMPARE(s.value("single_0x000B").toInt(), 45);
            QCOMPARE(s.value("single_0x0002").toInt(), 1);
            // The model row, 44 or 0x2C, is also mirrored under last_model.
            QCOMPARE(s.value("last_model").toInt(), 300);
            QCOMPARE(s.value("hold_0x001A").toDouble(), 95.5);
            // The holding value 123.0 is stored as the text "123", with no decimals.
            QCOMPARE(s.value("hold_0x0010").toString(), QStringLiteral("123"));
            QVERIFY(!s.contains("single_0x0014"));  // only the changed rows
            t.save_all_inputs();
            // save_all_inputs writes every row, including the untouched row 20 (0x0014), which
            // holds its default 1.
            QCOMPARE(main_settings().value("single_0x0014").toInt(), 1);
        }
        {
            // A second tab reads back only what the first one left in settings.
            CommandTab& t = make_tab();
            QCOMPARE(t.singles->single_widgets[11].spin->int_spin()->value(), 45);
            QCOMPARE(t.singles->single_widgets[2].combo->currentIndex(), 1);
            QCOMPARE(t.holdings->hold_inputs[26]->double_spin()->value(), 95.5);
            // reset_to_defaults restores the defaults and also saves them, as the stored keys
            // checked below show.
            t.reset_to_defaults();
            QCOMPARE(t.singles->single_widgets[11].spin->int_spin()->value(), 30);
            QCOMPARE(t.singles->single_widgets[20].spin->int_spin()->value(), 1);
            QCOMPARE(t.singles->single_widgets[2].combo->currentIndex(), 0);
            QCOMPARE(t.singles->single_widgets[22].combo->currentIndex(), 3);
            QCOMPARE(t.singles->single_widgets[44].spin->int_spin()->value(), 272);
            QCOMPARE(t.holdings->hold_inputs[6]->double_spin()->value(), 100.5);
            QCOMPARE(t.holdings->hold_inputs[24]->double_spin()->value(), 0.0);
            QCOMPARE(main_settings().value("single_0x000B").toInt(), 30);
            QCOMPARE(main_settings().value("last_model").toInt(), 272);
        }
        // Only the legacy key: the device model starts from it.
        main_settings().remove("single_0x002C");
        // With single_0x002C removed, the model comes from last_model alone.
        main_settings().setValue("last_model", 512);
        main_settings().setValue("single_0x0002", 9);        // out of range: first item
        main_settings().setValue("hold_0x0010", "garbage");  // not a number: default
        CommandTab& t = make_tab();
        QCOMPARE(t.singles->single_widgets[44].spin->int_spin()->value(), 512);
        QCOMPARE(t.singles->single_widgets[2].combo->currentIndex(), 0);
        QCOMPARE(t.holdings->hold_inputs[16]->double_spin()->value(), 7000000.0);
    }

    void shared_widgets() {
        // The item delegate: selected blue, hovered light blue, else white.
        QComboBox combo;
        combo.addItem(QStringLiteral("57600"));
        // install turns on mouse tracking for the popup view, so hover states reach the delegate.
        ComboBoxItemDelegate::install(&combo);
        QVERIFY(combo.view()->hasMouseTracking());
        const std::pair<QStyle::State, QColor> states[] = {
            {QStyle::State_Selected, QColor("#2d8cf0")},
            {QStyle::State_MouseOver, QColor("#e8f0fe")},
            {QStyle::State_None, QColor("#ffffff")}};
        // Each state is painted over a black image. The pixel at (2,2) then shows only the
        // background the delegate filled for that state.
        for (const auto& [state, colour] : states) {
            QImage img(120, 24, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            QStyleOptionViewItem opt;
            opt.rect = img.rect();
            opt.state = state;
            combo.itemDelegate()->paint(&p, opt, combo.model()->index(0, 0));
            p.end();
            QCOMPARE(img.pixelColor(2, 2), colour);
        }
        // The arrows step the inner box.
        SpinBoxWithArrows spin(nullptr, false);
        spin.int_spin()->setRange(0, 10);
        spin.btn_up->click();
        spin.btn_up->click();
        spin.btn_down->click();
        // Starting from 0, two up steps and one down step leave 1.
        QCOMPARE(spin.int_spin()->value(), 1);
        // Return on a focused list presses its write button.
        CommandTab& t = make_tab();
        // The port is closed, so the write is refused with the same toast a button click gives.
        QTest::keyClick(t.singles->single_widgets[2].combo, Qt::Key_Return);
        QCOMPARE(svc_.toasts, QStringList({"设备未连接"}));
    }

    void stripes_follow_grid_rows() {
        CommandTab& t = make_tab();
        // Painting is checked on a real exposed window at a fixed size, so the grid has final row
        // geometry.
        t.resize(1100, 800);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        const std::pair<int, CommandSection*> pages[] = {{1, t.coils}, {2, t.singles}};
        for (const auto& [page, s] : pages) {
            t.tabs->setCurrentIndex(page);
            // The check waits for the page to be visible and laid out before rendering.
            QTRY_VERIFY_WITH_TIMEOUT(s->box->isVisible() && s->box->height() > 100, T);
            QImage img(s->box->size(), QImage::Format_RGB32);
            s->box->render(&img);
            // Every row, including the coils' gap row, must have a widget in column 0. Its
            // vertical centre is where both edges of the box are sampled, 3 px inside.
            for (int r = 0; r < s->grid->rowCount(); ++r) {
                QLayoutItem* it = s->grid->itemAtPosition(r, 0);
                QVERIFY(it && it->widget());
                const int y = it->widget()->geometry().center().y();
                // Row parity picks the colour: row 0 uses EVEN_ROW, row 1 uses ODD_ROW, and so on.
                const QColor want = r % 2 == 0 ? StripedGroupBox::EVEN_ROW : StripedGroupBox::ODD_ROW;
                QCOMPARE(img.pixelColor(3, y), want);
                QCOMPARE(img.pixelColor(img.width() - 3, y), want);
            }
        }
    }

    // ---- write password ----

    void password_flow() {
        set_write_password(ACTIVE().app_namespace, TEST_PASSWORD);
        make_bus();
        open_client();
        // The second read is kept out of the way, so the log after reset holds only this case's
        // writes.
        CommandTab::second_read_ms = 600000;
        CommandTab& t = make_tab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        // Row 44 is the device model at register 0x002C, as the write log line below shows.
        QPushButton* write_model = t.singles->single_buttons[44];

        // Cancelled: nothing at all.
        bool shown = false;
        when_modal<PasswordDialog>([&shown](PasswordDialog* d) {
            shown = true;
            QCOMPARE(d->windowTitle(), QStringLiteral("密码验证"));
            QCOMPARE(d->edit->echoMode(), QLineEdit::Password);
            d->btn_cancel->click();
        });
        write_model->click();
        QVERIFY(shown);
        // Cancelling authenticates nothing, logs nothing and starts no runner.
        QVERIFY(!t._serial_authed);
        QVERIFY(svc_.lines().isEmpty());
        QVERIFY(t._runners.isEmpty());

        // Wrong: the warning, nothing written.
        QString warning;
        when_modal<PasswordDialog>([&warning](PasswordDialog* d) {
            d->edit->setText(TEST_PASSWORD + " ");  // compared whole, not trimmed
            // The message box opens from inside the OK click while the dialog is still modal, so
            // its handler is registered within the dialog's handler.
            when_modal<QMessageBox>([&warning](QMessageBox* m) {
                warning = m->windowTitle() + "|" + m->text();
                m->accept();
            });
            d->btn_ok->click();
        });
        write_model->click();
        QCOMPARE(warning, QStringLiteral("密码错误|密码不正确，无法写入设备型号"));
        QVERIFY(svc_.lines().isEmpty());

        // Right: logged once, written; afterwards no dialog at all.
        when_modal<PasswordDialog>([](PasswordDialog* d) {
            d->edit->setText(TEST_PASSWORD);
            d->btn_ok->click();
        });
        write_model->click();
        QVERIFY(t._serial_authed);
        QTRY_VERIFY_WITH_TIMEOUT(svc_.logged("✔ 设备型号 -> 272 写入成功并校验，当前值=272"), T);
        // The first line logged is the pass message, before the write's own start line.
        QCOMPARE(svc_.lines().first(), QStringLiteral("✔ 设备型号写入密码验证通过"));
        QVERIFY(svc_.logged("▶ 写入 设备型号 (0x06 addr=0x002C value=272) ..."));
        t.singles->single_widgets[44].spin->int_spin()->setValue(273);
        // Once _serial_authed is set, no dialog is registered here. The write must go through
        // without asking.
        write_model->click();  // would block in exec() if a dialog opened
        QTRY_VERIFY_WITH_TIMEOUT(svc_.logged("✔ 设备型号 -> 273 写入成功并校验，当前值=273"), T);
        // The pass message appears only once across both writes.
        QCOMPARE(svc_.logged_starting("✔ 设备型号写入密码验证通过"), 1);
        // The typed password never appears in the log.
        for (const QString& l : svc_.lines()) QVERIFY(!l.contains(TEST_PASSWORD));
    }

    // Without a configured password the factory rows are refused with a
    // message saying how to set one, in either language; no dialog asks
    // (the documents' example would be typed into one) and nothing is sent.
    void factory_rows_without_a_password_data() {
        // Each row gives a language and the start of the expected message box, recorded as "box:"
        // followed by the title, "|" and the text.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("box");
        QTest::newRow("zh") << "zh" << "box:未设置写入密码|未设置写入密码，无法写入设备型号。";
        QTest::newRow("en") << "en" << "box:No Write Password|No write password is set, cannot write Device Model.";
    }
    void factory_rows_without_a_password() {
        QFETCH(QString, lang);
        QFETCH(QString, box);
        set_lang(lang);
        make_bus();
        open_client();
        CommandTab::second_read_ms = 600000;
        CommandTab& t = make_tab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        const auto writes = bus_->write_requests();
        // The answerer would type the example into any password dialog. Here exactly one modal
        // appears, the message box, so no password dialog opens.
        ModalAnswerer dialogs(QStringLiteral("369247"));
        t.singles->single_buttons[44]->click();
        QCOMPARE(dialogs.seen.size(), 1);
        QVERIFY2(dialogs.seen[0].startsWith(box), qPrintable(dialogs.seen[0]));
        // The message contains the command line for setting a password file.
        QVERIFY(dialogs.seen[0].contains(QStringLiteral("qwt-modbus --set-password-file ")));
        QVERIFY(!t._serial_authed);
        QVERIFY(t._runners.isEmpty());
        QVERIFY(svc_.lines().isEmpty());
        // write_requests is a count. Comparing it with the value taken before the click shows
        // nothing was sent.
        QCOMPARE(bus_->write_requests(), writes);
    }

    // A record of the documents' example password that an earlier version
    // stored under a salt of its own: typing the example gets the same
    // message, never a write, and the record is gone.
    void published_example_password_is_refused() {
        // Writes a record made from the example password with hash_write_password before the tab
        // exists.
        main_settings().setValue(WRITE_PASSWORD_RECORD_KEY, QString::fromLatin1(hash_write_password("369247")));
        make_bus();
        open_client();
        CommandTab::second_read_ms = 600000;
        CommandTab& t = make_tab();
        // Gives the tab a gate of its own for this case.
        PasswordGate gate;
        t.password_gate = &gate;
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        const auto writes = bus_->write_requests();
        ModalAnswerer dialogs(QStringLiteral("369247"));
        t.holdings->hold_buttons[35]->click();
        // First the password dialog, where the example is typed, then the "not set" box. A
        // matching example is treated as if no password were set.
        QCOMPARE(dialogs.seen.size(), 2);
        QCOMPARE(dialogs.seen[0], QStringLiteral("password"));
        QVERIFY2(dialogs.seen[1].startsWith(QStringLiteral("box:未设置写入密码|")), qPrintable(dialogs.seen[1]));
        QVERIFY(!t._serial_authed);
        // The serial field keeps its starting 26080001; the count-up happens only after a password
        // is accepted.
        QCOMPARE(t.holdings->hold_inputs[35]->double_spin()->value(), 26080001.0);
        QVERIFY(svc_.lines().isEmpty());
        // The record is removed from settings after the example is typed.
        QVERIFY(!main_settings().contains(WRITE_PASSWORD_RECORD_KEY));
        QCOMPARE(bus_->write_requests(), writes);
    }

    // After a refused password the focus is out of the field, so that the
    // next click elsewhere asks nothing and sends nothing.
    void refused_password_leaves_the_field() {
        set_write_password(ACTIVE().app_namespace, TEST_PASSWORD);
        make_bus();
        open_client();
        CommandTab::second_read_ms = 600000;
        CommandTab& t = make_tab();
        PasswordGate gate;
        t.password_gate = &gate;
        // The tab must be the active window for the focus checks below.
        QVERIFY(show_active(t));
        click_subtab(t, 3);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        const auto writes = bus_->write_requests();
        QDoubleSpinBox* serial = t.holdings->hold_inputs[35]->double_spin();
        {
            ModalAnswerer dialogs(QStringLiteral("not-it"));
            click_into(serial);
            // Typing a new serial and pressing Return starts the same write as the button.
            type_into(serial, QStringLiteral("26080005"));
            QTest::keyClick(serial, Qt::Key_Return);
            // The answerer types the wrong text, so one password dialog appears, then the
            // wrong-password box.
            QCOMPARE(dialogs.seen, QStringList({"password", "box:密码错误|密码不正确，无法写入序列号"}));
            // The window is active again, as after the message box.
            QVERIFY(show_active(t));
            QVERIFY(!serial->hasFocus());
            // Clicking into another field and switching sub-tabs away and back opens no further
            // password dialog; passwords() stays at 1.
            click_into(t.sp_comm_addr);
            click_subtab(t, 0);
            click_subtab(t, 3);
            QCOMPARE(dialogs.passwords(), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(bus_->write_requests(), writes);
        QCOMPARE(serial->value(), 26080005.0);  // refused: not counted up
        // Accepted later: the focus goes back to the field it came from.
        ModalAnswerer right(TEST_PASSWORD);
        click_into(serial);
        QTest::keyClick(serial, Qt::Key_Return);
        QVERIFY(t._serial_authed);
        QVERIFY(show_active(t));
        // After acceptance, focus returns to the serial field.
        QTRY_VERIFY_WITH_TIMEOUT(serial->hasFocus(), T);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        QCOMPARE(bus_->write_requests(), writes + 1);
    }

    void password_lockout() {
        set_write_password(ACTIVE().app_namespace, TEST_PASSWORD);
        // The gate reads time from this injected clock, so the lock-out can end without waiting.
        qint64 now = 1000;
        PasswordGate gate([&now] { return now; });
        CommandTab& t = make_tab();
        t.password_gate = &gate;
        // Each failed attempt shows the message box, which must be answered, and
        // _verify_write_password returns false.
        for (int i = 0; i < PasswordGate::MAX_FAILURES; ++i) {
            when_modal<PasswordDialog>([](PasswordDialog* d) {
                QVERIFY(d->btn_ok->isEnabled());
                d->edit->setText(QStringLiteral("guess"));
                when_modal<QMessageBox>([](QMessageBox* m) { m->accept(); });
                d->btn_ok->click();
            });
            QVERIFY(!t._verify_write_password(QStringLiteral("序列号")));
        }
        QVERIFY(gate.locked());
        // Even the right password is not taken while locked.
        QString status;
        when_modal<PasswordDialog>([&status](PasswordDialog* d) {
            status = d->lbl_status->text();
            // While locked, OK is disabled, so the click on it does nothing; only cancel closes
            // the dialog.
            QVERIFY(!d->btn_ok->isEnabled());
            d->edit->setText(TEST_PASSWORD);
            d->btn_ok->click();
            d->btn_cancel->click();
        });
        QVERIFY(!t._verify_write_password(QStringLiteral("序列号")));
        // The status text states the remaining wait, taken from the gate's locked_for_ms at an
        // unchanged clock.
        QCOMPARE(status, QStringLiteral("密码错误次数过多，请 30 秒后再试"));
        // Moving the clock forward by the full lock-out length unlocks the gate, and the right
        // password is accepted again.
        now += PasswordGate::LOCKOUT_MS;
        when_modal<PasswordDialog>([](PasswordDialog* d) {
            QVERIFY(d->btn_ok->isEnabled());
            d->edit->setText(TEST_PASSWORD);
            d->btn_ok->click();
        });
        QVERIFY(t._verify_write_password(QStringLiteral("序列号")));
    }

    void password_gate_counts_series() {
        qint64 now = 0;
        PasswordGate gate([&now] { return now; });
        // Four failures, a success, then four more failures do not lock, because the success
        // starts the count again.
        for (int i = 0; i < 4; ++i) gate.record(false);
        gate.record(true);  // a success ends the series
        for (int i = 0; i < 4; ++i) gate.record(false);
        QVERIFY(!gate.locked());
        // The fifth failure in a row locks the gate. With the clock unchanged, the full LOCKOUT_MS
        // remains.
        gate.record(false);
        QCOMPARE(gate.locked_for_ms(), PasswordGate::LOCKOUT_MS);
        // The lock holds until exactly LOCKOUT_MS has passed: one millisecond short it is still
        // locked.
        now += PasswordGate::LOCKOUT_MS - 1;
        QVERIFY(gate.locked());
        now += 1;
        QVERIFY(!gate.locked());
        gate.record(false);  // a new series after the lock-out
        QVERIFY(!gate.locked());
    }

    void password_check_leaves_the_window_thread_free() {
        std::atomic<bool> release{false};
        qint64 now = 0;
        PasswordGate gate([&now] { return now; });
        // The checker blocks until release is set. The dialog must therefore run it off the thread
        // that runs the event loop, or the timer below could not tick.
        PasswordDialog d(
            [&release](const QString& s) {
                while (!release.load()) QThread::msleep(5);
                return s == QStringLiteral("ok");
            },
            gate);
        d.show();
        d.edit->setText(QStringLiteral("ok"));
        d.btn_ok->click();  // returns at once
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, T);  // events flow while the check runs
        // OK stays disabled while the check is pending, which keeps a second check from starting.
        QVERIFY(!d.btn_ok->isEnabled());
        release = true;
        // Once released, the checker sees "ok" and the dialog reports Accepted.
        QTRY_COMPARE_WITH_TIMEOUT(d.outcome(), PasswordDialog::Accepted, T);
    }

    // ---- runners of a discarded tab ----

    void discarded_tab_drops_its_runners() {
        make_bus();
        open_client(57600, 2.0);
        CommandTab::second_read_ms = 600000;
        CommandTab& t = make_tab();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), T);
        svc_.reset();
        // One reply arrives 700 ms late, so the input read is still on the line when the tab is
        // destroyed.
        probe_->add_fault(Fault::late(700).once());
        t.inputs->input_read_buttons[4]->click();
        // Queued behind the read; per its comment it has not started when the tab goes.
        t.coils->coil_buttons[23][0]->click();  // waits for the bus, then its 350 ms pause
        QTRY_VERIFY_WITH_TIMEOUT(svc_.logged("▶ 读取 透光率 (0x04 addr=0x0004 count=2) ..."), T);
        QVERIFY(Runner::live() >= 1);
        // The tab is destroyed while at least one runner is alive.
        tab_.reset();  // while the read is on the line
        svc_.cmd = nullptr;
        // Every runner finishes or is dropped once its tab is gone.
        QTRY_COMPARE_WITH_TIMEOUT(Runner::live(), 0, T);
        // Flushes queued events, so any result handler that was still pending would have run by
        // now.
        QCoreApplication::processEvents();
        // No handler ran on the deleted widgets.
        QCOMPARE(svc_.logged_starting("✔ 读取 透光率"), 0);
        QCOMPARE(svc_.logged_starting("✔ 告警功能"), 0);
        // Dropping the tab's runners leaves the shared client open.
        QVERIFY(svc_.client().is_open());
    }
};

// QTEST_MAIN builds the application object and runs each private slot with init and cleanup around
// it. The class is declared in this .cpp, so the moc output included below is needed for its
// Q_OBJECT.
QTEST_MAIN(TestCommandFrame)
#include "test_command_frame.moc"
