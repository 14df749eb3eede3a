// A probe's record log: the same records as a plain double-ended queue
// across chunk borders and the cap, and snapshots that stay as they were
// while the log goes on, also read on another thread by an export.
#include "records/csv_export.h"
#include "records/record_log.h"

#include <QtTest>
#include <deque>
#include <thread>

using namespace qwt;

namespace {

constexpr int CHUNK = int(RecordView::CHUNK);
const double T0 = 1700000000.0;

ProbeRecord rec(int i) { return ProbeRecord{T0 + i * 0.1, 50.0 + i % 977 / 10.0, i % 3}; }

bool same(const ProbeRecord& a, const ProbeRecord& b) {
    return a.ts == b.ts && a.value == b.value && a.alert == b.alert;
}

QString check_equal(const RecordView& v, const std::deque<ProbeRecord>& model) {
    if (v.size() != model.size()) return QStringLiteral("size %1, want %2").arg(v.size()).arg(model.size());
    if (v.empty() != model.empty()) return QStringLiteral("empty");
    for (std::size_t i = 0; i < model.size(); ++i)
        if (!same(v[i], model[i])) return QStringLiteral("record %1 by index").arg(i);
    std::size_t i = 0;
    for (const ProbeRecord& r : v)
        if (!same(r, model[i++])) return QStringLiteral("record %1 by iterator").arg(i - 1);
    std::size_t spans = 0;
    v.for_each_span([&](const ProbeRecord* r, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (!same(r[k], model[spans + k])) spans = std::size_t(-1) / 2;
        spans += n;
    });
    if (spans != model.size()) return QStringLiteral("spans");
    if (!model.empty() && (!same(v.front(), model.front()) || !same(v.back(), model.back())))
        return QStringLiteral("front or back");
    return {};
}

QByteArray export_of(std::vector<ExportSeries> series) {
    CsvExportParams p;
    p.decimals = 3;
    p.unit_label = QStringLiteral("透光率(%)");
    p.limits = AlertLimits{20.0, 90.0, 0.0, 100.0};
    p.unif_key = QStringLiteral("cv");
    CsvExporter ex(std::move(series), p);
    std::string all, part;
    ex.write_header(all);
    for (bool more = true; more; part.clear()) {
        more = ex.write_lines(part, 1 << 16);
        all += part;
    }
    return QByteArray::fromStdString(all);
}

}  // namespace

class TestRecordLog : public QObject {
    Q_OBJECT
private slots:
    // Appending n records, the oldest dropped beyond the cap as a cell does.
    void same_as_a_queue_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("cap");
        QTest::newRow("none") << 0 << 100;
        QTest::newRow("one") << 1 << 100;
        QTest::newRow("a chunk less one") << CHUNK - 1 << 1000000;
        QTest::newRow("a chunk") << CHUNK << 1000000;
        QTest::newRow("a chunk and one") << CHUNK + 1 << 1000000;
        QTest::newRow("capped inside a chunk") << 3 * CHUNK + 5 << 7;
        QTest::newRow("capped across chunks") << 5 * CHUNK + 11 << CHUNK + 3;
        QTest::newRow("cap of one") << 2 * CHUNK + 1 << 1;
    }
    void same_as_a_queue() {
        QFETCH(int, n);
        QFETCH(int, cap);
        RecordLog log;
        std::deque<ProbeRecord> model;
        for (int i = 0; i < n; ++i) {
            log.push_back(rec(i));
            model.push_back(rec(i));
            if (int(model.size()) > cap) {
                log.pop_front();
                model.pop_front();
            }
        }
        QCOMPARE(check_equal(log, model), QString());
        RecordLog moved(std::move(log));
        QVERIFY(log.empty());
        QCOMPARE(check_equal(moved, model), QString());
        moved.clear();
        QVERIFY(moved.empty());
        moved.push_back(rec(1));
        QCOMPARE(check_equal(moved, {rec(1)}), QString());
    }

    // A snapshot keeps the records of its moment whatever the log does next.
    void snapshot_stays() {
        RecordLog log;
        std::deque<ProbeRecord> model;
        for (int i = 0; i < 3 * CHUNK + 7; ++i) {
            log.push_back(rec(i));
            model.push_back(rec(i));
        }
        const RecordView snap = log.snapshot();
        for (int i = 0; i < 2 * CHUNK + 9; ++i) {
            log.push_back(rec(100000 + i));
            log.pop_front();
        }
        QCOMPARE(check_equal(snap, model), QString());
        log.clear();
        for (int i = 0; i < CHUNK + 1; ++i) log.push_back(rec(200000 + i));
        QCOMPARE(check_equal(snap, model), QString());
    }

    // The export reads the cells' records on its worker while acquisition
    // appends and drops on the window thread: the file holds the records of
    // the moment the export began.
    void export_while_recording() {
        RecordLog a, b;
        std::vector<ExportSeries> copied(2);
        copied[0].number = 1;
        copied[1].number = 3;
        for (int i = 0; i < 4 * CHUNK + 3; ++i) {
            a.push_back(rec(i));
            copied[0].points.emplace_back(rec(i).ts, rec(i).value);
            if (i % 2) continue;
            b.push_back(rec(i));
            copied[1].points.emplace_back(rec(i).ts, rec(i).value);
        }
        const QByteArray expected = export_of(std::move(copied));
        std::vector<ExportSeries> shared(2);
        shared[0].number = 1;
        shared[0].records = a.snapshot();
        shared[1].number = 3;
        shared[1].records = b.snapshot();
        QByteArray got;
        std::thread writer([&] { got = export_of(std::move(shared)); });
        for (int i = 0; i < 6 * CHUNK; ++i) {
            a.push_back(rec(900000 + i));
            a.pop_front();
            b.push_back(rec(900000 + i));
            if (i == 3 * CHUNK) b.clear();
        }
        writer.join();
        QCOMPARE(got, expected);
    }

    // Records out of time order or with a repeated time stamp (clock set
    // back, imported files) are exported as the same readings given as pairs.
    void export_of_unordered_records_data() {
        QTest::addColumn<QVector<double>>("times");
        QTest::newRow("ascending") << QVector<double>{0, 1, 2, 3};
        QTest::newRow("repeated") << QVector<double>{0, 1, 1, 2};
        QTest::newRow("set back") << QVector<double>{0, 5, 6, 2, 3};
        QTest::newRow("one") << QVector<double>{7};
    }
    void export_of_unordered_records() {
        QFETCH(QVector<double>, times);
        RecordLog log;
        std::vector<ExportSeries> pairs(1), records(1);
        pairs[0].number = records[0].number = 2;
        for (int i = 0; i < times.size(); ++i) {
            log.push_back(ProbeRecord{T0 + times[i], 10.0 + i, 0});
            pairs[0].points.emplace_back(T0 + times[i], 10.0 + i);
        }
        records[0].records = log.snapshot();
        QCOMPARE(export_of(std::move(records)), export_of(std::move(pairs)));
        QCOMPARE(log.size(), std::size_t(times.size()));  // the cell's own are untouched
    }
};

QTEST_GUILESS_MAIN(TestRecordLog)
#include "test_record_log.moc"
