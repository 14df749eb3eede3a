// One instrument's plant link: the MQTT publisher and the Modbus TCP view,
// made from the stored settings. The window thread hands every recorded
// batch and alarm event to post_batch / post_alarm; both only copy and
// return. The batch sequence number is given here, so that the broker and
// the Modbus registers show the same number for the same batch.
#pragma once
#include "plant/mqtt_publisher.h"
#include "plant/plant_settings.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qwt {

class ModbusView;

class PlantLink {
public:
    using LogFn = MqttPublisher::LogFn;
    // Called on a background thread when the status text may have changed.
    using ChangedFn = std::function<void()>;

    PlantLink(const PlantSettings& s, const QString& instrument, const QString& queue_path, LogFn log,
              ChangedFn changed = ChangedFn());
    ~PlantLink();

    void post_batch(const LiveSnapshot& s);
    void post_alarm(const AlarmEvent& e, int addr);

    const PlantSettings& settings() const { return settings_; }
    // "connected" / "connecting…" / "queued N", in the current language;
    // empty when everything is off.
    QString status_text() const;
    MqttPublisher::Status mqtt_status() const;
    std::uint64_t last_seq() const { return seq_ - 1; }
    ModbusView* modbus() const { return view_.get(); }
    // What the last hand-overs (post_batch) cost the window thread, in
    // nanoseconds, oldest first (at most COST_SAMPLES): a benchmark reads
    // it from a whole window, where the call sits in the record path.
    std::vector<std::uint32_t> handover_costs_ns() const;
    static constexpr std::size_t COST_SAMPLES = 4096;

    // The queue's file for an instrument: beside the program.
    static QString queue_path_for(const QString& instrument);

private:
    PlantSettings settings_;
    std::unique_ptr<MqttPublisher> pub_;
    std::unique_ptr<ModbusView> view_;
    std::uint64_t seq_ = 1;
    std::array<std::uint32_t, COST_SAMPLES> cost_ns_{};
    std::uint64_t costs_ = 0;
};

}  // namespace qwt
