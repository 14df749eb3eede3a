#include "core/settings_guard.h"

#include "core/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <cmath>
#include <optional>

namespace qwt {

const char* const SETTINGS_DAMAGED_TOAST = "设置文件已损坏，已备份并恢复默认值";

namespace {
QMutex g_notes_mutex;
QStringList g_notes;

std::optional<double> finite_number(const QVariant& v) {
    bool ok = false;
    // A text value such as "nan" or "inf" converts "successfully".
    const double d = v.type() == QVariant::String ? v.toString().trimmed().toDouble(&ok)
                                                  : v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}
}  // namespace

double stored_real(QSettings& s, const QString& key, double def, double lo, double hi) {
    if (!s.contains(key)) return def;
    const std::optional<double> d = finite_number(s.value(key));
    return d && *d >= lo && *d <= hi ? *d : def;
}

int stored_int(QSettings& s, const QString& key, int def, int lo, int hi) {
    if (!s.contains(key)) return def;
    const std::optional<double> d = finite_number(s.value(key));
    return d && *d == std::floor(*d) && *d >= lo && *d <= hi ? static_cast<int>(*d) : def;
}

QVector<SettingsScope> all_settings_scopes() {
    QVector<SettingsScope> out;
    for (const auto& [key, p] : PROFILES()) {
        out.append({QStringLiteral("QWT"), p.app_namespace});
        out.append({QStringLiteral("Qingwt"), p.app_namespace + QStringLiteral("_Network")});
    }
    return out;
}

QStringList set_aside_damaged_settings(const QVector<SettingsScope>& scopes, const QDateTime& now) {
    QStringList lines;
    for (const SettingsScope& sc : scopes) {
        QString file;
        {
            QSettings s(sc.first, sc.second);
            // Qt parses the sections of a file only when their keys are
            // asked for, and reports a format error only then: binary
            // garbage or UTF-16 text looks fine until a key is read.
            s.allKeys();
            if (s.status() != QSettings::FormatError) continue;
            file = s.fileName();
        }
        // The registry has no file to copy; Qt reports no format error there.
        if (!QFileInfo(file).isFile()) continue;
        const QString base = file + QStringLiteral(".damaged-") +
                             now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString copy = base;
        for (int n = 2; QFileInfo::exists(copy); ++n) copy = base + QStringLiteral("-%1").arg(n);
        if (QFile::copy(file, copy))
            lines.append(QStringLiteral("设置文件无法读取，已另存为 %1，无法读取的设置将使用默认值").arg(copy));
        else
            lines.append(QStringLiteral("设置文件无法读取，且备份失败：%1").arg(file));
    }
    return lines;
}

void keep_settings_notices(const QStringList& lines) {
    QMutexLocker l(&g_notes_mutex);
    g_notes.append(lines);
}

QStringList take_settings_notices() {
    QMutexLocker l(&g_notes_mutex);
    QStringList out;
    out.swap(g_notes);
    return out;
}

}  // namespace qwt
