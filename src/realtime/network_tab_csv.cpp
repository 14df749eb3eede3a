// Acquisition side of the real-time tab: CSV export of the recorded readings
// and their import back into the cells and the statistics. The file work runs
// on a worker thread; the tab changes only on the window thread, at the end.
#include "realtime/network_tab.h"

#include "core/alarm.h"
#include "core/display_names.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/units_format.h"
#include "core/window_services.h"
#include "realtime/job_progress.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "records/csv_export.h"
#include "records/csv_import.h"
#include "widgets/tab_widgets.h"

#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <new>

namespace qwt {

namespace {

const char* const EXPORT_DIR_KEY = "export_dir";

// The folder of a chosen file: up to the last "/", then up to the last "\".
QString folder_of(const QString& path) {
    QString d = path;
    const int slash = d.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) d = d.left(slash);
    const int back = d.lastIndexOf(QLatin1Char('\\'));
    if (back >= 0) d = d.left(back);
    return d;
}

}  // namespace

QString NetworkTab::_ask_csv_file(bool save, const QString& title, const QString& start) {
    const QString filter = qwt::tr(QStringLiteral("CSV 文件 (*.csv)"));
    if (_file_dialog) return _file_dialog(save, title, start, filter);
    return save ? QFileDialog::getSaveFileName(this, title, start, filter)
                : QFileDialog::getOpenFileName(this, title, start, filter);
}

void NetworkTab::_show_error(const QString& title, const QString& text) {
    if (_error_box) _error_box(title, text);
    else QMessageBox::critical(this, title, text);
}

void NetworkTab::_run_csv_job(const QString& label, JobControl& ctl, const std::function<void()>& work) {
    if (_csv_job_started) _csv_job_started(ctl);
    run_with_progress(this, label, ctl, work);
}

void NetworkTab::_export_csv() {
    // The readings as they stand now, shared with the cells rather than
    // copied: acquisition may go on meanwhile without changing them.
    std::vector<ExportSeries> series;
    for (const ProbeCell* c : cells) {
        if (!c || c->addr <= 0 || c->records.empty()) continue;
        ExportSeries s;
        s.number = c->idx + 1;
        s.records = c->records.snapshot();
        series.push_back(std::move(s));
    }
    if (series.empty()) {
        if (mainwin) mainwin->log(QStringLiteral("[组网] 无数据可导出"));
        return;
    }
    QSettings st = main_scope(ACTIVE());
    const QString dir = st.value(QLatin1String(EXPORT_DIR_KEY), QString()).toString();
    QString proposed =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".csv");
    if (!dir.isEmpty()) proposed = dir + QLatin1Char('/') + proposed;
    const QString path = _ask_csv_file(true, qwt::tr(QStringLiteral("导出 CSV")), proposed);
    if (path.isEmpty()) return;
    st.setValue(QLatin1String(EXPORT_DIR_KEY), folder_of(path));
    st.sync();

    const Profile& p = ACTIVE();
    CsvExportParams params;
    params.decimals = _decimals;
    params.unit_label = _cur_unit_label();
    params.limits = AlertLimits{sp_alert_low->value(), sp_alert_high->value(), p.normal_min, p.normal_max};
    params.unif_key = _unif_algos.value(0);

    JobControl ctl;
    CsvExportOutcome out;
    QPointer<NetworkTab> alive(this);
    _run_csv_job(qwt::tr(QStringLiteral("正在导出…")), ctl, [&] {
        try {
            CsvExporter ex(std::move(series), std::move(params));
            out = write_csv_export(path, ex, &ctl);
        } catch (const std::bad_alloc&) {
            out.error = QStringLiteral("out of memory");
        } catch (const std::exception& e) {
            out.error = QString::fromLocal8Bit(e.what());
        }
    });
    if (!alive) return;
    if (out.cancelled) {
        if (mainwin) mainwin->log(QStringLiteral("[组网] 已取消导出"));
        return;
    }
    if (!out.ok) {
        _show_error(qwt::tr(QStringLiteral("导出失败")), out.error);
        return;
    }
    if (mainwin) mainwin->log(QStringLiteral("[组网] 已导出 %1 条记录到 %2").arg(out.lines).arg(path));
}

