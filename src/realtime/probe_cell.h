// One probe's cell in the grid: address box, number badge, and the value,
// curve and table views of the probe's readings.
#pragma once
#include "curves/curve_buffer.h"
#include "realtime/cell_value_label.h"
#include "core/cell_fit.h"
#include "curves/curve_view_box.h"
#include "records/csv_import.h"
#include "records/probe_record.h"
#include "records/record_log.h"
#include "widgets/follow_table_view.h"

#include <QSharedPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QStackedWidget;
class QCPGraph;

namespace qwt {

class NetworkTab;
class ProbeAddrSpin;
class RecordTableModel;

constexpr int MAX_TABLE_ROWS = 50000;
constexpr int MAX_CURVE_POINTS = 500000;

// Readings made ready off the window thread: the records, curve points and
// first time stamp that recording them one by one into an empty cell leaves.
// A cell takes them over with record_all.
struct CellReadings {
    RecordLog records;
    CurveBuffer points{MAX_CURVE_POINTS};
    std::optional<double> t0;
    std::optional<ProbeRecord> last;
    void add(const ProbeRecord& r);  // any thread

private:
    int mapped_ = 0;  // curve points whose pages are mapped already
};

// Builds CellReadings while an import reads its file.
class CellReadingsSink : public ImportSink {
public:
    std::vector<CellReadings> cells;  // one per imported probe
    void begin(int probes, std::size_t lines) override;
    void reading(int slot, const ProbeRecord& r) override { cells[std::size_t(slot)].add(r); }
};

class ProbeCell : public QWidget {
    Q_OBJECT
public:
    // parent_tab may be null (the cell then uses a private zoom group, a
    // 10 s window and the profile's Y range, and logs nothing).
    ProbeCell(int idx, NetworkTab* parent_tab, QWidget* parent = nullptr);

    int idx;
    NetworkTab* parent_tab;
    int addr = 0;
    // Curve points: key = seconds after t0, value = reading. Shared with the
    // plot's graph, so every point is stored once.
    QSharedPointer<CurveBuffer> buffer;
    std::optional<double> t0;
    RecordLog records;
    std::optional<double> last_value;
    // The last value is kept but no longer live (the line was disconnected):
    // shown grey until the next reading.
    bool stale = false;
    int last_alert = 0;
    int _fail_count = 0;
    std::optional<bool> _bg_alert;
    std::optional<std::pair<QString, int>> _value_style_key;
    int _value_font_size = 40;
    int _decimals = 3;

    QFrame* view_frame = nullptr;
    QStackedWidget* stack = nullptr;
    CellValueLabel* lbl_value = nullptr;
    CurveViewBox* plot = nullptr;
    QCPGraph* curve = nullptr;
    FollowTableView* table = nullptr;  // null until the table is first shown (table_view())
    QWidget* table_page = nullptr;
    RecordTableModel* table_model = nullptr;
    QLabel* lbl_badge = nullptr;
    ProbeAddrSpin* sp_addr = nullptr;
    QLabel* lbl_addr = nullptr;

    bool has_times() const { return !buffer->isEmpty(); }
    int times_count() const { return buffer->size(); }
    double last_time() const { return buffer->last_key(); }

    void set_value(std::optional<double> value, double ts, int alert_type = 0, bool record = true);
    void clear_data();
    // Records prepared readings as set_value(value, ts, alert, true) would,
    // one after the other, and redraws the views once. On an emptied cell the
    // prepared data are taken over without copying (and `r` left empty).
    void record_all(CellReadings& r);
    void mark_stale();
    void set_decimals(int n);
    void retranslate();
    void _apply_bg_style(bool alert);
    void _recalc_font();
    void _apply_time_window();
    void _update_time_window();
    void _reset_time_window();

    void _on_addr_changed(int v);
    void _reposition_addr();
    void _fit_table_to_overlay();
    QString _value_text(double v) const;
    void _refresh_value_text();
    void _apply_value_style(const QString& color);
    int _calc_value_font_size() const;
    ValuePlace _value_place() const;
    // Tick labels go when the plot is too small to show them legibly.
    void _update_tick_labels();
    FollowTableView* table_view();
    void _append_table_row(bool dropped_oldest);
    // A table in the grid's sight that missed rows while out of it takes
    // them and scrolls to the newest (the tab calls it when the grid
    // scrolls).
    void follow_if_pending();
    bool table_on_screen() const;
    void _rebuild_table();
    void _on_view_changed(int idx);
    // The colour of the value: the label's, or the one it takes when its
    // page is next shown.
    const QString& value_color() const { return value_color_; }

    bool eventFilter(QObject* obj, QEvent* ev) override;

protected:
    void resizeEvent(QResizeEvent* ev) override;
    void showEvent(QShowEvent* ev) override;

private:
    // The overlays (badge, address box and its label) in the view frame's
    // coordinates, whichever widget holds them.
    QRect frame_rect(const QWidget* overlay) const;
    void move_overlay(QWidget* overlay, QPoint in_frame);
    // In the curve view the overlays are children of the plot: Qt then
    // repaints a plot alone, not the cell around it. Elsewhere they are the
    // view frame's, over whichever page shows. What an overlay leaves
    // unhandled passes the plot by, as it did on the frame: a wheel turn
    // over the badge scrolls the grid, a hover there takes no focus, a
    // press there starts no drag.
    void seat_overlays(QWidget* holder);
    bool overlays_wait_ = false;  // the address box held the focus when they were to move
    bool passes_plot(QEvent* ev);
    bool overlay_press_ = false;
    void show_value_text();
    void refit_font();
    void follow_table();
    bool follow_pending_ = false;  // rows appended while the table was out of sight
    ZoomGroup own_group_;
    bool value_text_stale_ = false;
    QString value_color_ = QStringLiteral("#bbb");
};

}  // namespace qwt
