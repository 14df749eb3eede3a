// Real-time tab, CSV export and import: the dialogs and the stored folder,
// the log lines and error boxes, a round trip through a file back into the
// cells and statistics, probe numbers without a cell, and a cancelled import.
#include "fake_window_services.h"
#include "core/extra_ports.h"
#include "core/lang.h"
#include "core/profile.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "records/job_control.h"
#include "widgets/tab_widgets.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace qwt;
using O = std::optional<double>;

namespace {

// One record per call of the tab's file-dialog hook, kept in call order so a test can check the
// Nth dialog by its index in dialogs_.
struct DialogCall {
    bool save;
    QString title, start, filter;
};

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// alike here.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens and every byte lands; a short write counts as failure.
bool write_file(const QString& path, const QByteArray& b) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// Base time in seconds for the recorded batches; it has digits below the millisecond, so the round
// trip's millisecond comparison has something to cut.
const double T0 = 1700000000.1239;

}  // namespace

class TestNetworkTabCsv : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // One fake shared by every tab a test makes; it collects log lines and toasts, which init()
    // and the round-trip tests reset between tabs.
    FakeWindowServices svc_;
    // Filled by the dialog hook that make_tab installs, one entry per dialog shown.
    QList<DialogCall> dialogs_;
    QString answer_;  // the path the file dialog gives
    // Each error box the tab raises, as "title|text".
    QStringList errors_;

    // Writes the given addresses as probe_addr_0, probe_addr_1, … before the tab is built, so the
    // new tab starts with those cells addressed. It then swaps the tone, dialog and error-box
    // hooks for recorders. The dialog hook returns answer_, so an empty answer_ acts as a
    // cancelled dialog.
    std::unique_ptr<NetworkTab> make_tab(const QVector<int>& addrs) {
        QSettings net(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network");
        for (int i = 0; i < addrs.size(); ++i) net.setValue(QStringLiteral("probe_addr_%1").arg(i), addrs[i]);
        // Flushes the addresses to the store before the tab opens its own QSettings on it.
        net.sync();
        auto tab = std::make_unique<NetworkTab>(&svc_);
        tab->_tone_player = [] {};
        tab->_file_dialog = [this](bool save, const QString& title, const QString& start, const QString& filter) {
            dialogs_.append({save, title, start, filter});
            return answer_;
        };
        tab->_error_box = [this](const QString& title, const QString& text) { errors_ << title + "|" + text; };
        tab->resize(1200, 800);
        return tab;
    }
    // Three batches: probes at addresses 1, 2 and 3 in cells 0 to 2.
    static void record_three(NetworkTab& tab) {
        // Line means are 20, then 55.75 (12.5 and 99, with probe 2 missing), then 21. The
        // round-trip statistics are built from these.
        tab._on_batch({1, 2, 3}, {O(10.0), O(20.0), O(30.0)}, T0, true);
        tab._on_batch({1, 2, 3}, {O(12.5), std::nullopt, O(99.0)}, T0 + 0.5, true);
        tab._on_batch({1, 2, 3}, {O(11.0), O(21.0), O(31.0)}, T0 + 1.0, true);
    }
    // Copies a cell's records into a vector, so they can be compared after the tab changes or is
    // gone.
    static QVector<ProbeRecord> records_of(const ProbeCell* c) {
        return QVector<ProbeRecord>(c->records.begin(), c->records.end());
    }

private Q_SLOTS:
    // Points user-scope settings in both formats, and the app folder, at the temporary directory,
    // so no test reads or writes the real stores.
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        set_app_dir(dir_.path());
    }
    // Clears both stores for every profile and empties the recorders. Each test then starts with
    // default addresses, no stored export folder and no dialog answer.
    void init() {
        set_active(QStringLiteral("transmittance"));
        set_lang(QStringLiteral("zh"));
        for (const auto& [key, p] : PROFILES()) {
            QSettings(QStringLiteral("Qingwt"), p.app_namespace + "_Network").clear();
            QSettings(QStringLiteral("QWT"), p.app_namespace).clear();
        }
        svc_.reset();
        dialogs_.clear();
        errors_.clear();
        answer_.clear();
    }

    // With no records, export stops before any dialog is shown; only the log line is left.
    void export_without_data_only_logs() {
        auto tab = make_tab({1, 0});
        tab->_export_csv();
        QVERIFY(svc_.logged(QStringLiteral("[组网] 无数据可导出")));
        QVERIFY(dialogs_.isEmpty());
    }

    void export_dialog_and_folder() {
        auto tab = make_tab({1, 2, 3});
        record_three(*tab);
        // Cancelled: nothing stored, nothing written, nothing logged.
        tab->_export_csv();
        // The empty answer_ cancels this first dialog.
        QCOMPARE(dialogs_.size(), 1);
        QVERIFY(dialogs_[0].save);
        QCOMPARE(dialogs_[0].title, QStringLiteral("导出 CSV"));
        QCOMPARE(dialogs_[0].filter, QStringLiteral("CSV 文件 (*.csv)"));
        // With no folder stored yet, the proposal is a bare timestamped file name with no
        // directory part.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.csv$")).match(dialogs_[0].start).hasMatch());
        QVERIFY(!QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace).contains(QStringLiteral("export_dir")));

        answer_ = dir_.filePath(QStringLiteral("run1.csv"));
        tab->_export_csv();
        // After a real export, the folder of the chosen file becomes export_dir in the profile's
        // store.
        QCOMPARE(QSettings(QStringLiteral("QWT"), ACTIVE().app_namespace).value(QStringLiteral("export_dir")).toString(),
                 dir_.path());
        QVERIFY(svc_.logged(QStringLiteral("[组网] 已导出 3 条记录到 %1").arg(answer_)));
        const QByteArray b = read_file(answer_);
        // The file opens with a UTF-8 byte order mark. Two header rows follow: probe numbers, each
        // followed by an empty column for its alarm, and then the unit label and alarm heading per
        // probe. Rows end in CR LF, and the first data field of row 1 starts with a quote mark.
        QVERIFY(b.startsWith("\xEF\xBB\xBF序号,日期,时间,最大值,最小值,平均值,均匀性,告警数,1号,,2号,,3号,\r\n"
                             ",,,,,,,,透光率(%),告警,透光率(%),告警,透光率(%),告警\r\n1,'"));

        // The next proposal lies in the stored folder; the import starts there.
        tab->_export_csv();
        // Third dialog (index 2): the proposal now sits inside the stored folder. The cleared
        // answer_ then cancels both this export and the import.
        QVERIFY(dialogs_[2].start.startsWith(dir_.path() + "/"));
        answer_.clear();
        tab->_import_csv();
        // The import dialog opens on the stored folder itself, not on a file name.
        QCOMPARE(dialogs_[3].save, false);
        QCOMPARE(dialogs_[3].title, QStringLiteral("导入 CSV"));
        QCOMPARE(dialogs_[3].start, dir_.path());
    }

    // The alarm columns follow the limits at export time; the unit label the language.
    void export_judges_alarms_now_in_the_current_language() {
        auto tab = make_tab({1, 2, 3});
        record_three(*tab);
        // Trace with high 30.5 and low 11.5. Row 1: 10 is below low, so alarm 1; the count is 1.
        // Row 2: 99 is above high, so alarm 2; the count is 1. Row 3: 11 gives 1 and 31 gives 2;
        // the count is 2.
        tab->sp_alert_high->setValue(30.5);
        tab->sp_alert_low->setValue(11.5);
        set_lang(QStringLiteral("en"));
        answer_ = dir_.filePath(QStringLiteral("en.csv"));
        tab->_export_csv();
        const QList<QByteArray> lines = read_file(answer_).split('\n');
        // Splitting at LF gives two header rows, three data rows and the empty rest after the
        // final newline. Each piece keeps its CR.
        QCOMPARE(lines.size(), 6);
        // The unit label follows the language set before export, while the alarm heading stays
        // Chinese.
        QVERIFY(lines[1].startsWith(",,,,,,,,Transmittance(%),告警,"));
        QVERIFY(lines[2].endsWith(",1,10.000,1,20.000,,30.000,\r"));
        QVERIFY(lines[3].endsWith(",1,12.500,,,,99.000,2\r"));
        QVERIFY(lines[4].endsWith(",2,11.000,1,21.000,,31.000,2\r"));
    }

    void round_trip_into_the_cells() {
        auto tab = make_tab({1, 2, 3});
        record_three(*tab);
        const QVector<ProbeRecord> before0 = records_of(tab->cells[0]);
        const QVector<ProbeRecord> before2 = records_of(tab->cells[2]);
        answer_ = dir_.filePath(QStringLiteral("trip.csv"));
        tab->_export_csv();

        // Another tab with other addresses and older data reads it back.
        svc_.reset();
        auto other = make_tab({7, 0, 0, 0});
        // This older record must disappear; the import first clears all probe data, which the log
        // line below confirms.
        other->_on_batch({7}, {O(55.0)}, T0 - 100, true);
        other->_import_csv();
        QVERIFY(svc_.logged(QStringLiteral("[组网] 已清空所有探头数据与统计")));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 已导入 3 条记录（3 个探头）")));
        // Cell 1 keeps its device; the cells without one get free addresses.
        QCOMPARE(other->cells[0]->addr, 7);
        QCOMPARE(other->cells[1]->addr, 2);
        QCOMPARE(other->cells[2]->addr, 3);
        QVERIFY(svc_.logged(QStringLiteral("[组网] 导入：探头 2 未设地址，设为 2 以存放文件中的数据")));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 探头 3 地址设为 3")));
        // The log names probes from 1, so cell 0 is "探头 1"; its unchanged address is never logged.
        QCOMPARE(svc_.logged_starting(QStringLiteral("[组网] 探头 1 地址")), 0);
        QCOMPARE(QSettings(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network")
                     .value(QStringLiteral("probe_addr_2")).toInt(), 3);
        const auto check = [](const QVector<ProbeRecord>& got, const QVector<ProbeRecord>& want) {
            QCOMPARE(got.size(), want.size());
            for (int i = 0; i < got.size(); ++i) {
                QCOMPARE(got[i].value, want[i].value);
                // Equal to the millisecond: the file cuts the rest.
                QCOMPARE(qint64(std::floor(got[i].ts * 1000 + 1e-3)), qint64(std::floor(want[i].ts * 1000)));
                QVERIFY(std::fabs(got[i].ts - want[i].ts) < 1e-3);
            }
        };
        check(records_of(other->cells[0]), before0);
        check(records_of(other->cells[2]), before2);
        // Cell 1 holds two records because probe 2 had no reading in the second batch.
        QCOMPARE(records_of(other->cells[1]).size(), 2);
        QCOMPARE(other->cells[0]->last_value, O(11.0));
        QCOMPARE(other->cells[0]->times_count(), 3);
        // Statistics of line means 20, 55.75 and 21; latest values 11, 21, 31.
        QCOMPARE(other->count, 3);
        QCOMPARE(*other->_min, 20.0);
        QCOMPARE(*other->_max, 55.75);
        QCOMPARE(other->all_values, (QVector<double>{11.0, 21.0, 31.0}));
        QCOMPARE(other->lbl_max->text(), QStringLiteral("55.750"));
        QCOMPARE(other->lbl_min->text(), QStringLiteral("20.000"));
        // The average is the mean of the line means: (20 + 55.75 + 21) / 3 = 96.75 / 3 = 32.25.
        QCOMPARE(other->lbl_avg->text(), QStringLiteral("32.250"));
        QCOMPARE(other->lbl_count->text(), QStringLiteral("3"));
        // Mean 21; population deviation sqrt((100 + 0 + 100) / 3) ≈ 8.165; 8.165 / 21 ≈ 38.881
        // percent. The sample deviation would give 47.6 instead.
        QCOMPARE(other->lbl_uniform->text(), QStringLiteral("38.881"));  // cv of 11, 21, 31
    }

    // The file numbers the cells; it says nothing of the devices. Probes at
    // addresses 1, 3 and 7 come back to the same cells, which go on polling
    // the same devices; a cell without an address never takes one in use.
    void import_keeps_the_devices_of_configured_cells_data() {
        QTest::addColumn<QVector<int>>("before");  // addresses of the importing tab
        QTest::addColumn<QVector<int>>("after");
        QTest::newRow("same probes") << QVector<int>{1, 3, 7} << QVector<int>{1, 3, 7};
        QTest::newRow("other devices") << QVector<int>{9, 4, 5} << QVector<int>{9, 4, 5};
        // Cells 1 and 2 have no address, so each takes the smallest free one. Address 1 is unused,
        // and 2 and 3 are held, so the next is 4.
        QTest::newRow("cells without address") << QVector<int>{3, 0, 0, 2} << QVector<int>{3, 1, 4, 2};
    }
    void import_keeps_the_devices_of_configured_cells() {
        QFETCH(QVector<int>, before);
        QFETCH(QVector<int>, after);
        auto tab = make_tab({1, 3, 7});
        tab->_on_batch({1, 3, 7}, {O(10.0), O(30.0), O(70.0)}, T0, true);
        tab->_on_batch({1, 3, 7}, {O(11.0), O(31.0), O(71.0)}, T0 + 1, true);
        answer_ = dir_.filePath(QStringLiteral("devices.csv"));
        tab->_export_csv();
        // The exporting tab is destroyed before the importing tab writes its own addresses into
        // the same store.
        tab.reset();

        svc_.reset();
        auto other = make_tab(before);
        other->_import_csv();
        QVERIFY(svc_.logged(QStringLiteral("[组网] 已导入 2 条记录（3 个探头）")));
        QSettings net(QStringLiteral("Qingwt"), ACTIVE().app_namespace + "_Network");
        QVector<int> got, stored;
        for (int i = 0; i < after.size(); ++i) {
            got << other->cells[i]->addr;
            stored << net.value(QStringLiteral("probe_addr_%1").arg(i)).toInt();
        }
        QCOMPARE(got, after);
        QCOMPARE(stored, after);
        // Only what was set is logged.
        int set = 0;
        // One "导入：探头" log line is expected for each cell whose address the import changed, and
        // none for the others.
        for (int i = 0; i < before.size(); ++i) set += before[i] != after[i];
        QCOMPARE(svc_.logged_starting(QStringLiteral("[组网] 导入：探头 ")), set);
        // Data lands by cell index, whatever device address the cell polls.
        QCOMPARE(other->cells[0]->last_value, O(11.0));
        QCOMPARE(other->cells[1]->last_value, O(31.0));
        QCOMPARE(other->cells[2]->last_value, O(71.0));
    }

    // Probe numbers without a cell are skipped and logged; probe 12 gets a new cell.
    void probe_numbers_without_a_cell() {
        auto tab = make_tab({1});
        const QString path = dir_.filePath(QStringLiteral("odd.csv"));
        // Probe columns 0, 12 and 101, with an empty second header row. Only column 12, value 6
        // with alarm 1, is in the 1 to 100 range.
        QVERIFY(write_file(path, "序号,日期,时间,最大值,最小值,平均值,均匀性,告警数,0号,,12号,,101号,\r\n\r\n"
                                 "1,'2024-03-01,'10:00:00.250,,,,,,5,,6,1,7,\r\n"));
        answer_ = path;
        tab->_import_csv();
        QVERIFY(svc_.logged(QStringLiteral("[组网] 导入时跳过 0号 探头列：探头编号应为 1 到 100")));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 导入时跳过 101号 探头列：探头编号应为 1 到 100")));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 已导入 1 条记录（1 个探头）")));
        // Probe 12 needs cell index 11, so the tab grows at least that far and gives the new cell
        // address 12.
        QVERIFY(tab->cells.size() >= 12);
        QCOMPARE(tab->cells[11]->addr, 12);
        QCOMPARE(tab->cells[11]->last_value, O(6.0));
        QCOMPARE(tab->cells[11]->last_alert, 1);
        // Cell 0's old data is cleared by the import, and the file has no column for it.
        QVERIFY(tab->cells[0]->records.empty());
        // Only probe 12 contributes, so the one line's mean and sum are both 6.
        QCOMPARE(tab->count, 1);
        QCOMPARE(tab->_sum, 6.0);
    }

    // Refused files leave the tab as it was; what the operator is told, in
    // the language of the moment: a box for a file that cannot be read, a
    // toast for one without anything to import (the log stays Chinese).
    void refused_imports_leave_the_tab_data() {
        QTest::addColumn<QByteArray>("file");     // empty: no such file
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("log");         // expected line, or empty
        QTest::addColumn<QString>("toast");       // expected toast, or empty
        QTest::addColumn<QString>("error");       // expected "title|text", or a title, or empty
        QTest::addColumn<bool>("cancel");
        // A minimal file the import accepts: one probe column and one data line with a fractional
        // time.
        const QByteArray good = "a,b,c,d,e,f,g,h,1号,\r\n\r\n1,'2024-03-01,'10:00:00.1,,,,,,5,\r\n";
        const QByteArray short_file = "a,b\r\n";
        const QByteArray no_columns = "a,b,c,d,e,f,g,h,x,\r\n\r\n1,2\r\n";
        // Differs from good by a time field without a fraction and an extra line "x"; this row
        // expects neither line to be read.
        const QByteArray no_stamps = "a,b,c,d,e,f,g,h,1号,\r\n\r\n1,'2024-03-01,'10:00:00,,,,,,5,\r\nx\r\n";
        // The explicit length keeps the leading zero byte, which would end a plain string literal.
        const QByteArray binary("\x00\x01\xFF\xFEgarbage", 11);
        // Starts with the UTF-16 little-endian byte order mark FF FE.
        const QByteArray utf16("\xFF\xFE\x8F\x5E\xF7\x53", 6);
        QTest::newRow("cancelled") << good << "zh" << "[组网] 已取消导入" << "" << "" << true;
        QTest::newRow("too short") << short_file << "zh" << "[组网] 导入失败：文件为空或格式不正确"
                                   << "导入失败：文件为空或格式不正确" << "" << false;
        QTest::newRow("too short, en") << short_file << "en" << "[组网] 导入失败：文件为空或格式不正确"
                                       << "Import failed: the file is empty or malformed" << "" << false;
        QTest::newRow("no probe columns") << no_columns << "zh" << "[组网] 导入失败：未找到探头列"
                                          << "导入失败：未找到探头列" << "" << false;
        QTest::newRow("no probe columns, en") << no_columns << "en" << "[组网] 导入失败：未找到探头列"
                                              << "Import failed: no probe columns found" << "" << false;
        QTest::newRow("no readable line") << no_stamps << "zh" << "[组网] 导入失败：没有可读的数据行"
                                          << "导入失败：没有可读的数据行" << "" << false;
        QTest::newRow("no readable line, en") << no_stamps << "en" << "[组网] 导入失败：没有可读的数据行"
                                              << "Import failed: no readable data line" << "" << false;
        QTest::newRow("missing file") << QByteArray() << "zh" << "" << "" << "导入失败" << false;
        QTest::newRow("binary") << binary << "zh" << "" << ""
                                << "导入失败|文件不是 UTF-8 文本（第 3 个字节无法识别）" << false;
        QTest::newRow("binary, en") << binary << "en" << "" << ""
                                    << "Import failed|The file is not UTF-8 text (byte 3 cannot be read)" << false;
        QTest::newRow("utf-16") << utf16 << "zh" << "" << ""
                                << "导入失败|文件是 UTF-16 文本，请另存为 UTF-8 后再导入" << false;
        QTest::newRow("utf-16, en") << utf16 << "en" << "" << ""
                                    << "Import failed|The file is UTF-16 text: save it as UTF-8 and import it again"
                                    << false;
        QTest::newRow("open quote") << QByteArray(good + "\"x") << "zh" << "" << ""
                                    << "导入失败|第 4 行开始的引号字段没有结束" << false;
        QTest::newRow("open quote, en") << QByteArray(good + "\"x") << "en" << "" << ""
                                        << "Import failed|Unterminated quoted field starting on line 4" << false;
        QTest::newRow("long line") << QByteArray(good + QByteArray(3 << 20, ',')) << "zh" << "" << ""
                                   << "导入失败|第 4 行过长（超过 1 MB）" << false;
    }
    void refused_imports_leave_the_tab() {
        QFETCH(QByteArray, file);
        QFETCH(QString, lang);
        QFETCH(QString, log);
        QFETCH(QString, toast);
        QFETCH(QString, error);
        QFETCH(bool, cancel);
        set_lang(lang);
        auto tab = make_tab({1, 2, 3});
        record_three(*tab);
        const QVector<ProbeRecord> before = records_of(tab->cells[1]);
        const QString path = dir_.filePath(QStringLiteral("refused.csv"));
        // Removes the previous row's file, so an empty `file` really means a missing one.
        QFile::remove(path);
        if (!file.isEmpty()) QVERIFY(write_file(path, file));
        answer_ = path;
        // The job-start hook raises the cancel flag as soon as the import job begins.
        if (cancel) tab->_csv_job_started = [](JobControl& ctl) { ctl.cancel = true; };
        tab->_import_csv();
        if (!log.isEmpty()) QVERIFY2(svc_.logged(log), qPrintable(svc_.lines().join('\n')));
        QCOMPARE(svc_.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(errors_.size(), error.isEmpty() ? 0 : 1);
        // A full "title|text" must match exactly; a bare title only fixes the start of the box.
        if (error.contains('|')) QCOMPARE(errors_[0], error);
        else if (!error.isEmpty()) QVERIFY(errors_[0].startsWith(error + "|"));
        // Each refusal must leave the tab untouched: nothing cleared, the same records, count,
        // address and count label.
        QVERIFY(!svc_.logged(QStringLiteral("[组网] 已清空所有探头数据与统计")));
        QCOMPARE(records_of(tab->cells[1]).size(), before.size());
        QCOMPARE(tab->count, 3);
        QCOMPARE(tab->cells[0]->addr, 1);
        QCOMPARE(tab->lbl_count->text(), QStringLiteral("3"));
    }

    void failed_export_shows_the_error_and_keeps_the_old_file() {
        auto tab = make_tab({1});
        tab->_on_batch({1}, {O(10.0)}, T0, true);
        // A folder where the file should go: the write fails.
        QTemporaryDir d;
        // A directory path as the target, so opening it as a file fails.
        answer_ = d.path();
        tab->_export_csv();
        QCOMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].startsWith(QStringLiteral("导出失败|")));
        // The box carries some reason after the title.
        QVERIFY(errors_[0].size() > QStringLiteral("导出失败|").size());
        QCOMPARE(svc_.logged_starting(QStringLiteral("[组网] 已导出")), 0);
        // Cancelled: the earlier file stays as it was.
        const QString path = d.filePath(QStringLiteral("keep.csv"));
        QVERIFY(write_file(path, "old"));
        answer_ = path;
        // The export job is cancelled as soon as it starts.
        tab->_csv_job_started = [](JobControl& ctl) { ctl.cancel = true; };
        tab->_export_csv();
        // After the cancelled export, the target still holds its earlier bytes.
        QCOMPARE(read_file(path), QByteArray("old"));
        QVERIFY(svc_.logged(QStringLiteral("[组网] 已取消导出")));
    }
};

// Creates the application and runs every private slot, with init() before each one.
QTEST_MAIN(TestNetworkTabCsv)
#include "test_network_tab_csv.moc"
