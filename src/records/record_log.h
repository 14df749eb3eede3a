// A probe's records: appended at the back, dropped from the front, kept in
// fixed chunks that never move, and a record is never rewritten once it is
// in. A snapshot (RecordView) shares the chunks: another thread may read it
// while the log goes on growing and dropping on its own thread, without a
// copy of the records and without a lock. The snapshot must reach the other
// thread through a synchronising hand-over (thread start, queued signal).
#pragma once
#include "records/probe_record.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace qwt {

class RecordView {
public:
    static constexpr std::size_t CHUNK = 2048;  // records per chunk, 48 KB

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ProbeRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const ProbeRecord*;
        using reference = const ProbeRecord&;

        const_iterator() = default;
        reference operator*() const { return (*v_)[i_]; }
        pointer operator->() const { return &(*v_)[i_]; }
        reference operator[](difference_type n) const { return (*v_)[std::size_t(difference_type(i_) + n)]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator operator--(int) { const_iterator t = *this; --i_; return t; }
        const_iterator& operator+=(difference_type n) { i_ = std::size_t(difference_type(i_) + n); return *this; }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.i_) - difference_type(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.i_ != b.i_; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.i_ < b.i_; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return a.i_ > b.i_; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a.i_ <= b.i_; }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a.i_ >= b.i_; }

    private:
        friend class RecordView;
        const_iterator(const RecordView* v, std::size_t i) : v_(v), i_(i) {}
        const RecordView* v_ = nullptr;
        std::size_t i_ = 0;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const ProbeRecord& operator[](std::size_t i) const {
        const std::size_t j = head_ + i;
        return chunks_[j / CHUNK]->r[j % CHUNK];
    }
    const ProbeRecord& front() const { return (*this)[0]; }
    const ProbeRecord& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // The record at i and how many stored together from there on.
    std::size_t span_at(std::size_t i, const ProbeRecord*& first) const {
        const std::size_t j = head_ + i;
        first = chunks_[j / CHUNK]->r + j % CHUNK;
        return std::min(size_ - i, CHUNK - j % CHUNK);
    }

    // Calls f(first, count) for each stretch of records stored together,
    // oldest first: the fast way through all of them.
    template <class F>
    void for_each_span(F&& f) const {
        std::size_t left = size_, at = head_;
        for (std::size_t c = 0; left > 0; ++c) {
            const std::size_t n = std::min(left, CHUNK - at);
            f(chunks_[c]->r + at, n);
            left -= n;
            at = 0;
        }
    }

protected:
    struct Chunk {
        Chunk();  // leaves the records uninitialised
        ProbeRecord r[CHUNK];
    };
    std::vector<std::shared_ptr<Chunk>> chunks_;
    std::size_t head_ = 0;  // first record's place in chunks_[0]
    std::size_t size_ = 0;
};

class RecordLog : public RecordView {
public:
    RecordLog() = default;
    // Two logs must never share a chunk they both append to.
    RecordLog(const RecordLog&) = delete;
    RecordLog& operator=(const RecordLog&) = delete;
    RecordLog(RecordLog&& o) noexcept { swap(o); }
    RecordLog& operator=(RecordLog&& o) noexcept {
        RecordLog(std::move(o)).swap(*this);
        return *this;
    }

    void push_back(const ProbeRecord& r) {
        const std::size_t j = head_ + size_;
        if (j == chunks_.size() * CHUNK) add_chunk();
        chunks_[j / CHUNK]->r[j % CHUNK] = r;
        ++size_;
    }
    void pop_front();
    // Forgets every record and gives the memory back (snapshots keep theirs).
    void clear();
    void swap(RecordLog& o) noexcept;
    // The records as they are now, for reading elsewhere.
    RecordView snapshot() const { return *this; }

private:
    void add_chunk();
};

}  // namespace qwt
