/*
 * Turns values into CSV fields appended to one shared output string. Every writer method first
 * calls sep, so a comma goes before each field except the first of a line, and end_line resets
 * that.
 */
#include "records/csv_writer.h"

#include "core/decimal_text.h"

#include <charconv>

namespace qwt {

bool csv_needs_quotes(std::string_view f) {
    return f.find_first_of(",\"\r\n") != std::string_view::npos;
}

void CsvLineWriter::field(std::string_view text) {
    sep();
    if (!csv_needs_quotes(text)) {
        out_.append(text);
        return;
    }
    // Quoting doubles each inner quote, so a"b is written as "a""b".
    out_.push_back('"');
    for (char c : text) {
        if (c == '"') out_.push_back('"');
        out_.push_back(c);
    }
    out_.push_back('"');
}

void CsvLineWriter::field_plain(std::string_view text) {
    sep();
    out_.append(text);
}

void CsvLineWriter::fixed(double v, int decimals) {
    sep();
    char buf[FIXED_TEXT_MAX + 24];
    out_.append(buf, std::size_t(write_fixed(buf, v, decimals) - buf));
}

void CsvLineWriter::integer(long long n) {
    sep();
    char buf[24];
    out_.append(buf, std::size_t(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

void CsvLineWriter::end_line() {
    out_.append("\r\n", 2);
    first_ = true;
}

}  // namespace qwt
