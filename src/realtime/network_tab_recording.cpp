// Continuous recording of the real-time tab: every recorded batch and every
// alarm crossing goes to a background writer (continuous_recorder.*); this
// file holds the setting, its dialog and the hook of the batch path.
#include "realtime/network_tab.h"

#include "core/alarm.h"
#include "core/batch_stats.h"
#include "core/display_names.h"
#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "realtime/probe_cell.h"
#include "records/continuous_recorder.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qwt {

namespace {
// Both keys live in the profile's main settings scope.
const char* const KEY_ON = "continuous_recording";
const char* const KEY_FOLDER = "continuous_folder";
}  // namespace

// Read from settings once, then served from the cache, which set_continuous_recording keeps
// current; the defaults are off with an empty folder.
std::pair<bool, QString> NetworkTab::continuous_recording() {
    if (!_cont_setting) {
        QSettings s = main_scope(ACTIVE());
        _cont_setting = std::make_pair(s.value(QLatin1String(KEY_ON), false).toBool(),
                                       s.value(QLatin1String(KEY_FOLDER), QString()).toString());
    }
    return *_cont_setting;
}

void NetworkTab::set_continuous_recording(bool on, const QString& folder) {
    QSettings s = main_scope(ACTIVE());
    s.setValue(QLatin1String(KEY_ON), on);
    s.setValue(QLatin1String(KEY_FOLDER), folder);
    _cont_setting = std::make_pair(on, folder);
    // With the old recorder gone, the next batch creates a new one for the new folder.
    if (_recorder && (!on || _recorder->folder() != folder)) _recorder.reset();  // writes what is queued
    if (mainwin)
        mainwin->log(on ? qwt::tr(QStringLiteral("[组网] 连续记录已开启：{folder}"))
                              .replace(QStringLiteral("{folder}"), folder)
                        : qwt::tr(QStringLiteral("[组网] 连续记录已关闭")));
}

// An empty error means writing has resumed; any other value is logged and shown as a toast.
void NetworkTab::_on_recorder_state(const QString& error) {
    if (!mainwin) return;
    if (error.isEmpty()) {
        mainwin->log(qwt::tr(QStringLiteral("[组网] 连续记录已恢复写入")));
        return;
    }
    mainwin->log(qwt::tr(QStringLiteral("[组网] 连续记录写入失败：{error}（每 10 秒重试，内存中的记录不受影响）"))
                     .replace(QStringLiteral("{error}"), error));
    mainwin->show_toast(qwt::tr(QStringLiteral("连续记录写入失败")));
}

