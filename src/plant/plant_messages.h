// The payloads the plant link publishes: a recorded batch (the members of
// live_data.json with the batch's sequence number in front) and an alarm
// event (what alarms.csv records, with machine-readable names).
#pragma once
#include "records/continuous_recorder.h"
#include "records/live_snapshot.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qwt {

// {"seq": N, "timestamp": ..., ... "probes": [...]} in live_data.json's
// format and member order.
QByteArray batch_json(std::uint64_t seq, const LiveSnapshot& s);

// {"timestamp": ..., "datetime": "...", "probe": "3号", "addr": 3, "event":
// "above"|"below"|"recovered", "kind": "超上限"|"超下限"|"恢复",
// "value": ..., "limit": ...}; addr is null for the average.
QByteArray alarm_json(const AlarmEvent& e, int addr);

// "{prefix}/{station}/{instrument}/", each level made topic-safe.
QString topic_base(const QString& prefix, const QString& station, const QString& instrument);

}  // namespace qwt
