// The running record: one time-stamped line per event, a line counter,
// clear and export, and the switch for raw-frame tracing.
#pragma once
#include "core/log_lines.h"

#include <QStringList>
#include <QTime>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qwt {

class LogView;

class LogTab : public QWidget {
    Q_OBJECT
public:
    // Lines the view keeps. Older lines are dropped, with one line at the top
    // saying how many, so that a whole shift with frame tracing at the
    // fastest interval keeps flat memory.
    static constexpr int MAX_LINES = 100000;

    explicit LogTab(QWidget* parent = nullptr);

    QPushButton* btn_export = nullptr;
    QPushButton* btn_clear = nullptr;
    QLabel* lbl_count = nullptr;
    QCheckBox* cb_debug_frames = nullptr;
    LogView* log_view = nullptr;

    void append(const QString& msg);
    // Several lines in one step. The lines are only stored: the view shapes
    // the few it draws, and none while the tab is hidden.
    void append_lines(const QStringList& msgs);
    void clear();
    void export_log();
    void retranslate();
    static QString _count_text(int n);
    int count() const { return _count; }
    // Lines dropped from the top of the view since it was built or cleared.
    qint64 dropped() const { return _lines.dropped(); }
    static QString _dropped_text(qint64 n);
    // The kept lines, the note on top first while lines have been dropped.
    const LogLines& lines() const { return _lines; }
    // The whole text, as shown and exported.
    QString text() const { return _lines.text(); }

    // Writes the view's text to `path`; the error text on failure, empty on
    // success.
    QString write_log_file(const QString& path) const;

Q_SIGNALS:
    void debug_frames_changed(bool enabled);
    // After each append, with the number of messages it brought.
    void appended(int messages);

protected:
    void changeEvent(QEvent* e) override;

private:
    void _build_ui();
    // Shows the count; `refit` sizes the label afresh.
    void _show_count(bool refit = false);
    // The time to stamp lines with; whole seconds are what a line shows.
    QTime _stamp_time();
    LogLines _lines{MAX_LINES};
    int _count = 0;
    qint64 _stamp_second = -1;
    QTime _stamp;
};

}  // namespace qwt
