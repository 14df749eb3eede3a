// One probe's cell in the grid: address box, number badge, and the value,
// curve and table views of the probe's readings.
#pragma once
#include "realtime/curve_buffer.h"
#include "realtime/cell_fit.h"
#include "realtime/curve_view_box.h"

#include <QSharedPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <optional>
#include <utility>

class QFrame;
class QLabel;
class QStackedWidget;
class QTableWidget;
class QCPGraph;

namespace qwt {

class NetworkTab;
class ProbeAddrSpin;

constexpr int MAX_TABLE_ROWS = 50000;
constexpr int MAX_CURVE_POINTS = 500000;

struct ProbeRecord {
    double ts;     // seconds since the epoch
    double value;  // measured unit
    int alert;     // 0 normal, 1 low, 2 high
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
    std::deque<ProbeRecord> records;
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
    QLabel* lbl_value = nullptr;
    CurveViewBox* plot = nullptr;
    QCPGraph* curve = nullptr;
    QTableWidget* table = nullptr;
    QLabel* lbl_badge = nullptr;
    ProbeAddrSpin* sp_addr = nullptr;
    QLabel* lbl_addr = nullptr;

    bool has_times() const { return !buffer->isEmpty(); }
    int times_count() const { return buffer->size(); }
    double last_time() const { return buffer->last_key(); }

    void set_value(std::optional<double> value, double ts, int alert_type = 0, bool record = true);
    void clear_data();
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
    QString _value_text(double v) const;
    void _refresh_value_text();
    void _apply_value_style(const QString& color);
    int _calc_value_font_size() const;
    ValuePlace _value_place() const;
    // Tick labels go when the plot is too small to show them legibly.
    void _update_tick_labels();
    void _fill_table_row(int row, double ts, double value, int alert_type);
    void _append_table_row(double ts, double value, int alert_type);
    void _rebuild_table();
    void _on_view_changed(int idx);

    bool eventFilter(QObject* obj, QEvent* ev) override;

protected:
    void resizeEvent(QResizeEvent* ev) override;
    void showEvent(QShowEvent* ev) override;

private:
    void set_value_text(const QString& text);
    void refit_font();
    ZoomGroup own_group_;
    QString shown_text_;
};

}  // namespace qwt
