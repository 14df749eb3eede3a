#include "records/record_log.h"

#include "platform/page_prefault.h"

#include <utility>

namespace qwt {

RecordView::Chunk::Chunk() {
    // A chunk is filled soon after it is made: mapping its pages in one call
    // is much cheaper than a fault on each of them.
    prefault_pages(r, sizeof r);
}

void RecordLog::add_chunk() { chunks_.push_back(std::make_shared<Chunk>()); }

void RecordLog::pop_front() {
    if (size_ == 0) return;
    --size_;
    if (++head_ == CHUNK) {
        chunks_.erase(chunks_.begin());
        head_ = 0;
    }
}

void RecordLog::clear() {
    std::vector<std::shared_ptr<Chunk>>().swap(chunks_);
    head_ = size_ = 0;
}

void RecordLog::swap(RecordLog& o) noexcept {
    chunks_.swap(o.chunks_);
    std::swap(head_, o.head_);
    std::swap(size_, o.size_);
}

}  // namespace qwt
