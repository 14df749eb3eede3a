// Arithmetic of the acquisition: batch pairing, running statistics of batch
// averages, and the sampling interval in its two units.
#pragma once
#include <QHash>
#include <QString>
#include <QVector>
#include <optional>

namespace qwt {

// Address -> value of one batch: as many pairs as the shorter list has, a
// repeated address keeping its last value, a missing or non-finite value left
// out (a NaN would poison every average and statistic after it).
QHash<int, double> pair_batch(const QVector<int>& addrs,
                              const QVector<std::optional<double>>& values);

// Statistics of batch averages: each recorded batch adds one number.
struct RunningStats {
    int count = 0;
    double sum = 0.0;
    std::optional<double> min;
    std::optional<double> max;

    void add(double avg);
    void clear() { *this = RunningStats(); }
    std::optional<double> mean() const;
};

double mean_of(const QVector<double>& v);  // 0 for an empty list

// Batches in a row without any value before the top display blanks.
constexpr int AVG_BLANK_AFTER = 5;

// Sampling interval. The spin box shows milliseconds ("ms") or seconds ("s").
constexpr int PEAK_MIN_INTERVAL_MS = 1000;
constexpr int MIN_INTERVAL_MS = 30;
struct IntervalSetup {
    double min, max, step;
    int decimals;
};
IntervalSetup interval_setup(const QString& unit);
// Milliseconds of a value shown in `unit`, at least MIN_INTERVAL_MS.
int interval_ms_of(double shown, const QString& unit);
// The value that shows `ms` in `unit` (clamped to the unit's top).
double interval_shown(int ms, const QString& unit);

// Python-style rounding of the exact binary value to `decimals` places.
double round_to(double v, int decimals);

}  // namespace qwt
