#include "records/live_snapshot.h"

#include "core/profile.h"
#include "core/decimal_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qwt {

QByteArray json_number(double v) {
    // JSON has no NaN or infinity; readers reject the usual spellings.
    if (!std::isfinite(v)) return QByteArrayLiteral("null");
    char buf[SHORTEST_TEXT_MAX];
    return QByteArray(buf, int(write_shortest(buf, v) - buf));
}

QString fmt_datetime_ms(double ts) {
    // Microseconds rounded first (a fraction may carry into the next second),
    // then the milliseconds cut.
    double whole = std::floor(ts);
    qint64 us = static_cast<qint64>(std::llround((ts - whole) * 1e6));
    if (us >= 1000000) {
        whole += 1;
        us -= 1000000;
    }
    const qint64 ms = static_cast<qint64>(whole) * 1000 + us / 1000;
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

namespace {
void put_opt(QByteArray& out, const std::optional<double>& v) {
    if (v)
        out.append(json_number(*v));
    else
        out.append("null");
}
}  // namespace

QByteArray snapshot_json(const LiveSnapshot& s) {
    QByteArray out;
    out.reserve(96 + s.probes.size() * 48);
    out.append("{\"timestamp\": ").append(json_number(s.timestamp));
    out.append(", \"datetime\": \"").append(fmt_datetime_ms(s.timestamp).toUtf8()).append('"');
    out.append(", \"max\": ");
    put_opt(out, s.max);
    out.append(", \"min\": ");
    put_opt(out, s.min);
    out.append(", \"avg\": ");
    put_opt(out, s.avg);
    out.append(", \"uniformity\": ");
    put_opt(out, s.uniformity);
    out.append(", \"alarm_count\": ").append(QByteArray::number(s.alarm_count));
    out.append(", \"probes\": [");
    for (int i = 0; i < s.probes.size(); ++i) {
        const SnapshotProbe& p = s.probes[i];
        if (i) out.append(", ");
        out.append("{\"addr\": ").append(QByteArray::number(p.addr)).append(", \"value\": ");
        put_opt(out, p.value);
        out.append(", \"alert\": ").append(QByteArray::number(p.alert)).append('}');
    }
    out.append("]}");
    return out;
}

bool write_atomically(const QString& path, const QByteArray& bytes, QString* error) {
    const QString tmp = path + QStringLiteral(".tmp");
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    {
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(f.errorString());
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            const QString why = f.errorString();
            f.close();
            QFile::remove(tmp);
            return fail(why);
        }
    }
#ifdef Q_OS_WIN
    // MoveFileEx replaces the target in one step; readers that opened it with
    // delete sharing keep their old handle. Most readers open without it and
    // hold the file for a moment only: a target in use is tried again for up
    // to about half a second (this runs on the writer's own thread), then the
    // failure is reported and the next batch tries again.
    const QString src = QDir::toNativeSeparators(tmp);
    const QString dst = QDir::toNativeSeparators(path);
    DWORD err = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        if (MoveFileExW(reinterpret_cast<LPCWSTR>(src.utf16()), reinterpret_cast<LPCWSTR>(dst.utf16()),
                        MOVEFILE_REPLACE_EXISTING) != 0)
            return true;
        err = GetLastError();
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION) break;
        Sleep(attempt < 4 ? 5 : 50);
    }
    return fail(QStringLiteral("MoveFileEx error %1").arg(err));
#else
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    return fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

QString LIVE_SNAPSHOT_PATH() { return QDir(app_dir()).filePath(QStringLiteral("live_data.json")); }

}  // namespace qwt
