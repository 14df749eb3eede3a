// CSV text the way spreadsheet programs read it: fields separated by commas,
// lines ended by CR LF, a field put in double quotes only when it holds a
// comma, a double quote or a line break (a quote inside is doubled).
#pragma once
#include <string>
#include <string_view>

namespace qwt {

// The UTF-8 byte-order mark that lets spreadsheet programs detect UTF-8.
constexpr std::string_view UTF8_BOM{"\xEF\xBB\xBF", 3};

bool csv_needs_quotes(std::string_view field);

// Appends the fields of one line after another to `out`.
class CsvLineWriter {
public:
    explicit CsvLineWriter(std::string& out) : out_(out) {}

    void field(std::string_view text);             // quoted when needed
    void field_plain(std::string_view text);       // the caller knows it needs no quotes
    void fixed(double v, int decimals);            // see write_fixed
    void integer(long long n);
    void empty() { sep(); }
    void end_line();

private:
    void sep() {
        if (!first_) out_.push_back(',');
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

}  // namespace qwt
