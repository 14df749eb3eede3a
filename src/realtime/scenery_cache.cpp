/*
 * Keeps a small least-recently-used set of scenery pictures keyed by SceneryKey, each built
 * lazily. offer stores a maker, and the first find for that key runs it once and keeps the result.
 * Keys whose known flag is false are ignored by both.
 */
#include "realtime/scenery_cache.h"

#include <algorithm>

namespace qwt {

SceneryCache& SceneryCache::instance() {
    static SceneryCache* c = new SceneryCache();  // lives as long as the window thread
    return *c;
}

std::shared_ptr<const Scenery> SceneryCache::find(const SceneryKey& key) {
    if (!key.known) return {};
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!(it->key == key)) continue;
        // A maker that yields null, or no maker at all, drops the entry so later finds miss.
        if (!it->made) {
            it->made = it->make ? it->make() : nullptr;
            it->make = nullptr;
            if (!it->made) {
                entries_.erase(it);
                return {};
            }
        }
        it->used = ++clock_;
        return it->made;
    }
    return {};
}

void SceneryCache::offer(const SceneryKey& key, Make make) {
    if (!key.known) return;
    for (Entry& e : entries_)
        if (e.key == key) {
            // A picture already made stays: it is what this plot drew too.
            if (!e.made) e.make = std::move(make);
            e.used = ++clock_;
            return;
        }
    // At MAX_ENTRIES the entry with the smallest used stamp goes, made or not.
    if (entries_.size() >= MAX_ENTRIES) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.used < b.used; });
        entries_.erase(oldest);
    }
    entries_.push_back(Entry{key, std::move(make), nullptr, ++clock_});
}

}  // namespace qwt
