// libFuzzer target: arbitrary bytes through the CSV splitter and the import
// of recorded readings. Every field must lie inside the input or the
// splitter's own copy, and the import must end with a status, never a crash.
#include "records/csv_import.h"
#include "records/csv_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qwt::CsvReader rd(text);
    std::vector<std::string_view> fields;
    std::size_t last = 0;
    while (rd.next(fields)) {
        // The reader always moves on.
        if (rd.position() <= last && rd.position() != 0) std::abort();
        last = rd.position();
        for (std::string_view f : fields) {
            volatile char sink = 0;
            for (char c : f) sink ^= c;
            (void)sink;
        }
    }
    // The same with a short line limit and few fields kept: the reader stops
    // at the limit with an error, or holds no more fields than asked.
    qwt::CsvReader tight(text, 64);
    while (tight.next(fields, 3))
        if (fields.size() > 3) std::abort();
    if (tight.failed() && tight.error_line() < 1) std::abort();
    qwt::CsvImportLimits lim;
    lim.keep = 64;
    const qwt::CsvImport im = qwt::parse_csv_import(text, lim);
    for (const qwt::ImportedProbe& p : im.probes)
        if (p.number < 1 || p.number > lim.max_probe || p.readings.size() > lim.keep) std::abort();
    return 0;
}
