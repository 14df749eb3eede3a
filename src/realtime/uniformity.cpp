/*
 * Holds the uniformity algorithm table and computes its metrics from one set of readings; the
 * chosen keys are kept as one comma-joined string.
 */
#include "realtime/uniformity.h"

#include <algorithm>
#include <cmath>

namespace qwt {

const QVector<UnifAlgo> UNIF_ALGOS = {
    {"range_pct", "极差率", "(最大值-最小值)/平均值×100%，越接近0越均匀"},
    {"min_max", "相对均匀性", "最小值/最大值×100%，越接近100%越均匀"},
    {"cv", "变异系数", "标准差/平均值×100%，越小越均匀"},
    {"range", "绝对极差", "最大值-最小值，单位%"},
};

QMap<QString, double> calc_uniformity(const QVector<double>& data) {
    QMap<QString, double> out;
    const int n = data.size();
    // Under two values no metric is given. range exists for any two, min_max needs a nonzero
    // maximum, and range_pct and cv need a nonzero mean; cv uses the population deviation (divided
    // by n). For 8, 10, 12: range 4, min_max 66.67, range_pct 40, cv about 16.33.
    if (n < 2) return out;
    const auto [lo_it, hi_it] = std::minmax_element(data.begin(), data.end());
    const double lo = *lo_it, hi = *hi_it;
    double sum = 0.0;
    for (double x : data) sum += x;
    const double mean = sum / n;
    out.insert(QStringLiteral("range"), hi - lo);
    if (hi != 0) out.insert(QStringLiteral("min_max"), lo / hi * 100.0);
    if (mean != 0) {
        out.insert(QStringLiteral("range_pct"), (hi - lo) / mean * 100.0);
        double ss = 0.0;
        for (double x : data) ss += (x - mean) * (x - mean);
        out.insert(QStringLiteral("cv"), std::sqrt(ss / n) / mean * 100.0);
    }
    return out;
}

// Only the first chosen key counts; an unknown key or a metric left out for a zero gives nullopt.
std::optional<double> chosen_uniformity(const QVector<double>& data, const QStringList& algos) {
    if (algos.isEmpty()) return std::nullopt;
    const QMap<QString, double> all = calc_uniformity(data);
    auto it = all.constFind(algos.first());
    if (it == all.constEnd()) return std::nullopt;
    return *it;
}

bool is_unif_key(const QString& key) {
    for (const UnifAlgo& a : UNIF_ALGOS)
        if (key == QLatin1String(a.key)) return true;
    return false;
}

QStringList parse_unif_algos(const QString& stored) {
    // Empty parts are skipped, so "cv,,range" gives two keys; keys are not checked against
    // UNIF_ALGOS here.
    return stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString join_unif_algos(const QStringList& algos) { return algos.join(QLatin1Char(',')); }

}  // namespace qwt
