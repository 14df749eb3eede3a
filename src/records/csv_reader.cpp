#include "records/csv_reader.h"

#include <cstdint>
#include <cstring>

namespace qwt {

CsvReader::CsvReader(std::string_view text, std::size_t max_line)
    : s_(text), max_line_(max_line == 0 ? 1 : max_line) {
    if (s_.size() >= 3 && std::memcmp(s_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

bool CsvReader::fail(Error e, int line, std::vector<std::string_view>& fields) {
    error_ = e;
    error_line_ = line;
    fields.clear();
    return false;
}

bool CsvReader::next(std::vector<std::string_view>& fields, std::size_t max_fields) {
    fields.clear();
    if (failed() || pos_ >= s_.size()) return false;
    ++line_;
    const int first_line = line_;
    scratch_.clear();
    copies_.clear();
    const char* d = s_.data();
    const std::size_t n = s_.size();
    std::size_t p = pos_;
    // The line's own bytes lie before m; the byte at m, if any, must end it.
    const std::size_t m = n - p > max_line_ ? p + max_line_ : n;
    auto is_end = [](char c) { return c == '\r' || c == '\n'; };
    auto is_stop = [](char c) { return c == ',' || c == '\r' || c == '\n'; };
    // Scanning stopped at m without reaching the line's end.
    auto cut_off = [&](std::size_t t) { return t == m && m < n && !is_end(d[m]); };

    auto end_of_line = [&](std::size_t q) {
        // q points at '\r', '\n' or the end.
        if (q < n && d[q] == '\r') {
            ++q;
            if (q < n && d[q] == '\n') ++q;
        } else if (q < n && d[q] == '\n') {
            ++q;
        }
        return q;
    };

    if (is_end(d[p])) {  // an empty line has no fields
        pos_ = end_of_line(p);
        return true;
    }
    std::size_t count = 0;  // fields read so far, kept or not
    for (;;) {
        const bool keep = count < max_fields;
        if (p < m && d[p] == '"') {
            // Quoted: copied only when a doubled quote or text after the
            // closing quote forces it; otherwise a view into the text.
            const int field_line = line_;
            const std::size_t start = ++p;
            std::size_t seg = p;  // first byte not copied yet
            bool copied = false;
            std::size_t off = 0;
            for (;;) {
                const void* q = p < m ? std::memchr(d + p, '"', m - p) : nullptr;
                if (!q)
                    return m < n ? fail(Error::LineTooLong, first_line, fields)
                                 : fail(Error::OpenQuote, field_line, fields);
                const std::size_t qi = std::size_t(static_cast<const char*>(q) - d);
                for (std::size_t i = p; i < qi; ++i) line_ += d[i] == '\n';
                if (qi + 1 < m && d[qi + 1] == '"') {
                    if (keep) {
                        if (!copied) {
                            copied = true;
                            off = scratch_.size();
                        }
                        scratch_.append(d + seg, qi + 1 - seg);  // keeps one quote
                    }
                    p = seg = qi + 2;
                    continue;
                }
                const std::size_t e = qi + 1;
                std::size_t t = e;
                while (t < m && !is_stop(d[t])) ++t;
                if (cut_off(t)) return fail(Error::LineTooLong, first_line, fields);
                if (keep) {
                    if (!copied && t == e) {
                        fields.emplace_back(d + start, qi - start);
                    } else {
                        if (!copied) off = scratch_.size();
                        scratch_.append(d + seg, qi - seg);
                        scratch_.append(d + e, t - e);
                        // Pointed into the scratch text once the line is done:
                        // it may still move until then.
                        copies_.push_back({fields.size(), off, scratch_.size() - off});
                        fields.emplace_back();
                    }
                }
                p = t;
                break;
            }
        } else {
            std::size_t t = p;
            while (t < m && !is_stop(d[t])) ++t;
            if (cut_off(t)) return fail(Error::LineTooLong, first_line, fields);
            if (keep) fields.emplace_back(d + p, t - p);
            p = t;
        }
        ++count;
        if (p < m && d[p] == ',') {
            ++p;
            continue;
        }
        pos_ = end_of_line(p);
        break;
    }
    for (const Copy& c : copies_) fields[c.field] = std::string_view(scratch_.data() + c.off, c.len);
    return true;
}

bool valid_utf8(std::string_view text, std::size_t& bad_offset) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else {
            bad_offset = i;
            return false;
        }
        if (i + std::size_t(len) > n) {
            bad_offset = i;
            return false;
        }
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                bad_offset = i;
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            bad_offset = i;
            return false;
        }
        i += std::size_t(len);
    }
    return true;
}

}  // namespace qwt
