// A cell's curve points, stored once: the plot draws straight from this
// container. The first point reserves room for the cap (address space, not
// memory, until written); appending beyond the cap drops the oldest point
// and the storage is compacted in place, once every `slack` points. Buffers
// made one after another compact at different points of that period: the
// cells of a grid fill in step, and compacting all of them in one batch
// would move the whole of every curve at once (800 MB at 100 full cells).
#pragma once
#include <qcustomplot.h>

#include <cstddef>

namespace qwt {

class CurveBuffer : public QCPGraphDataContainer {
public:
    explicit CurveBuffer(int cap = 500000);

    void push(double key, double value);
    // Forget all points and give the memory back.
    void release();
    // Room for n points (at most the cap and its slack), allocated at once.
    void reserve(int n);
    // Maps the pages that the next n points will take, in one go (reserve first).
    void prefault(int n);
    // Exchanges the points with another buffer of the same cap, in O(1).
    void swap_points(CurveBuffer& other);

    int cap() const { return cap_; }
    double last_key() const { return (constEnd() - 1)->key; }
    double value_at(int i) const { return at(i)->value; }
    double key_at(int i) const { return at(i)->key; }
    std::size_t bytes_reserved() const {
        return std::size_t(mData.capacity()) * sizeof(QCPGraphData);
    }

private:
    int cap_;
    int slack_;
    int phase_;         // dropped points before the first compaction
    int next_compact_;  // dropped points that trigger the next one
};

}  // namespace qwt
