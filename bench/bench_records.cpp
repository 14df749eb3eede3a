// CSV export and import of the largest recording a session holds, 100
// probes x 50000 records, against Python's csv module doing the same rows in
// the same run. Prints one line per direction ending in "ratio N" (Python's
// time over ours), the export's peak memory over the records' own size, and
// the window thread's parts: taking the readings before an export and
// filling the cells after an import. Both sides start from numbers in memory
// (export) and end with per-probe readings in memory (import). Reading, both
// sides parse every field into numbers and build, per probe, the records
// (time stamp, value, alarm code) and the curve points (seconds after the
// probe's first reading, value), as recording them one by one would: ours in
// the cells' own storage, ready to be taken over, Python's in lists.
//
//   bench_records [probes] [records] [rounds]      (default 100 50000 2)
#include "core/profile.h"
#include "realtime/probe_cell.h"
#include "records/csv_export.h"
#include "records/csv_import.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace qwt;

namespace {

const double T0 = 1765800000.0;

// The same numbers in both languages: integer arithmetic over one division.
double value_of(long long i, long long j) { return 50 + double((i * 7919 + j * 104729) % 50000) / 1000.0; }

long long status_kb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::string(key).size()));
    return -1;
}

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

const char* const PY = R"PY(
import csv, math, sys, time
from datetime import datetime
mode, path, P, N, T0 = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
lo, hi, nmin, nmax = 0.0, 100.0, 0.0, 100.0
def code(v):
    if v <= nmin or v >= nmax: return 0
    if hi > 0 and v > hi: return 2
    if lo > 0 and v < lo: return 1
    return 0
if mode == "write":
    rows = [[50 + ((i * 7919 + j * 104729) % 50000) / 1000.0 for j in range(P)] for i in range(N)]
    t, c = time.perf_counter(), time.process_time()
    with open(path, "w", newline="", encoding="utf-8-sig") as f:
        w = csv.writer(f)
        w.writerow(["序号", "日期", "时间", "最大值", "最小值", "平均值", "均匀性", "告警数"] +
                   [x for k in range(P) for x in (f"{k + 1}号", "")])
        w.writerow([""] * 8 + [x for k in range(P) for x in ("透光率(%)", "告警")])
        for i, vals in enumerate(rows):
            dt = datetime.fromtimestamp(T0 + i * 0.1)
            n = len(vals)
            mean = sum(vals) / n
            cv = math.sqrt(sum((x - mean) ** 2 for x in vals) / n) / mean * 100
            codes = [code(v) for v in vals]
            row = [i + 1, "'" + dt.strftime("%Y-%m-%d"), "'" + dt.strftime("%H:%M:%S.%f")[:-3],
                   f"{max(vals):.3f}", f"{min(vals):.3f}", f"{mean:.3f}", f"{cv:.3f}",
                   sum(1 for c in codes if c)]
            for v, c in zip(vals, codes):
                row.append(f"{v:.3f}")
                row.append(str(c) if c else "")
            w.writerow(row)
    print(time.perf_counter() - t, time.process_time() - c)
else:
    t, c = time.perf_counter(), time.process_time()
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    probes = []
    i = 8
    while i + 1 < len(header):
        h = header[i]
        if h.endswith("号") and h[:-1].isdigit():
            probes.append((int(h[:-1]), i))
            i += 2
        else:
            break
    data = {k: [] for k, _ in probes}
    curve = {k: ([], []) for k, _ in probes}
    first = {}
    count, total = 0, 0.0
    for row in rows[2:]:
        if len(row) < 8: continue
        try:
            ts = datetime.strptime(row[1].lstrip("'") + " " + row[2].lstrip("'"),
                                   "%Y-%m-%d %H:%M:%S.%f").timestamp()
        except ValueError:
            continue
        vals = []
        for k, col in probes:
            if col >= len(row) or not row[col]: continue
            try:
                v = float(row[col])
            except ValueError:
                continue
            a = row[col + 1] if col + 1 < len(row) else ""
            data[k].append((ts, v, 1 if a == "1" else 2 if a == "2" else 0))
            xs, ys = curve[k]
            if not xs: first[k] = ts
            xs.append(ts - first[k])
            ys.append(v)
            vals.append(v)
        if vals:
            count += 1
            total += sum(vals) / len(vals)
    print(time.perf_counter() - t, time.process_time() - c)
)PY";

