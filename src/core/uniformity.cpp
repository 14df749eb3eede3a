/*
 * Computes uniformity figures for one set of readings, selected by key from a table that also
 * gives each key a display name and description. calc_uniformity runs every table entry through
 * uniformity_of and keeps only the keys that produce a value. chosen_uniformity reads just the
 * first chosen key from that map. A selection is stored as one comma-joined string and split back
 * with empty parts dropped.
 */
#include "core/uniformity.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qwt {

const QVector<UnifAlgo> UNIF_ALGOS = {
    {"range_pct", "极差率", "(最大值-最小值)/平均值×100%，越接近0越均匀"},
    {"min_max", "相对均匀性", "最小值/最大值×100%，越接近100%越均匀"},
    {"cv", "变异系数", "标准差/平均值×100%，越小越均匀"},
    {"range", "绝对极差", "最大值-最小值，单位%"},
};

std::optional<double> uniformity_of(const char* key, const double* data, int n) {
    if (n < 2) return std::nullopt;
    const auto [lo_it, hi_it] = std::minmax_element(data, data + n);
    const double lo = *lo_it, hi = *hi_it;
    const std::string_view k(key);
    if (k == "range") return hi - lo;
    // This needs only the extremes, not the mean: lo 90 and hi 100 give 90.
    if (k == "min_max") return hi != 0 ? std::optional<double>(lo / hi * 100.0) : std::nullopt;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += data[i];
    const double mean = sum / n;
    // Both remaining formulas divide by the mean.
    if (mean == 0) return std::nullopt;
    if (k == "range_pct") return (hi - lo) / mean * 100.0;
    if (k == "cv") {
        double ss = 0.0;
        for (int i = 0; i < n; ++i) ss += (data[i] - mean) * (data[i] - mean);
        // This is the population deviation over n. For values 9 and 11, the mean is 10 and ss is
        // 2, so the result is sqrt(1) / 10 × 100 = 10.
        return std::sqrt(ss / n) / mean * 100.0;
    }
    return std::nullopt;
}

QMap<QString, double> calc_uniformity(const QVector<double>& data) {
    QMap<QString, double> out;
    for (const UnifAlgo& a : UNIF_ALGOS)
        if (const auto v = uniformity_of(a.key, data.constData(), data.size()))
            out.insert(QString::fromLatin1(a.key), *v);
    return out;
}

std::optional<double> chosen_uniformity(const QVector<double>& data, const QStringList& algos) {
    if (algos.isEmpty()) return std::nullopt;
    // Every algorithm is computed, although only the first key is read.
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
    return stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString join_unif_algos(const QStringList& algos) { return algos.join(QLatin1Char(',')); }

}  // namespace qwt
