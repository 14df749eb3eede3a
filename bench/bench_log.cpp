// The log tab under frame tracing: window-thread CPU to append one group
// read's lines (a request and 100 replies), hidden and shown following,
// with the log nearly empty and full; the time to open the tab with a full
// log; resident memory with the log full. Beside each figure the same for a
// plain-text editor appended to as the log tab used to be (a copy of that
// way lives below, for comparison only).
//
//   bench_log [--batches N]     batches measured per case (default 100)
//   bench_log --rss new|old     (internal) fills one log, prints KiB held
#include "core/shell_text.h"
#include "shell/log_tab.h"
#include "widgets/log_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace qwt;

namespace {

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long rss_kib() {
    std::ifstream f("/proc/self/statm");
    long size = 0, resident = 0;
    f >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What tracing writes for one group read of 100 probes.
QStringList traced_batch(int seq) {
    const QString ms = QStringLiteral("%1").arg(seq % 1000, 3, 10, QLatin1Char('0'));
    QStringList out;
    out << QStringLiteral("[14:03:07.%1]发→ FF 04 00 00 00 01 24 14").arg(ms);
    for (int a = 1; a <= 100; ++a)
        out << QStringLiteral("[14:03:07.%1]收← %2 04 02 03 %3 B8 FA")
                   .arg(ms, QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0')).toUpper(),
                        QStringLiteral("%1").arg((seq + a) % 256, 2, 16, QLatin1Char('0')).toUpper());
    return out;
}

// The way the log tab used to hold its lines: a read-only plain-text editor
// appended to, trimmed to the same cap with the same note line.
class OldLog : public QWidget {
public:
    QLabel* lbl = new QLabel(this);
    QPlainTextEdit* view = new QPlainTextEdit(this);
    qint64 dropped = 0;
    int count = 0;
    OldLog() {
        auto* l = new QVBoxLayout(this);
        l->addWidget(lbl);
        l->addWidget(view, 1);
        view->setReadOnly(true);
        view->document()->setUndoRedoEnabled(false);
        view->setStyleSheet(QStringLiteral(
            "QPlainTextEdit{background:#1e1e1e;color:#d4d4d4;"
            "font-family:Consolas,'Microsoft YaHei';font-size:14px;"
            "border:1px solid #dcdfe6;border-radius:4px;}"));
    }
    void append_lines(const QStringList& msgs) {
        const QTime now = QTime::currentTime();
        QString text;
        for (const QString& msg : msgs) {
            if (!text.isEmpty()) text += QLatin1Char('\n');
            text += log_line(now, msg);
        }
        view->appendPlainText(text);
        count += msgs.size();
        lbl->setText(LogTab::_count_text(count));
        trim();
    }
    void trim() {
        QTextDocument* doc = view->document();
        const int note = dropped > 0 ? 1 : 0;
        const int excess = doc->blockCount() - note - LogTab::MAX_LINES;
        if (excess <= 0) return;
        QTextCursor c(doc);
        c.beginEditBlock();
        c.movePosition(QTextCursor::Start);
        if (note) c.movePosition(QTextCursor::NextBlock);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
        c.removeSelectedText();
        dropped += excess;
        const QString t = log_line(QTime::currentTime(), LogTab::_dropped_text(dropped));
        c.movePosition(QTextCursor::Start);
        if (note) {
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            c.insertText(t);
        } else {
            c.insertText(t);
            c.insertBlock();
        }
        c.endEditBlock();
    }
    void clear() {
        view->clear();
        dropped = 0;
        count = 0;
    }
    int rows() const { return view->document()->blockCount(); }
};

// One way of holding the log, in a tab page beside another page.
struct Subject {
    const char* name;
    QWidget* page;
    std::function<void(const QStringList&)> append;
    std::function<void()> clear;
    std::function<int()> rows;
    QWidget* viewport;
};

struct Stats {
    double median = 0, p99 = 0;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// Paints that reach a viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Window-thread CPU per batch: the append and all it brings about (layout,
// the paint it asks for) before the next batch.
std::vector<double> per_batch(const Subject& s, int batches, int& seq) {
    std::vector<double> out;
    out.reserve(batches);
    for (int i = 0; i < batches; ++i) {
        const QStringList lines = traced_batch(seq++);
        const double t0 = thread_cpu_ms();
        s.append(lines);
        QApplication::processEvents();
        out.push_back(thread_cpu_ms() - t0);
    }
    return out;
}

void fill_to_cap(const Subject& s, int& seq) {
    while (s.rows() <= LogTab::MAX_LINES) s.append(traced_batch(seq++));
    QApplication::processEvents();
}

int rss_child(const char* which) {
    QTabWidget tabs;
    tabs.resize(1280, 800);
    auto* other = new QWidget;
    tabs.addTab(other, QStringLiteral("other"));
    LogTab* tab = nullptr;
    OldLog* old = nullptr;
    if (!std::strcmp(which, "old")) tabs.addTab(old = new OldLog, QStringLiteral("log"));
    else tabs.addTab(tab = new LogTab, QStringLiteral("log"));
    tabs.show();
    QApplication::processEvents();
    const long before = rss_kib();
    int seq = 0;
    // Just past the cap: the note is there and the log holds its most.
    for (int b = 0; b < LogTab::MAX_LINES / 101 + 2; ++b) {
        const QStringList lines = traced_batch(seq++);
        if (tab) tab->append_lines(lines);
        else old->append_lines(lines);
    }
    QApplication::processEvents();
    std::printf("%ld %ld\n", before, rss_kib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int batches = 100;
    const char* rss_of = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--batches") && i + 1 < argc) batches = std::max(20, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rss") && i + 1 < argc) rss_of = argv[++i];
    }
    QApplication app(argc, argv);
    if (rss_of) return rss_child(rss_of);

    std::printf("log tab, 101 traced lines per batch (a group read of 100 probes), window-thread CPU\n");
    std::printf("%-34s %14s %14s\n", "", "new (median/p99)", "old (median/p99)");

    QTabWidget tabs;
    tabs.resize(1280, 800);
    auto* other = new QWidget;
    tabs.addTab(other, QStringLiteral("other"));
    auto* tab = new LogTab;
    auto* old = new OldLog;
    tabs.addTab(tab, QStringLiteral("log"));
    tabs.addTab(old, QStringLiteral("old log"));
    tabs.show();
    QApplication::processEvents();

    PaintCounter new_paints, old_paints;
    tab->log_view->viewport()->installEventFilter(&new_paints);
    old->view->viewport()->installEventFilter(&old_paints);
    Subject subjects[2] = {
        {"new", tab, [tab](const QStringList& l) { tab->append_lines(l); }, [tab] { tab->clear(); },
         [tab] { return tab->lines().rows(); }, tab->log_view->viewport()},
        {"old", old, [old](const QStringList& l) { old->append_lines(l); }, [old] { old->clear(); },
         [old] { return old->rows(); }, old->view->viewport()},
    };

    Stats r[2][4];  // hidden empty, hidden full, shown empty, shown full
    double open_ms[2] = {0, 0};
    int paints_per_batch[2] = {0, 0};
    double widget_paints[2] = {0, 0};  // every widget of the window
    for (int k = 0; k < 2; ++k) {
        const Subject& s = subjects[k];
        int seq = 0;
        // Hidden, nearly empty.
        tabs.setCurrentWidget(other);
        s.clear();
        QApplication::processEvents();
        r[k][0] = stats(per_batch(s, batches, seq));
        // Shown and following, nearly empty.
        s.clear();
        tabs.setCurrentWidget(s.page);
        QApplication::processEvents();
        PaintCounter& pc = k == 0 ? new_paints : old_paints;
        const int p0 = pc.paints;
        PaintCounter all;
        qApp->installEventFilter(&all);
        r[k][2] = stats(per_batch(s, batches, seq));
        qApp->removeEventFilter(&all);
        paints_per_batch[k] = (pc.paints - p0) / batches;
        widget_paints[k] = double(all.paints) / batches;
        // An hour of tracing while hidden, then opened.
        tabs.setCurrentWidget(other);
        QApplication::processEvents();
        fill_to_cap(s, seq);
        const int before = pc.paints;
        QElapsedTimer open;
        open.start();
        tabs.setCurrentWidget(s.page);
        while (pc.paints == before) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        open_ms[k] = open.nsecsElapsed() / 1e6;
        // Shown and following at the cap.
        r[k][3] = stats(per_batch(s, batches, seq));
        // Hidden at the cap.
        tabs.setCurrentWidget(other);
        QApplication::processEvents();
        r[k][1] = stats(per_batch(s, batches, seq));
        std::printf("  (%s: hidden %.3f/%.3f, shown %.3f/%.3f ms; open %.1f ms)\n", s.name, r[k][0].median,
                    r[k][1].median, r[k][2].median, r[k][3].median, open_ms[k]);
    }
    const char* names[4] = {"append hidden, nearly empty", "append hidden, at the cap",
                            "append shown following, empty", "append shown following, at cap"};
    for (int i = 0; i < 4; ++i)
        std::printf("%-34s %6.3f/%6.3f ms %6.3f/%6.3f ms\n", names[i], r[0][i].median, r[0][i].p99, r[1][i].median,
                    r[1][i].p99);
    std::printf("%-34s %14.1f ms %14.1f ms\n", "open the tab with 100000 lines", open_ms[0], open_ms[1]);
    std::printf("%-34s %14d %14d\n", "viewport paints per shown batch", paints_per_batch[0], paints_per_batch[1]);
    std::printf("%-34s %14.1f %14.1f\n", "widgets painted per shown batch", widget_paints[0], widget_paints[1]);
    std::printf("%-34s %13.2fx %13.2fx\n", "at cap / nearly empty, hidden", r[0][1].median / r[0][0].median,
                r[1][1].median / r[1][0].median);
    std::printf("%-34s %13.2fx %13.2fx\n", "at cap / nearly empty, shown", r[0][3].median / r[0][2].median,
                r[1][3].median / r[1][2].median);
    std::printf("goals (new): hidden <= 0.3 ms, shown <= 1 ms, open <= 100 ms, cap/empty within 1.10x\n");

    // Memory: each way in a process of its own, so that one's freed memory
    // does not hide the other's.
    long held[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss"), QLatin1String(subjects[k].name)});
        if (!p.waitForFinished(600000)) continue;
        const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 2) held[k] = f[1].toLong() - f[0].toLong();
    }
    std::printf("%-34s %11ld KiB %11ld KiB\n", "resident memory, 100000 lines held", held[0], held[1]);
    return 0;
}