void NetworkTab::_record_continuous(const QHash<int, double>& batch, double ts) {
    const auto [on, folder] = continuous_recording();
    const bool to_disk = on && !folder.isEmpty();
    const bool to_plant = _plant_wants_alarms();
    // Runs only when recording is on with a folder, or when the plant link takes alarms; the alarm
    // tracker is shared by both outputs.
    if (!to_disk && !to_plant) return;
    if (!_alarm_events) _alarm_events = std::make_shared<AlarmEventTracker>();
    // The recorder is created lazily, on the first batch that must go to disk.
    if (to_disk && !_recorder) {
        QPointer<NetworkTab> self(this);
        // The writer reports from its own thread; the tab hears it on its own.
        _recorder = std::make_shared<ContinuousRecorder>(folder, [self](const QString& error) {
            QMetaObject::invokeMethod(
                qApp, [self, error] { if (self) self->_on_recorder_state(error); }, Qt::QueuedConnection);
        });
    }
    const Profile& p = ACTIVE();
    RecorderFormat fmt;
    fmt.decimals = _decimals;
    fmt.unit_label = _cur_unit_label();
    fmt.limits = AlertLimits{sp_alert_low->value(), sp_alert_high->value(), p.normal_min, p.normal_max};
    // An empty algorithm list gives an empty key.
    fmt.unif_key = _unif_algos.value(0);
    std::vector<RecordedProbe> probes;
    std::vector<std::tuple<QString, double, int>> codes;
    probes.reserve(cells.size());
    const bool indep_on = cb_indep->isChecked();
    double sum = 0.0;
    int n = 0;
    for (const ProbeCell* c : cells) {
        // Cells with no address are skipped. A cell absent from the batch is recorded without a
        // value and stays out of the alarm codes and the average: for addresses 3 and 5 with batch
        // {3: 20.0}, two probes are recorded, n is 1 and sum is 20.
        if (!c || c->addr <= 0) continue;
        RecordedProbe r;
        r.number = c->idx + 1;
        const auto it = batch.constFind(c->addr);
        if (it != batch.constEnd()) {
            r.value = *it;
            sum += *it;
            ++n;
            // With independent alarms off, each probe is listed with ALERT_NONE, so only the
            // average can raise an alarm.
            codes.emplace_back(QStringLiteral("%1号").arg(r.number), *it,
                               indep_on ? alert_status(*it, fmt.limits) : ALERT_NONE);
        }
        probes.push_back(std::move(r));
    }
    if (to_disk) _recorder->append(ts, std::move(probes), fmt);
    std::optional<std::pair<double, int>> avg;
    // The average is judged only when averaging is checked and the tab is not in single mode:
    // values 20 and 22 give 21.
    if (n > 0 && cb_avg->isChecked() && !_single_mode) {
        const double m = sum / n;
        avg = std::make_pair(m, alert_status(m, fmt.limits));
    }
    // Each event the tracker reports goes to the disk, the plant link, or both, as enabled above.
    for (const AlarmEvent& e : _alarm_events->update(ts, codes, avg, fmt.limits)) {
        if (to_disk) _recorder->append_alarm(e);
        if (to_plant) _plant_alarm(e);
    }
}

void NetworkTab::_edit_continuous_recording() {
    const auto [on, folder] = continuous_recording();
    QDialog dlg(this);
    dlg.setWindowTitle(qwt::tr(QStringLiteral("连续记录")));
    auto* vl = new QVBoxLayout(&dlg);
    auto* chk = new QCheckBox(qwt::tr(QStringLiteral("启用连续记录")), &dlg);
    chk->setChecked(on);
    vl->addWidget(chk);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(qwt::tr(QStringLiteral("文件夹：")), &dlg));
    auto* edit = new QLineEdit(folder, &dlg);
    edit->setMinimumWidth(320);
    row->addWidget(edit, 1);
    auto* browse = new QPushButton(qwt::tr(QStringLiteral("浏览…")), &dlg);
    row->addWidget(browse);
    vl->addLayout(row);
    vl->addWidget(new QLabel(qwt::tr(QStringLiteral("每天及探头变化时新建文件，格式与导出相同；告警事件写入 alarms.csv")), &dlg));
    // Capturing by reference is sound because exec below blocks until the dialog closes.
    connect(browse, &QPushButton::clicked, &dlg, [&] {
        const QString d = QFileDialog::getExistingDirectory(&dlg, qwt::tr(QStringLiteral("选择文件夹")), edit->text());
        if (!d.isEmpty()) edit->setText(d);
    });
    auto* bb = new QDialogButtonBox(&dlg);
    bb->addButton(qwt::tr(QStringLiteral("确定")), QDialogButtonBox::AcceptRole);
    bb->addButton(qwt::tr(QStringLiteral("取消")), QDialogButtonBox::RejectRole);
    connect(bb, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    vl->addWidget(bb);
    if (dlg.exec() != QDialog::Accepted) return;
    const QString dir = edit->text().trimmed();
    // Enabling with an empty folder is refused with a toast and nothing is saved; disabling with
    // an empty folder is accepted.
    if (chk->isChecked() && dir.isEmpty()) {
        if (mainwin) mainwin->show_toast(qwt::tr(QStringLiteral("请选择文件夹")));
        return;
    }
    set_continuous_recording(chk->isChecked(), dir);
}

}  // namespace qwt
