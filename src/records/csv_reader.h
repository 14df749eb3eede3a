// Splits CSV text into lines of fields: commas between fields; CR LF, LF or
// CR ending a line; fields in double quotes may hold commas, line breaks and
// doubled quotes. Text after a closing quote is kept as part of the field and
// an empty line gives a line without fields, as Python's csv module reads it.
// A quote left open at the end of the text is an error.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qwt {

class CsvReader {
public:
    // A leading UTF-8 byte-order mark is skipped. The text must outlive the reader.
    explicit CsvReader(std::string_view text);

    // The next line's fields, valid until the next call. False at the end of
    // the text and on an error.
    bool next(std::vector<std::string_view>& fields);

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t position() const { return pos_; }
    std::size_t size() const { return s_.size(); }
    int line_number() const { return line_; }  // 1-based line of the last record read

private:
    // A field that had to be copied: its place in the line and in scratch_.
    struct Copy {
        std::size_t field, off, len;
    };
    std::string_view s_;
    std::size_t pos_ = 0;
    int line_ = 0;
    std::string scratch_;
    std::vector<Copy> copies_;
    std::string error_;
};

// UTF-8 check of a whole text; on failure `bad_offset` is the first bad byte.
bool valid_utf8(std::string_view text, std::size_t& bad_offset);

}  // namespace qwt