struct Times {
    double wall = 1e300, cpu = 1e300;
    void keep_best(double w, double c) {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

// Python's wall and processor seconds for one direction.
bool run_python(const QString& script, const QString& mode, const QString& path, int probes, int records,
                Times& t) {
    QProcess py;
    py.start(QStringLiteral("python3"), {script, mode, path, QString::number(probes), QString::number(records),
                                         QString::number(T0, 'f', 3)});
    if (!py.waitForFinished(-1) || py.exitCode() != 0) {
        std::fprintf(stderr, "python3 failed: %s\n", py.readAllStandardError().constData());
        return false;
    }
    const QList<QByteArray> w = py.readAllStandardOutput().trimmed().split(' ');
    if (w.size() != 2) return false;
    t.keep_best(w[0].toDouble(), w[1].toDouble());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int P = argc > 1 ? std::atoi(argv[1]) : 100;
    const int N = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.csv"));
    const QString theirs = dir.filePath(QStringLiteral("python.csv"));
    const QString script = dir.filePath(QStringLiteral("bench.py"));
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write(PY);
    }

    // The cells' records as a session leaves them.
    std::vector<RecordLog> recs(static_cast<std::size_t>(P));
    for (int j = 0; j < P; ++j)
        for (int i = 0; i < N; ++i) recs[std::size_t(j)].push_back({T0 + i * 0.1, value_of(i, j), 0});
    const double records_mb = double(P) * N * sizeof(ProbeRecord) / 1048576.0;

    CsvExportParams params;
    params.decimals = 3;
    params.unit_label = QStringLiteral("透光率(%)");
    params.limits = AlertLimits{0.0, 100.0, 0.0, 100.0};
    params.unif_key = QStringLiteral("cv");

    // The machine may be shared: each side runs `rounds` times, interleaved,
    // and keeps its best.
    Times ex_ours, im_ours, ex_py, im_py, take, fill;
    long long peak_kb = 0;
    for (int round = 0; round < rounds; ++round) {
        // ---- export: the readings taken on the window thread, the file written by the worker ----
        if (std::FILE* cr = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", cr);  // restart the peak resident size from now
            std::fclose(cr);
        }
        const long long rss_before = status_kb("VmRSS:");
        QElapsedTimer t;
        t.start();
        double cpu0 = thread_cpu_s();
        std::vector<ExportSeries> series;
        for (int j = 0; j < P; ++j) {
            ExportSeries s;
            s.number = j + 1;
            s.records = recs[std::size_t(j)].snapshot();
            series.push_back(std::move(s));
        }
        take.keep_best(t.nsecsElapsed() / 1e9, thread_cpu_s() - cpu0);
        CsvExportOutcome out;
        t.restart();
        cpu0 = thread_cpu_s();
        {
            CsvExporter ex(std::move(series), params);
            out = write_csv_export(ours, ex);
        }
        ex_ours.keep_best(t.nsecsElapsed() / 1e9, thread_cpu_s() - cpu0);
        peak_kb = std::max(peak_kb, status_kb("VmHWM:") - rss_before);
        if (!out.ok) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(out.error));
            return 1;
        }
        if (!run_python(script, QStringLiteral("write"), theirs, P, N, ex_py)) return 1;

        // ---- import: the file read into the cells' records and curves on the worker, then taken over ----
        t.restart();
        cpu0 = thread_cpu_s();
        CellReadingsSink ready;
        const CsvImport im = read_csv_import(ours, {}, nullptr, &ready);
        im_ours.keep_best(t.nsecsElapsed() / 1e9, thread_cpu_s() - cpu0);
        if (im.status != CsvImport::Status::Ok || im.records != N) {
            std::fprintf(stderr, "import failed\n");
            return 1;
        }
        std::vector<std::unique_ptr<ProbeCell>> cells;
        for (int j = 0; j < P; ++j) cells.push_back(std::make_unique<ProbeCell>(j, nullptr));
        t.restart();
        cpu0 = thread_cpu_s();
        for (std::size_t i = 0; i < im.probes.size(); ++i)
            cells[std::size_t(im.probes[i].number - 1)]->record_all(ready.cells[i]);
        fill.keep_best(t.nsecsElapsed() / 1e9, thread_cpu_s() - cpu0);
        if (!run_python(script, QStringLiteral("read"), ours, P, N, im_py)) return 1;
    }
    const qint64 ours_size = QFile(ours).size(), theirs_size = QFile(theirs).size();

    std::printf("export %d probes x %d records: %.2f s, python csv %.1f s, ratio %.1f\n", P, N, ex_ours.wall,
                ex_py.wall, ex_py.wall / ex_ours.wall);
    std::printf("import %d probes x %d records: %.2f s, python csv %.1f s, ratio %.1f\n", P, N, im_ours.wall,
                im_py.wall, im_py.wall / im_ours.wall);
    std::printf("processor time: export %.2f s, python %.1f s, ratio %.1f; import %.2f s, python %.1f s, ratio %.1f\n",
                ex_ours.cpu, ex_py.cpu, ex_py.cpu / ex_ours.cpu, im_ours.cpu, im_py.cpu, im_py.cpu / im_ours.cpu);
    std::printf("export peak memory %.0f MB over the records' own %.0f MB: %.2f times\n", peak_kb / 1024.0,
                records_mb, peak_kb / 1024.0 / records_mb);
    std::printf("window thread: taking the readings %.3f s (processor %.3f s), filling the cells %.3f s (processor %.3f s)\n",
                take.wall, take.cpu, fill.wall, fill.cpu);
    std::printf("files: ours %.1f MB, python's %.1f MB; best of %d rounds\n", ours_size / 1048576.0,
                theirs_size / 1048576.0, rounds);
    return 0;
}
