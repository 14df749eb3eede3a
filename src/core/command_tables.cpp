/*
 * Builds every console table once, during static initialisation, from small builders that start
 * from a default-constructed entry and set only the keys a row uses, so every other key stays
 * absent or false. Tables whose rows need extra keys are built in immediately invoked lambdas that
 * adjust a named entry before appending it, and the rest are brace lists. find_entry searches
 * these tables by address and returns a pointer into them. The probe's input registers are built
 * anew on each call because their unit is a parameter.
 */
#include "core/command_tables.h"

namespace qwt {

namespace {

// Builders keep the tables below one line per row where possible; every key
// a row does not set keeps its default.

CommandEntry trigger(const QString& name, int addr, int value, const QString& desc,
                     bool noread = false) {
    // Trigger rows carry the fixed value written when pressed; noread is set only where a caller
    // passes true.
    CommandEntry e;
    e.name = name;
    e.addr = addr;
    e.type = QStringLiteral("trigger");
    e.value = value;
    e.desc = desc;
    e.noread = noread;
    return e;
}

CommandEntry choice(const QString& name, int addr, const QVector<Option>& options,
                    const QString& desc) {
    CommandEntry e;
    e.name = name;
    e.addr = addr;
    e.type = QStringLiteral("choice");
    e.options = options;
    e.desc = desc;
    return e;
}

CommandEntry int_row(const QString& name, int addr, int min, int max, std::optional<int> def,
                     const QString& desc) {
    // min and max bound the value entered; def is left empty with std::nullopt for rows that have
    // no default, as the address row does.
    CommandEntry e;
    e.name = name;
    e.addr = addr;
    e.type = QStringLiteral("int");
    e.min = min;
    e.max = max;
    e.def = def;
    e.desc = desc;
    return e;
}

// A trigger whose repetition would do its action a second time.
CommandEntry once(CommandEntry e) {
    e.write_once = true;
    return e;
}

// An entry with no address and no name, which is_separator reports and find_entry skips; giving it
// a name would turn it into an ordinary row.
CommandEntry separator() { return CommandEntry(); }

// Shared by the on/off choice rows, the first option carrying 1 and the second 0. It must stay
// defined above the tables that use it, because within one file dynamic initialisation follows
// definition order.
const QVector<Option> ON_OFF = {{QStringLiteral("开"), 1}, {QStringLiteral("关"), 0}};

// The address row both profiles share, placed at each profile's own register (21 or 79), with the
// same 1 to 254 range and on_change "addr".
CommandEntry addr_row(int addr) {
    CommandEntry e = int_row(QStringLiteral("485地址"), addr, 1, 254, std::nullopt,
                             QStringLiteral("1~254，写入后生效"));
    e.on_change = QStringLiteral("addr");
    return e;
}

CommandEntry baud_row(int addr) {
    // noread is set on every baud row. The options are copied from BAUD_OPTIONS, which must
    // therefore stay defined above every table that calls this builder.
    CommandEntry e = choice(QStringLiteral("波特率"), addr, BAUD_OPTIONS,
                            QStringLiteral("写入后固件重新初始化串口"));
    e.def = 3;  // a position in the list: "57600"
    e.on_change = QStringLiteral("baud");
    e.noread = true;
    return e;
}

RegisterEntry input_reg(const QString& name, int addr, int count, const QString& dtype,
                        double scale, const QString& unit, const QString& desc) {
    // count is the number of 16-bit registers a value takes in these tables: 1 for u16, 2 for u32
    // and i32, 4 for double.
    RegisterEntry r;
    r.name = name;
    r.addr = addr;
    r.count = count;
    r.dtype = dtype;
    r.scale = scale;
    r.unit = unit;
    r.desc = desc;
    return r;
}

RegisterEntry holding(const QString& name, int addr, int count, const QString& dtype,
                      const QString& access, double scale, const QString& unit,
                      std::optional<double> min, std::optional<double> max,
                      std::optional<int> decimals, std::optional<double> def,
                      const QString& desc) {
    // Holding rows reuse input_reg for the shared keys and add access, limits, decimals and
    // default. min, max and def are in the scaled unit: the threshold row pairs 100.5 with the raw
    // 100500, that is raw = value × scale 1000.
    RegisterEntry r = input_reg(name, addr, count, dtype, scale, unit, desc);
    r.access = access;
    r.min = min;
    r.max = max;
    r.decimals = decimals;
    r.def = def;
    return r;
}

// Its type is std::nullopt_t, so passing it as an int_row default gives an empty optional, meaning
// no default.
const auto none_i = std::nullopt;

}  // namespace

// Display text paired with the value written. Values start at 1, so a row's list position and its
// value differ by one: position 3 is "57600" with value 4.
const QVector<Option> BAUD_OPTIONS = {
    {QStringLiteral("4800"), 1},  {QStringLiteral("9600"), 2},   {QStringLiteral("19200"), 3},
    {QStringLiteral("57600"), 4}, {QStringLiteral("115200"), 5},
};

// Built in a lambda so the power row can be set up as a named entry between the appends. The
// triggers at 14 and 1 get noread, and those at 14, 1 and 3 are wrapped in once.
const CommandTable TRANSMITTANCE_COIL_COMMANDS = [] {
    CommandTable t;
    t << once(trigger(QStringLiteral("重新校准"), 14, 1, QStringLiteral("01=触发"), true))
      << once(trigger(QStringLiteral("设备重启"), 1, 1, QStringLiteral("01=触发"), true))
      << trigger(QStringLiteral("保存校准缺省值"), 18, 1,
                 QStringLiteral("01=触发，保存当前校准值为缺省值。"))
      << trigger(QStringLiteral("调用校准缺省值"), 19, 1, QStringLiteral("01=触发"))
      << once(trigger(QStringLiteral("恢复出厂设置"), 3, 1, QStringLiteral("01=触发")))
      << separator()
      << choice(QStringLiteral("告警功能"), 23, ON_OFF, QStringLiteral("01=开, 00=关"));
    CommandEntry power = choice(QStringLiteral("开关机"), 0, ON_OFF, QStringLiteral("01=开, 00=关"));
    power.noread_values = {0};  // a powered-off device cannot answer the read-back
    t << power
      << choice(QStringLiteral("跳过校准"), 5, ON_OFF,
                QStringLiteral("01=开, 00=关，开机时不具备校准条件情况下使用"))
      << choice(QStringLiteral(">100%钳位"), 8, ON_OFF,
                QStringLiteral("01=开, 00=关，大于100%时只显示100%。"));
    return t;
}();

// The rows at 10, 41 and 44 need keys the builders do not take, so they are built as named
// entries. The literal defaults 30 and 10 convert to the optional def.
const CommandTable TRANSMITTANCE_SINGLE_REG_COMMANDS = [] {
    CommandTable t;
    t << addr_row(21) << baud_row(22)
      << choice(QStringLiteral("光源模式"), 2,
                {{QStringLiteral("闪烁"), 1}, {QStringLiteral("常亮"), 2}},
                QStringLiteral("01=闪烁, 02=常亮，常亮模式限暗室使用"));
    CommandEntry decimals = choice(QStringLiteral("小数位数"), 10,
                                   {{QStringLiteral("0"), 0},
                                    {QStringLiteral("1位"), 1},
                                    {QStringLiteral("2位"), 2},
                                    {QStringLiteral("3位"), 3}},
                                   QStringLiteral("0~3 位"));
    // Position 2 here also has value 2, because this option list starts at 0, unlike BAUD_OPTIONS.
    decimals.def = 2;
    decimals.on_change = QStringLiteral("decimals");
    t << decimals
      << int_row(QStringLiteral("预热时间"), 11, 1, 200, 30, QStringLiteral("1~200秒，默认30"))
      << int_row(QStringLiteral("平滑滤波"), 20, 1, 100, none_i,
                 QStringLiteral("1~100，值越大透光率变化越慢"))
      << int_row(QStringLiteral("告警滤波"), 28, 1, 10, none_i,
                 QStringLiteral("多次告警才输出，减少误报但告警会延迟"));
    CommandEntry samples = int_row(QStringLiteral("采样次数"), 41, 1, 100, 10,
                                   QStringLiteral("默认10，值越大透光率值越稳定，测试速度越慢"));
    // Gives this row a second address, 42, for its write.
    samples.sync_write_addr = 42;
    // The model row has range 0 to 9999, default 272 and no description. Within this table,
    // write_password, hidden_button and legacy_key are set only on this row.
    CommandEntry model = int_row(QStringLiteral("设备型号"), 44, 0, 9999, 272, QString());
    model.write_password = true;
    model.hidden_button = true;
    model.legacy_key = QStringLiteral("last_model");
    t << samples << model;
    return t;
}();

// Read-only rows. Scale 1000 turns a raw reading of 100500 into 100.5 in %, while scale 1 leaves
// the value as read.
const RegisterTable TRANSMITTANCE_INPUT_REGISTERS = {
    input_reg(QStringLiteral("透光率"), 4, 2, QStringLiteral("u32"), 1000, QStringLiteral("%"),
              QStringLiteral("只读，/1000")),
    input_reg(QStringLiteral("ADC值"), 29, 2, QStringLiteral("i32"), 1, QString(),
              QStringLiteral("只读")),
    input_reg(QStringLiteral("故障代码"), 33, 1, QStringLiteral("u16"), 1, QString(),
              QStringLiteral("只读")),
};

const RegisterTable TRANSMITTANCE_HOLDING_REGISTERS = [] {
    const QString u32 = QStringLiteral("u32"), rw = QStringLiteral("rw"),
                  pct = QStringLiteral("%");
    RegisterTable t;
    t << holding(QStringLiteral(">100%提示阈值"), 6, 2, u32, rw, 1000, pct, 0, 200, 1, 100.5,
                 QStringLiteral("默认100.500%（100500）"));
    // One u16 register with scale 1000, so the default 0.15 stands for raw 150. Across these
    // tables, multi_write is set only on this row.
    RegisterEntry corr = holding(QStringLiteral("自动修正范围"), 9, 1, QStringLiteral("u16"), rw,
                                 1000, pct, 0, 10, 2, 0.15, QStringLiteral("默认0.15%（150）"));
    corr.multi_write = true;
    t << corr
      << holding(QStringLiteral("校准缺省值"), 16, 2, u32, rw, 1, QString(), 0, 4294967295.0,
                 std::nullopt, 7000000, QString())
      << holding(QStringLiteral("告警下限"), 24, 2, u32, rw, 1000, pct, 0, 100000, 1,
                 std::nullopt, QStringLiteral("默认0"))
      << holding(QStringLiteral("告警上限"), 26, 2, u32, rw, 1000, pct, 0, 100, 1, 100.0,
                 QStringLiteral("默认100.000%（100000）"));
    // Read at 35 but written at 39 through write_addr. serial_increment is what makes
    // RegisterEntry::write_once() true.
    RegisterEntry serial = holding(QStringLiteral("序列号"), 35, 2, u32, rw, 1, QString(), 0,
                                   4294967295.0, std::nullopt, 26080001, QStringLiteral("只读"));
    serial.write_addr = 39;
    serial.write_password = true;
    serial.hidden_button = true;
    serial.serial_increment = true;
    t << serial
      << holding(QStringLiteral("版本号"), 37, 2, u32, QStringLiteral("ro"), 1, QString(),
                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("只读"));
    return t;
}();

// The probe triggers write 0xFF00 where the transmittance ones write 1. Both set noread, and only
// the factory reset at 125 is wrapped in once.
const CommandTable PROBE_COIL_COMMANDS = {
    trigger(QStringLiteral("清空峰值"), 96, 0xFF00, QStringLiteral("清除峰值并退出峰值模式"), true),
    once(trigger(QStringLiteral("恢复出厂设置"), 125, 0xFF00,
                 QStringLiteral("恢复出厂默认值（保留型号、序列号）"), true)),
};

// The same address and baud rows as the transmittance profile, at the probe's registers 79 and 95.
const CommandTable PROBE_SINGLE_REG_COMMANDS = {addr_row(79), baud_row(95)};

// Doubles take four registers each. Every scale here is 1, so limits and defaults are in the
// value's own unit.
const RegisterTable PROBE_HOLDING_REGISTERS = [] {
    const QString rw = QStringLiteral("rw"), dbl = QStringLiteral("double");
    RegisterTable t;
    t << holding(QStringLiteral("序列号"), 76, 2, QStringLiteral("i32"), QStringLiteral("ro"), 1,
                 QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 QStringLiteral("只读"))
      << holding(QStringLiteral("修正值"), 87, 4, dbl, rw, 1, QString(), 0.001, 1000000, 4, 1.0,
                 QStringLiteral("修正系数（写≤0自动置1）"))
      << holding(QStringLiteral("滤波次数"), 93, 1, QStringLiteral("u16"), rw, 1, QString(), 1,
                 100, 0, 1, QStringLiteral("滤波次数"))
      << holding(QStringLiteral("归零值"), 224, 4, dbl, rw, 1, QString(), -1000000000.0,
                 1000000000.0, 3, 0.0, QStringLiteral("归零偏移值"));
    return t;
}();

// Built per call because the unit is the caller's. Each call returns a new table, so a pointer
// that find_entry gives into it lasts only as long as that returned table.
RegisterTable _probe_input_registers(const QString& unit) {
    const QString dbl = QStringLiteral("double");
    return {
        input_reg(QStringLiteral("强度值"), 80, 4, dbl, 1, unit,
                  QStringLiteral("只读，IEEE754 double")),
        input_reg(QStringLiteral("峰值"), 121, 4, dbl, 1, unit, QStringLiteral("只读，峰值")),
    };
}

// A linear scan in table order, so the first row wins when an address repeats. The pointer refers
// into `table` and stays valid only while that table lives unchanged.
const CommandEntry* find_entry(const CommandTable& table, int addr) {
    for (const CommandEntry& e : table)
        if (!e.is_separator() && e.addr == addr) return &e;
    return nullptr;
}

// Register tables hold no separators, so every row is compared.
const RegisterEntry* find_entry(const RegisterTable& table, int addr) {
    for (const RegisterEntry& e : table)
        if (e.addr == addr) return &e;
    return nullptr;
}

}  // namespace qwt
