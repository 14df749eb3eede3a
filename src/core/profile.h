// Instrument profiles: everything that differs between the three instruments.
#pragma once
#include "core/command_tables.h"
#include "modbus/modbus_client.h"

#include <QString>
#include <QVector>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qwt {

struct Profile {
    QString key;
    QString device_name;
    QString device_name_en;
    QString window_title;
    QString window_title_en;
    QString app_namespace;
    int measure_addr = 0;
    QString measure_dtype;  // "u32" or "double"
    double scale = 1.0;
    QString unit;
    int decimals = 3;
    std::pair<double, double> y_range;
    double y_center_default = 0;
    double alert_low_max = 0;
    double alert_high_max = 0;
    std::pair<double, double> alert_default;
    double normal_min = 0;
    double normal_max = 0;
    QVector<std::pair<QString, double>> units;
    std::optional<int> peak_addr;
    double resp_timeout = 0.3;
    // The command tables are shared with the PROFILES entry, never copied.
    std::shared_ptr<const CommandTable> coil_commands;
    std::shared_ptr<const CommandTable> single_reg_commands;
    std::shared_ptr<const RegisterTable> input_registers;
    std::shared_ptr<const RegisterTable> holding_registers;
    // Whether the profile has password-protected rows. The password itself
    // is an installation setting kept as a salted hash (see password.h).
    bool has_write_password = false;
    int on_value = 1;
    int off_value = 0;
};

// Ordered: transmittance, irradiance, luminance.
const std::vector<std::pair<QString, Profile>>& PROFILES();
const Profile& profile_for(const QString& key);  // throws std::out_of_range
bool is_profile_key(const QString& key);

// The one active profile. Its identity never changes; set_active rewrites it
// in place. Window-thread code reads ACTIVE() directly (set_active runs on the
// window thread too). Background threads must not read ACTIVE() fields
// directly: they take active_snapshot(), which copies the fields they need
// under the same lock that set_active holds while it rewrites the object.
Profile& ACTIVE();
void set_active(const QString& key);

struct ActiveSnapshot {
    QString key;
    int measure_addr = 0;
    QString measure_dtype;
    double scale = 1.0;
    std::optional<int> peak_addr;
    double resp_timeout = 0.3;
};
ActiveSnapshot active_snapshot();

// Directory of instrument.ini and live_data.json: the executable's folder.
// Tests point it elsewhere.
QString app_dir();
void set_app_dir(const QString& dir);
QString SELECT_FILE();

std::optional<QString> get_selected_key();
void save_selected_key(const QString& key);

// Makes ACTIVE from instrument.ini or QW_INSTRUMENT; called once at start.
void init_active_profile();

// One probe's value as a display value of the active profile.
double read_measure(ModbusClient& client, int slave, int retries = 3,
                    std::optional<int> addr = std::nullopt);
// All probes' values by one group read, in arrival order; an address that
// answers twice keeps its first place and its later value.
std::vector<std::pair<int, double>> read_measure_broadcast(ModbusClient& client, int slave,
                                                           const std::vector<int>& addrs,
                                                           std::optional<int> addr = std::nullopt);

}  // namespace qwt
