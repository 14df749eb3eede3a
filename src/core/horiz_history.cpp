/*
 * Keeps a bounded history of recorded batches: a deque of time stamps and, per cell index, a deque
 * of values whose entry j belongs to time j, with NaN for a missing value. append pads and extends
 * these lists and trims the oldest row once the limit is passed; value and profile read them back.
 */
#include "core/horiz_history.h"

#include "core/lang.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qwt {

namespace {
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
}

// The count never drops below HORIZ_MIN_COLS: 3 active cells give 15 columns, while 20 give 20.
int horiz_col_count(int active) { return std::max(active, HORIZ_MIN_COLS); }

// Half-unit margins put position k at x = k: 15 columns span 0.5 to 15.5.
Range horiz_x_range(int active) { return {0.5, horiz_col_count(active) + 0.5}; }

QString horiz_col_header(int idx) { return QString::number(idx + 1) + qwt::tr(QStringLiteral("号")); }

HorizHistory::HorizHistory(int max_rows) : max_rows_(std::max(1, max_rows)) {}

std::optional<double> HorizHistory::value(int idx, int j) const {
    const auto it = vals_.find(idx);
    if (it == vals_.end() || j < 0 || std::size_t(j) >= it->second.size()) return std::nullopt;
    const double v = it->second[std::size_t(j)];
    if (std::isnan(v)) return std::nullopt;
    return v;
}

bool HorizHistory::append(const QVector<ActiveCell>& active, const QHash<int, double>& by_addr, double ts) {
    times_.push_back(ts);
    const std::size_t before = times_.size() - 1;
    for (const ActiveCell& c : active) {
        std::deque<double>& list = vals_[c.idx];
        // A cell that joins after 3 batches first gets 3 NaNs, so its next value lands at index 3,
        // beside time 3.
        if (list.size() < before) list.resize(before, NONE);
        const auto it = by_addr.constFind(c.addr);
        list.push_back(it == by_addr.constEnd() ? NONE : *it);
    }
    if (int(times_.size()) <= max_rows_) return false;
    // Entry j of every list belongs to time j, so all lists lose their first.
    times_.pop_front();
    for (auto& kv : vals_)
        if (!kv.second.empty()) kv.second.pop_front();
    return true;
}

bool HorizHistory::sync_cols(const QVector<int>& ids) {
    if (ids == col_ids_) return false;
    col_ids_ = ids;
    return true;
}

QVector<double> HorizHistory::profile(const QVector<int>& ids) const {
    QVector<double> out;
    if (times_.empty()) return out;
    const int j = rows() - 1;
    out.reserve(ids.size());
    for (int idx : ids) out.append(value(idx, j).value_or(NONE));
    return out;
}

void HorizHistory::clear() {
    times_.clear();
    times_.shrink_to_fit();
    vals_.clear();
    col_ids_.clear();
}

}  // namespace qwt
