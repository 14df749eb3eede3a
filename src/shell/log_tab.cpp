/*
 * Builds the running-log tab: a row of export button, line counter, raw-frame switch and clear
 * button above a LogView that draws from the LogLines store `_lines`. Appends put lines into the
 * store, count them, tell the view and emit appended. Clear empties the store and the view and
 * resets the counter. Export writes the store's text through QSaveFile. The counter label keeps a
 * fixed size and is sized again only when its text length, font, style or language changes.
 */
#include "shell/log_tab.h"

#include "core/lang.h"
#include "core/shell_text.h"
#include "widgets/log_view.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace qwt {

LogTab::LogTab(QWidget* parent) : QWidget(parent) { _build_ui(); }

void LogTab::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 18, 6, 6);
    root->setSpacing(8);

    auto* row = new QHBoxLayout();
    btn_export = new QPushButton(qwt::tr(QStringLiteral("导出日志")), this);
    btn_export->setStyleSheet(QStringLiteral(
        "QPushButton{background:#19be6b;color:white;border-radius:3px;padding:5px 14px}"
        "QPushButton:hover{background:#2db96f}"));
    connect(btn_export, &QPushButton::clicked, this, &LogTab::export_log);
    row->addWidget(btn_export);
    row->addSpacing(12);

    lbl_count = new QLabel(this);
    lbl_count->setStyleSheet(QStringLiteral("font-weight:bold;color:#555;"));
    // Sizes the label at once for the starting text, so the first append needs no refit unless the
    // length grows.
    _show_count(true);
    row->addWidget(lbl_count);
    row->addSpacing(12);

    cb_debug_frames = new QCheckBox(qwt::tr(QStringLiteral("显示原始帧")), this);
    cb_debug_frames->setToolTip(
        qwt::tr(QStringLiteral("勾选后，所有 ModBus 请求/响应的十六进制将写入运行日志")));
    // Checked before the signal is wired, so building the tab emits nothing.
    cb_debug_frames->setChecked(true);
    connect(cb_debug_frames, &QCheckBox::toggled, this,
            [this](bool on) { Q_EMIT debug_frames_changed(on); });
    row->addWidget(cb_debug_frames);
    row->addStretch();

    btn_clear = new QPushButton(qwt::tr(QStringLiteral("清空日志")), this);
    btn_clear->setStyleSheet(QStringLiteral(
        "QPushButton{background:#ed4014;color:white;border-radius:3px;padding:5px 14px}"
        "QPushButton:hover{background:#ff5722}"));
    connect(btn_clear, &QPushButton::clicked, this, &LogTab::clear);
    row->addWidget(btn_clear);
    root->addLayout(row);

    // The view is given the store itself; each change to `_lines` in this class is followed by the
    // matching lines_appended or lines_cleared call.
    log_view = new LogView(_lines, this);
    log_view->setObjectName(QStringLiteral("logView"));
    log_view->setStyleSheet(QStringLiteral(
        "QAbstractScrollArea{background:#1e1e1e;color:#d4d4d4;"
        "font-family:Consolas,'Microsoft YaHei';font-size:14px;"
        "border:1px solid #dcdfe6;border-radius:4px;}"));
    root->addWidget(log_view, 1);
    _count = 0;
}

QString LogTab::_count_text(int n) {
    // The number goes in after translation, so a translated text must keep the {n} placeholder; n
    // = 42 gives "共 42 条".
    return qwt::tr(QStringLiteral("共 {n} 条")).replace(QStringLiteral("{n}"), QString::number(n));
}

QString LogTab::_dropped_text(qint64 n) { return LogLines::dropped_text(n, MAX_LINES); }

void LogTab::append(const QString& msg) { append_lines(QStringList{msg}); }

void LogTab::append_lines(const QStringList& msgs) {
    // An empty batch changes nothing: no stamp, no view update, no appended signal.
    if (msgs.isEmpty()) return;
    // Every line of one batch gets the same time stamp.
    _lines.append(msgs, _stamp_time());
    _count += msgs.size();
    _show_count();
    log_view->lines_appended();
    Q_EMIT appended(msgs.size());
}

