// The CSV export of recorded readings, free of widgets: one line per distinct
// time stamp over all exported probes, summary columns recomputed from the
// values with the alarm limits and the uniformity choice of the moment.
#pragma once
#include "core/alarm.h"
#include "records/job_control.h"
#include "records/record_log.h"

#include <QString>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qwt {

// One exported probe: its number in the file (the cell's place, from 1) and
// its readings as recorded: either (time stamp, value) pairs, or else the
// cell's records themselves, shared with the cell instead of copied.
struct ExportSeries {
    int number = 0;
    std::vector<std::pair<double, double>> points;
    RecordView records;
};

struct CsvExportParams {
    int decimals = 3;
    QString unit_label;   // "{device name}({unit})" in the language of the moment
    AlertLimits limits;   // judged at export time, not taken from the records
    QString unif_key;     // first chosen uniformity algorithm; empty for none
};

class CsvExporter {
public:
    // Each series is put in time order first; a repeated time stamp keeps its
    // last value. Records already in strictly ascending time order (as
    // acquisition leaves them) are read where they are.
    CsvExporter(std::vector<ExportSeries> series, CsvExportParams params);

    // Byte-order mark and both header lines.
    void write_header(std::string& out) const;
    // Appends data lines until `out` holds at least `min_bytes` or every line
    // is written. False once there is nothing left.
    bool write_lines(std::string& out, std::size_t min_bytes);

    int lines_written() const { return lines_; }
    double progress() const;  // 0 to 1

private:
    // Where a series is read: the next record and the end of its stretch.
    struct Cursor {
        const ProbeRecord* p = nullptr;
        const ProbeRecord* end = nullptr;
        std::size_t at = 0;  // records before p
    };
    bool has_next(std::size_t i) const { return cur_[i].p != cur_[i].end; }
    void advance(std::size_t i);
    void write_line(std::string& out, double ts);
    std::vector<int> numbers_;
    std::vector<RecordView> series_;
    std::vector<Cursor> cur_;
    CsvExportParams p_;
    int unif_ = -1;
    std::size_t total_ = 0, done_ = 0;
    int lines_ = 0;
    std::vector<double> vals_;
    // Date and time of the second last formatted.
    long long cached_sec_ = -1;
    std::string date_, time_;
};

struct CsvExportOutcome {
    bool ok = false;
    bool cancelled = false;
    QString error;
    int lines = 0;
};

// Writes the export to `path` beside it first and replaces the file in one
// step at the end, so that a failed or cancelled export leaves any earlier
// file of that name whole and no partial file.
CsvExportOutcome write_csv_export(const QString& path, CsvExporter& ex, JobControl* ctl = nullptr);

// Local date and time of a time stamp, the time with milliseconds cut.
void local_date_time(double ts, std::string& date, std::string& time);

}  // namespace qwt
