#include "curves/curve_buffer.h"

#include "platform/page_prefault.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qwt {

namespace {
// Phases of successive buffers within the compaction period, as far apart
// as they can be for any number of buffers: multiples of the golden ratio.
int next_phase(int period) {
    static std::atomic<unsigned> made{0};
    const double golden = 0.6180339887498949;
    const double f = std::fmod(double(made++) * golden, 1.0);
    return 1 + std::min(period - 1, int(f * period));
}
}  // namespace

CurveBuffer::CurveBuffer(int cap)
    : cap_(std::max(1, cap)), slack_(std::max(16, cap / 64)), phase_(next_phase(slack_)), next_compact_(phase_) {
    setAutoSqueeze(false);
}

void CurveBuffer::push(double key, double value) {
    if (!isEmpty() && key < last_key()) {
        // Out-of-order time (clock set back, imported files): keep the keys
        // sorted for the plot's range searches.
        add(QCPGraphData(key, value));
    } else {
        if (mPreallocSize >= next_compact_ || (mData.size() == mData.capacity() && mPreallocSize > 0)) {
            // Dropped points sit at the front: move the live ones down.
            mData.erase(mData.begin(), mData.begin() + mPreallocSize);
            mPreallocSize = 0;
            next_compact_ = slack_;
        }
        if (mData.size() == mData.capacity()) {
            // All the room at once, as address space: pages become memory
            // only as points are written. Doubling instead would copy every
            // cell's curve in the same batch (some 200 MB at 100 cells of
            // 131072 points) and leave the old halves to the allocator.
            mData.reserve(cap_ + slack_);
        }
        mData.append(QCPGraphData(key, value));
    }
    if (size() > cap_) ++mPreallocSize;  // the oldest point leaves
}

void CurveBuffer::release() {
    mData = QVector<QCPGraphData>();
    mPreallocSize = 0;
    next_compact_ = phase_;
}

void CurveBuffer::reserve(int n) { mData.reserve(std::min(n, cap_ + slack_)); }

void CurveBuffer::prefault(int n) {
    n = std::min(n, mData.capacity() - mData.size());
    if (n > 0)
        prefault_pages(const_cast<QCPGraphData*>(mData.constData() + mData.size()),
                       std::size_t(n) * sizeof(QCPGraphData));
}

void CurveBuffer::swap_points(CurveBuffer& other) {
    mData.swap(other.mData);
    std::swap(mPreallocSize, other.mPreallocSize);
}

}  // namespace qwt
