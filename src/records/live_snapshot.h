// The latest readings published for other programs: one JSON line, replaced
// atomically after every batch.
#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

namespace qwt {

struct SnapshotProbe {
    int addr = 0;
    std::optional<double> value;
    int alert = 0;
};

struct LiveSnapshot {
    double timestamp = 0.0;
    std::optional<double> max, min, avg, uniformity;
    int alarm_count = 0;
    QVector<SnapshotProbe> probes;
};

// A number as write_shortest gives it (99.5, 100.0, 1e-05, 1e+16); null for
// NaN and infinities.
QByteArray json_number(double v);

// Local time of a time stamp as YYYY-MM-DD HH:MM:SS.mmm, milliseconds cut.
QString fmt_datetime_ms(double ts);

// The file's bytes: one line, ", " between members, ": " after names.
QByteArray snapshot_json(const LiveSnapshot& s);

// Writes `bytes` to `path` + ".tmp" and renames it over `path` in one step.
// False on any failure, with the reason in `error` when given (the caller
// simply tries again with the next batch).
bool write_atomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// live_data.json in the program's directory.
QString LIVE_SNAPSHOT_PATH();

}  // namespace qwt
