// Snapshots and a log sink shared by the plant link's tests and the helper.
#pragma once
#include "records/live_snapshot.h"

#include <QStringList>
#include <mutex>

namespace qwt::test {

// Builds a repeatable snapshot: probe k gets address k+1, no value when k%7 is 3 (k = 3, 10, …),
// alert 2 and one more alarm_count when k%11 is 5; salt moves max by whole units and values by
// thousandths so snapshots can be told apart. With probes = 6, address 4 has no value and address
// 6 raises the alarm.
inline LiveSnapshot make_snapshot(int probes, double t, int salt = 0) {
    LiveSnapshot s;
    s.timestamp = t;
    s.max = 90.5 + salt;
    s.min = 10.25;
    s.avg = 50.125;
    s.uniformity = 3.5;
    for (int k = 0; k < probes; ++k) {
        SnapshotProbe p;
        p.addr = k + 1;
        if (k % 7 != 3) p.value = 20.0 + k * 0.5 + salt * 0.001;
        p.alert = k % 11 == 5 ? 2 : 0;
        if (p.alert) ++s.alarm_count;
        s.probes.append(p);
    }
    return s;
}

// A callable log target that several threads may write to; lines hands back a copy taken under the
// lock, and contains matches a part of any line.
class LogSink {
public:
    void operator()(const QString& s) {
        std::lock_guard<std::mutex> g(m_);
        lines_ << s;
    }
    QStringList lines() const {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    bool contains(const QString& part) const {
        for (const QString& l : lines())
            if (l.contains(part)) return true;
        return false;
    }

private:
    mutable std::mutex m_;
    QStringList lines_;
};

}  // namespace qwt::test
