// Continuous recording to disk: every recorded batch is appended to a CSV
// file in the export's format (so the import reads it back), a new file per
// local day and whenever the set of probes changes, named by its start time.
// Alarm events go to alarms.csv in the same folder.
//
// The window thread only queues; a writer thread formats, writes and hands
// the data to the disk at least once a second, so that a crash or power cut
// loses at most the last second. A write error closes the file; the writer
// tries again every 10 s with a new file and keeps what came meanwhile.
#pragma once
#include "core/alarm.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

class QFile;

namespace qwt {

// One probe of a batch: its number in the file (cell place from 1) and its
// value, none when it gave none this time.
struct RecordedProbe {
    int number = 0;
    std::optional<double> value;
};

struct RecorderFormat {
    int decimals = 3;
    QString unit_label;  // "{device}({unit})" in the language at the file's start
    AlertLimits limits;  // alarm codes judged as the batch is recorded
    QString unif_key;    // first chosen uniformity algorithm; empty for none
};

struct AlarmEvent {
    double ts = 0.0;
    QString probe;  // "3号", or "平均值" for the average
    double value = 0.0;
    double limit = 0.0;
    QString kind;   // "超上限", "超下限" or "恢复"
};

class ContinuousRecorder {
public:
    using Clock = std::chrono::steady_clock;
    // Called on the writer thread when writing fails (error text) and when
    // it works again (empty text).
    using StateFn = std::function<void(const QString& error)>;

    ContinuousRecorder(const QString& folder, StateFn on_state = StateFn());
    // Writes what is queued, syncs and closes.
    ~ContinuousRecorder();

    const QString& folder() const { return folder_; }

    // Window thread: queue one batch / one alarm event. Never blocks on I/O.
    void append(double ts, std::vector<RecordedProbe> probes, const RecorderFormat& fmt);
    void append_alarm(const AlarmEvent& ev);

    // Waits until everything queued so far has been written and synced (or
    // has failed). Tests and shutdown.
    void drain();

    std::uint64_t bytes_written() const;
    QString current_file() const;
    bool failing() const;

    static constexpr std::chrono::seconds RETRY_AFTER{10};
    static constexpr std::chrono::milliseconds SYNC_EVERY{1000};
    // Batches kept while the disk fails; the oldest go beyond this.
    static constexpr std::size_t MAX_BACKLOG = 200000;
    // Tests shorten the retry pause.
    void set_retry_after(std::chrono::milliseconds d);

private:
    struct Batch {
        double ts;
        std::vector<RecordedProbe> probes;
        RecorderFormat fmt;
    };
    void run();
    bool write_batches(std::deque<Batch>& pending);
    bool write_alarms(std::deque<AlarmEvent>& pending);
    bool open_for(const Batch& b);
    void close_file();
    bool sync_file(QFile* f);
    void format_line(const Batch& b, std::string& out);
    void fail(const QString& error);

    QString folder_;
    StateFn on_state_;

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable drained_cv_;
    std::deque<Batch> queue_;
    std::deque<AlarmEvent> alarm_queue_;
    bool stop_ = false;
    std::uint64_t queued_seq_ = 0, done_seq_ = 0;
    std::uint64_t bytes_ = 0;
    QString current_;
    bool failing_ = false;
    std::chrono::milliseconds retry_after_{RETRY_AFTER};

    // Writer thread only.
    std::unique_ptr<QFile> file_;
    std::vector<int> numbers_;  // probe set of the open file
    long long day_ = -1;        // local julian day of the open file
    int row_ = 0;
    std::string buf_;
    std::vector<double> vals_;
    Clock::time_point last_sync_{};
    bool dirty_ = false;
    Clock::time_point retry_at_{};
    long long cached_sec_ = -1;
    std::string date_, time_;

    std::thread thread_;
};

// Per-probe and average alarm states from batch to batch: the crossings of
// a limit and the returns to normal.
class AlarmEventTracker {
public:
    // `codes`: (probe label, value, code) of every probe with a value this
    // batch; `avg`: the average's (value, code) when judged.
    std::vector<AlarmEvent> update(double ts, const std::vector<std::tuple<QString, double, int>>& codes,
                                   std::optional<std::pair<double, int>> avg, const AlertLimits& lim);
    void reset() { state_.clear(); }

private:
    std::vector<std::pair<QString, int>> state_;
    int& state_of(const QString& probe);
};

}  // namespace qwt