QTime LogTab::_stamp_time() {
    // Local time goes through the time zone on every call, which may read
    // the zone file; a stamp shows whole seconds, so one per second will do.
    const qint64 s = QDateTime::currentMSecsSinceEpoch() / 1000;
    // `_stamp_second` starts at -1, so the first call always builds a stamp; at 5300 ms and then
    // 5900 ms both give s = 5, and the second call returns the cached time.
    if (s != _stamp_second) {
        _stamp_second = s;
        _stamp = QDateTime::fromSecsSinceEpoch(s).time();
    }
    return _stamp;
}

void LogTab::clear() {
    _lines.clear();
    log_view->lines_cleared();
    _count = 0;
    _show_count();
}

QString LogTab::write_log_file(const QString& path) const {
    QSaveFile f(path);
    // QSaveFile writes to a temporary file, so an open or write failure leaves an existing file at
    // `path` as it was.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return f.errorString();
    const QByteArray bytes = log_export_bytes(_lines.text());
    // A short write discards the temporary file and reports the error text from before the cancel.
    if (f.write(bytes) != bytes.size()) {
        const QString e = f.errorString();
        f.cancelWriting();
        return e;
    }
    // Only commit replaces the target file; if it fails, its error text is returned too.
    if (!f.commit()) return f.errorString();
    return QString();
}

void LogTab::export_log() {
    const QString text = _lines.text();
    // A log of only whitespace counts as empty and is not exported.
    if (text.trimmed().isEmpty()) {
        QMessageBox::information(this, qwt::tr(QStringLiteral("提示")),
                                 qwt::tr(QStringLiteral("日志为空，无需导出。")));
        return;
    }
    const QString proposed = QStringLiteral("运行日志_%1.log")
                                 .arg(QDateTime::currentDateTime().toString(
                                     QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = QFileDialog::getSaveFileName(
        this, qwt::tr(QStringLiteral("导出日志")), proposed,
        qwt::tr(QStringLiteral("日志文件 (*.log *.txt);;所有文件 (*)")));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    const QString err = write_log_file(path);
    if (err.isEmpty()) {
        QMessageBox::information(
            this, qwt::tr(QStringLiteral("成功")),
            qwt::tr(QStringLiteral("日志已导出到：\n{path}")).replace(QStringLiteral("{path}"), path));
    } else {
        QMessageBox::critical(
            this, qwt::tr(QStringLiteral("失败")),
            qwt::tr(QStringLiteral("导出失败：{e}")).replace(QStringLiteral("{e}"), err));
    }
}

void LogTab::retranslate() {
    btn_export->setText(qwt::tr(QStringLiteral("导出日志")));
    btn_clear->setText(qwt::tr(QStringLiteral("清空日志")));
    cb_debug_frames->setText(qwt::tr(QStringLiteral("显示原始帧")));
    cb_debug_frames->setToolTip(
        qwt::tr(QStringLiteral("勾选后，所有 ModBus 请求/响应的十六进制将写入运行日志")));
    // The new language can change the text width even when the count is unchanged.
    _show_count(true);
}

// A label asks the layouts up to the window for room on every new text,
// and the whole window is painted again; held at its size it asks only
// when the text needs more or less room (a new digit, another language).
void LogTab::_show_count(bool refit) {
    const QString text = _count_text(_count);
    // Digits are all as wide: the room changes only with the length.
    refit = refit || text.size() != lbl_count->text().size();
    lbl_count->setText(text);
    if (!refit) return;
    lbl_count->ensurePolished();
    const QSize want = lbl_count->sizeHint();
    // A fixed size holds the minimum and maximum equal; the call is skipped when both already
    // match.
    if (want != lbl_count->minimumSize() || want != lbl_count->maximumSize()) lbl_count->setFixedSize(want);
}

void LogTab::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // A new font or style changes the width of the same text, so the label is sized again.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) _show_count(true);
}

}  // namespace qwt
