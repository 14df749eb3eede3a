// Device command tables: every row the command console shows comes from one
// of these constant lists, referred to by the active profile.
#pragma once
#include <QString>
#include <QVector>
#include <optional>
#include <utility>

namespace qwt {

using Option = std::pair<QString, int>;  // display text, value

// One record type for all four table kinds; a key a kind does not use stays
// absent. An entry with every key absent (is_separator) is a coil-table gap.
struct CommandEntry {
    QString name;
    std::optional<int> addr;
    QString type;   // coil: "trigger"/"choice"; single register: "int"/"choice"/"trigger"
    std::optional<int> value;
    QVector<Option> options;
    QString desc;
    bool noread = false;
    QVector<int> noread_values;
    bool hide_current = false;
    // single-register rows
    std::optional<int> min, max, def;
    QString on_change;  // "addr", "baud", "decimals" or empty
    std::optional<int> sync_write_addr;
    bool write_password = false;
    bool hidden_button = false;
    QString legacy_key;
    // Sending the write twice does its action twice (a restart, a
    // calibration, a factory reset): it is never sent again, whatever became
    // of the first.
    bool write_once = false;

    bool is_separator() const { return !addr.has_value() && name.isEmpty(); }
};

struct RegisterEntry {
    QString name;
    int addr = 0;
    int count = 1;
    QString dtype;  // "u16", "u32", "i32", "double"
    double scale = 1.0;
    QString unit;
    QString desc;
    // holding registers only
    QString access;  // "rw" or "ro"
    std::optional<double> min, max;
    std::optional<int> decimals;
    std::optional<double> def;
    bool multi_write = false;
    std::optional<int> write_addr;
    bool write_password = false;
    bool hidden_button = false;
    bool serial_increment = false;

    // Each write of the counting serial number labels one unit: it is never
    // sent again, whatever became of the first.
    bool write_once() const { return serial_increment; }
};

using CommandTable = QVector<CommandEntry>;
using RegisterTable = QVector<RegisterEntry>;

// The row of a register or coil address (separators never match); null when
// the table has none.
const CommandEntry* find_entry(const CommandTable& table, int addr);
const RegisterEntry* find_entry(const RegisterTable& table, int addr);

extern const QVector<Option> BAUD_OPTIONS;

extern const CommandTable TRANSMITTANCE_COIL_COMMANDS;
extern const CommandTable TRANSMITTANCE_SINGLE_REG_COMMANDS;
extern const RegisterTable TRANSMITTANCE_INPUT_REGISTERS;
extern const RegisterTable TRANSMITTANCE_HOLDING_REGISTERS;
extern const CommandTable PROBE_COIL_COMMANDS;
extern const CommandTable PROBE_SINGLE_REG_COMMANDS;
extern const RegisterTable PROBE_HOLDING_REGISTERS;

RegisterTable _probe_input_registers(const QString& unit);

}  // namespace qwt
