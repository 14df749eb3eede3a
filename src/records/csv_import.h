// The CSV import of recorded readings, free of widgets: reads a file written
// by the export (or edited in a spreadsheet) into per-probe readings and the
// statistics of line means, without touching the tab, so that a cancelled or
// failed import leaves everything as it was.
#pragma once
#include "core/batch_stats.h"
#include "records/csv_reader.h"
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
    int number = 0;                    // probe k of the file: the cell at position k (index k - 1)
    std::vector<ProbeRecord> readings; // in file order, the newest `keep` only (without a sink)
};

// Why a file could not be read at all.
struct CsvImportError {
    enum class Kind { None, Open, NotUtf8, Utf16, OpenQuote, LineTooLong, OutOfMemory };
    Kind kind = Kind::None;
    qulonglong at = 0;     // NotUtf8: offset of the first bad byte; OpenQuote, LineTooLong: the line
    qulonglong limit = 0;  // LineTooLong: the longest line read, in bytes
    QString detail;        // Open: the system's reason
};

// The error as the operator reads it, in the current language.
QString import_error_text(const CsvImportError& e);

struct CsvImport {
    enum class Status { Ok, Cancelled, ReadError, TooShort, NoProbeColumns };
    Status status = Status::Ok;
    CsvImportError error;              // ReadError: the reason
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
    // Longest line read: the export's lines are a few kilobytes at most.
    std::size_t max_line = CsvReader::DEFAULT_MAX_LINE;
    // Probe columns looked at in the header (the export writes up to 100).
    int max_columns = 1000;
};

// Addresses for the cells that take an import's probes. The file's probe k
// is the cell at position k, not a device address: a cell that polls a
// device keeps its address. A cell without one gets k when no other cell
// has it, else the lowest address (1 to 247) that no cell has, so that no
// two cells ever poll the same device. `current` holds every cell's address
// by position (0 = none, including cells not created yet); the result gives
// each of `numbers` the address to set, or 0 to keep the one it has.
std::vector<int> plan_import_addresses(const std::vector<int>& current, const std::vector<int>& numbers);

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
