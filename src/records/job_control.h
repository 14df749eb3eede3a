// What a window-thread operation shares with the worker doing its long part:
// a cancel request one way, progress the other.
#pragma once
#include <algorithm>
#include <atomic>

namespace qwt {

struct JobControl {
    std::atomic<bool> cancel{false};
    std::atomic<int> permille{0};

    bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
    void set_progress(double fraction) {
        permille.store(std::clamp(int(fraction * 1000.0), 0, 1000), std::memory_order_relaxed);
    }
};

}  // namespace qwt
