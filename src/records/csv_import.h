// The CSV import of recorded readings, free of widgets: reads a file written
// by the export (or edited in a spreadsheet) into per-probe readings and the
// statistics of line means, without touching the tab, so that a cancelled or
// failed import leaves everything as it was.
#pragma once
#include "core/batch_stats.h"
#include "records/job_control.h"
#include "records/probe_record.h"

#include <QString>
#include <QVector>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace qwt {

struct ImportedProbe {
    int number = 0;                    // probe k of the file: cell k - 1, address k
    std::vector<ProbeRecord> readings; // in file order, the newest `keep` only (without a sink)
};

struct CsvImport {
    enum class Status { Ok, Cancelled, ReadError, TooShort, NoProbeColumns };
    Status status = Status::Ok;
    QString error;                     // ReadError: the reason
    QVector<int> skipped_numbers;      // probe columns outside 1..max_probe
    std::vector<ImportedProbe> probes; // distinct probe numbers, in header order
    int columns = 0;                   // probe columns read
    int records = 0;                   // lines with a readable time stamp
    RunningStats stats;                // over the means of the lines with values
    QVector<double> last_values;       // values of the last line that had any
};

// Takes the readings as they are read, instead of ImportedProbe::readings
// (on the thread that parses).
class ImportSink {
public:
    virtual ~ImportSink() = default;
    // Once the probe columns are known: `probes` distinct probes (slots in
    // the order of CsvImport::probes), about `lines` data lines to come.
    virtual void begin(int probes, std::size_t lines) = 0;
    virtual void reading(int slot, const ProbeRecord& r) = 0;
};

struct CsvImportLimits {
    int max_probe = 100;               // highest probe number with a cell
    std::size_t keep = 500000;         // readings kept per probe, newest last
};

// Reads "YYYY-MM-DD" and "HH:MM:SS.f" (1 to 6 fraction digits), each without
// its leading apostrophes, as local time; seconds since the epoch.
class LocalStampReader {
public:
    std::optional<double> read(std::string_view date, std::string_view time);

private:
    long long key_ = -1;
    long long secs_ = 0;
};

CsvImport parse_csv_import(std::string_view text, const CsvImportLimits& lim = {},
                           JobControl* ctl = nullptr, ImportSink* sink = nullptr);
// Maps or reads the file, checks that it is UTF-8, then parses it.
CsvImport read_csv_import(const QString& path, const CsvImportLimits& lim = {},
                          JobControl* ctl = nullptr, ImportSink* sink = nullptr);

}  // namespace qwt
