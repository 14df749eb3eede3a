// Uniformity of one set of simultaneous probe readings.
#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace qwt {

struct UnifAlgo {
    const char* key;
    const char* name;  // Chinese, translated where shown
    const char* desc;
};

// The offered algorithms, in the order the dialog lists them.
extern const QVector<UnifAlgo> UNIF_ALGOS;

// Every algorithm over `data`; an algorithm without a value is absent.
// Percent figures except "range" (measured unit). Standard deviation over n.
QMap<QString, double> calc_uniformity(const QVector<double>& data);

// One algorithm's value over n values; none when it has none (fewer than two
// values, a zero maximum or mean) or for an unknown key.
std::optional<double> uniformity_of(const char* key, const double* data, int n);

// The first chosen key's value; none without a choice, for an unknown key, or
// when the algorithm has no value for this data.
std::optional<double> chosen_uniformity(const QVector<double>& data, const QStringList& algos);

bool is_unif_key(const QString& key);

// Stored form: keys joined by ","; reading drops empty parts.
QStringList parse_unif_algos(const QString& stored);
QString join_unif_algos(const QStringList& algos);

}  // namespace qwt
