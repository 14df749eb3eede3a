// Splits CSV text into lines of fields: commas between fields; CR LF, LF or
// CR ending a line; fields in double quotes may hold commas, line breaks and
// doubled quotes. Text after a closing quote is kept as part of the field and
// an empty line gives a line without fields, as Python's csv module reads it.
// A quote left open at the end of the text is an error, and so is a line
// (with any line breaks inside its quotes) longer than the reader's limit:
// nothing the export writes comes near it, and stopping there bounds both
// the time and the memory spent on a damaged or foreign file.
#pragma once
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qwt {

class CsvReader {
public:
    enum class Error { None, OpenQuote, LineTooLong };
    static constexpr std::size_t DEFAULT_MAX_LINE = std::size_t(1) << 20;  // 1 MB
    static constexpr std::size_t ALL_FIELDS = std::numeric_limits<std::size_t>::max();

    // A leading UTF-8 byte-order mark is skipped. The text must outlive the reader.
    explicit CsvReader(std::string_view text, std::size_t max_line = DEFAULT_MAX_LINE);

    // The next line's fields, valid until the next call. Only the first
    // `max_fields` are kept; the others are read past without being held.
    // False at the end of the text and on an error.
    bool next(std::vector<std::string_view>& fields, std::size_t max_fields = ALL_FIELDS);

    bool failed() const { return error_ != Error::None; }
    Error error() const { return error_; }
    // OpenQuote: the line on which the open field starts; LineTooLong: the
    // line on which the long one starts. 1-based.
    int error_line() const { return error_line_; }
    std::size_t max_line() const { return max_line_; }
    std::size_t position() const { return pos_; }
    std::size_t size() const { return s_.size(); }
    int line_number() const { return line_; }  // 1-based line of the last record read

private:
    bool fail(Error e, int line, std::vector<std::string_view>& fields);
    // A field that had to be copied: its place in the line and in scratch_.
    struct Copy {
        std::size_t field, off, len;
    };
    std::string_view s_;
    std::size_t max_line_;
    std::size_t pos_ = 0;
    int line_ = 0;
    std::string scratch_;
    std::vector<Copy> copies_;
    Error error_ = Error::None;
    int error_line_ = 0;
};

// UTF-8 check of a whole text; on failure `bad_offset` is the first bad byte.
bool valid_utf8(std::string_view text, std::size_t& bad_offset);

}  // namespace qwt
