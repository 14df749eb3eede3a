#include "core/batch_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qwt {

QHash<int, double> pair_batch(const QVector<int>& addrs,
                              const QVector<std::optional<double>>& values) {
    QHash<int, double> out;
    const int n = std::min(addrs.size(), values.size());
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (values[i] && std::isfinite(*values[i]))
            out.insert(addrs[i], *values[i]);
        else
            out.remove(addrs[i]);  // the last value of a repeated address wins
    }
    return out;
}

void RunningStats::add(double avg) {
    ++count;
    sum += avg;
    if (!min || avg < *min) min = avg;
    if (!max || avg > *max) max = avg;
}

std::optional<double> RunningStats::mean() const {
    if (count <= 0) return std::nullopt;
    return sum / count;
}

double mean_of(const QVector<double>& v) {
    if (v.isEmpty()) return 0.0;
    double s = 0.0;
    for (double x : v) s += x;
    return s / v.size();
}

IntervalSetup interval_setup(const QString& unit) {
    if (unit == QLatin1String("s")) return {0.03, 9999.0, 0.1, 1};
    return {30.0, 10000.0, 10.0, 0};
}

int interval_ms_of(double shown, const QString& unit) {
    const long ms = unit == QLatin1String("s") ? std::lround(shown * 1000.0) : std::lround(shown);
    // One decimal rounds the seconds box's 0.03 floor to 0.0; a zero interval
    // would let an idle cycle (all probes left out) flood the window thread.
    return static_cast<int>(std::max(ms, long(MIN_INTERVAL_MS)));
}

double interval_shown(int ms, const QString& unit) {
    if (unit == QLatin1String("s")) return std::min(round_to(ms / 1000.0, 1), 9999.0);
    return std::min(ms, 10000);
}

double round_to(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    char buf[512];
    // printf rounds the exact binary value, ties to even, as round() in Python.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::strtod(buf, nullptr);
}

}  // namespace qwt