void NetworkTab::_import_csv() {
    QSettings st = main_scope(ACTIVE());
    const QString dir = st.value(QLatin1String(EXPORT_DIR_KEY), QString()).toString();
    const QString path = _ask_csv_file(false, qwt::tr(QStringLiteral("导入 CSV")), dir);
    if (path.isEmpty()) return;

    CsvImportLimits lim;
    lim.max_probe = MAX_PROBES;
    lim.keep = std::size_t(MAX_CURVE_POINTS);
    JobControl ctl;
    CsvImport im;
    // The cells' records and curves are built while the file is read, so
    // that the window thread only takes them over.
    CellReadingsSink ready;
    QPointer<NetworkTab> alive(this);
    _run_csv_job(qwt::tr(QStringLiteral("正在导入…")), ctl, [&] {
        try {
            im = read_csv_import(path, lim, &ctl, &ready);
        } catch (const std::bad_alloc&) {
            im = CsvImport{};
            im.status = CsvImport::Status::ReadError;
            im.error.kind = CsvImportError::Kind::OutOfMemory;
        }
    });
    if (!alive) return;
    _apply_csv_import(im, ready.cells);
}

bool NetworkTab::_apply_csv_import(const CsvImport& im, std::vector<CellReadings>& ready) {
    auto log = [this](const QString& line) {
        if (mainwin) mainwin->log(line);
    };
    // A refused file: the log keeps the reason, the operator sees it at once.
    auto refuse = [this, &log](const QString& reason) {
        log(QStringLiteral("[组网] ") + reason);
        if (mainwin) mainwin->show_toast(qwt::tr(reason), 3000);
        return false;
    };
    switch (im.status) {
    case CsvImport::Status::Cancelled:
        log(QStringLiteral("[组网] 已取消导入"));
        return false;
    case CsvImport::Status::ReadError:
        _show_error(qwt::tr(QStringLiteral("导入失败")), import_error_text(im.error));
        return false;
    case CsvImport::Status::TooShort:
        return refuse(QStringLiteral("导入失败：文件为空或格式不正确"));
    default:
        break;
    }
    // Cells exist for probes 1 to MAX_PROBES only; other numbers would name
    // no cell or a wrong one.
    for (int k : im.skipped_numbers)
        log(QStringLiteral("[组网] 导入时跳过 %1号 探头列：探头编号应为 1 到 %2").arg(k).arg(MAX_PROBES));
    if (im.status == CsvImport::Status::NoProbeColumns) return refuse(QStringLiteral("导入失败：未找到探头列"));
    // Clearing the tab for a file of which nothing can be read would only lose data.
    if (im.records == 0) return refuse(QStringLiteral("导入失败：没有可读的数据行"));

    _clear_all();
    // Every configured cell exists, so that its address counts as taken.
    _ensure_configured_cells();
    int top = 0;
    for (const ImportedProbe& pr : im.probes) top = std::max(top, pr.number);
    if (top > cells.size() && _ensure_cells(top, true)) _apply_single_mode();
    // The file's probe numbers are cell positions: a cell keeps the device it
    // polls, and only a cell without an address gets one, never one in use.
    std::vector<int> current(std::size_t(MAX_PROBES), 0);
    for (const ProbeCell* c : cells) current[std::size_t(c->idx)] = c->addr;
    std::vector<int> numbers;
    for (const ImportedProbe& pr : im.probes) numbers.push_back(pr.number);
    const std::vector<int> given = plan_import_addresses(current, numbers);
    for (std::size_t i = 0; i < im.probes.size(); ++i) {
        if (given[i] <= 0) continue;
        ProbeCell* c = cells[im.probes[i].number - 1];
        log(QStringLiteral("[组网] 导入：探头 %1 未设地址，设为 %2 以存放文件中的数据").arg(c->idx + 1).arg(given[i]));
        c->sp_addr->setValue(given[i]);
    }
    for (std::size_t i = 0; i < im.probes.size(); ++i) cells[im.probes[i].number - 1]->record_all(ready[i]);

    count = im.stats.count;
    _sum = im.stats.sum;
    _min = im.stats.min;
    _max = im.stats.max;
    all_values = im.last_values;
    if (_max) lbl_max->setText(fmt_fixed(*_max, _decimals));
    if (_min) lbl_min->setText(fmt_fixed(*_min, _decimals));
    if (count > 0) lbl_avg->setText(fmt_fixed(_sum / count, _decimals));
    lbl_count->setText(QString::number(count));
    _refresh_uniformity();
    log(QStringLiteral("[组网] 已导入 %1 条记录（%2 个探头）").arg(im.records).arg(im.columns));
    return true;
}

}  // namespace qwt
