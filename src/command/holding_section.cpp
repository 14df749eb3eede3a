/*
 * Builds one grid row per holding register of the active profile and moves values between those
 * rows, the device and the settings store. Writable rows get a spin box whose changes are saved
 * under a per-address key, so the field reopens with its last value. Reads and writes go through
 * the tab's _run_async: the work closure talks to the device off the window thread, and the
 * handlers update the labels and the log. A write sends function 16, reads the register back with
 * function 03 and logs whether the two agree.
 */
#include "command/holding_section.h"

#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/register_codec.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "widgets/spin_box_with_arrows.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <cmath>
#include <optional>

namespace qwt {

namespace {
const RegisterTable& table() { return *ACTIVE().holding_registers; }

// Settings key of a row, "hold_0x" plus hex4 of the address; the constructor, _store and the
// serial-number advance all use it.
QString key_for(int addr) { return QStringLiteral("hold_0x") + CommandSection::hex4(addr); }

// Result of a write closure: the inherited ok and error set by write_with_read_back, the raw value
// sent, and the decoded read-back, which is empty when that read failed.
struct HoldingWrite : CommandSection::WriteOutcome {
    RawValue raw;
    std::optional<RawValue> readback;
};

// Two integers compare exactly, so large values that a double would round stay distinct; any other
// mix compares as doubles, so integer 5 equals double 5.0.
bool same_raw(const RawValue& a, const RawValue& b) {
    if (std::holds_alternative<qint64>(a) && std::holds_alternative<qint64>(b))
        return std::get<qint64>(a) == std::get<qint64>(b);
    const double x = std::holds_alternative<double>(a) ? std::get<double>(a)
                                                       : static_cast<double>(std::get<qint64>(a));
    const double y = std::holds_alternative<double>(b) ? std::get<double>(b)
                                                       : static_cast<double>(std::get<qint64>(b));
    return x == y;
}

double raw_as_double(const RawValue& r) {
    return std::holds_alternative<double>(r) ? std::get<double>(r)
                                             : static_cast<double>(std::get<qint64>(r));
}

std::vector<long long> words_of(const std::vector<uint16_t>& w) {
    return std::vector<long long>(w.begin(), w.end());
}
}  // namespace

// Without explicit decimals the scale decides: 1000 or more gives 3, at least 10 gives 1, below 10
// gives 0.
int HoldingSection::field_decimals(const RegisterEntry& e) {
    if (e.decimals) return *e.decimals;
    return e.scale >= 1000 ? 3 : e.scale >= 10 ? 1 : 0;
}

double HoldingSection::default_value(const RegisterEntry& e) {
    if (e.def) return *e.def;
    if (e.min) return *e.min;
    return 0.0;
}

HoldingSection::HoldingSection(CommandTab* tab_)
    : CommandSection(tab_, {QStringLiteral("功能"), QStringLiteral("寄存器地址"),
                            QStringLiteral("当前值"), QStringLiteral("写入值"),
                            QStringLiteral("操作"), QStringLiteral("说明")}) {
    QSettings s = main_scope(ACTIVE());
    int r = 1;
    for (const RegisterEntry& e : table()) {
        const int addr = e.addr;
        hold_name_labels[addr] = add_label(r, 0, qwt::tr(e.name));
        add_label(r, 1, addr_text(addr));
        hold_labels[addr] = add_value_label(r, 2);
        if (e.access == QLatin1String("rw")) {
            auto* field = new SpinBoxWithArrows(box, true);
            QDoubleSpinBox* sp = field->double_spin();
            const int dec = field_decimals(e);
            sp->setDecimals(dec);
            if (e.min && e.max)
                sp->setRange(*e.min, *e.max);
            else
                sp->setRange(-1000000000.0, 1000000000.0);
            // The step is one unit of the last decimal, so 2 decimals step by 0.01; with no
            // decimals, a scale above 1 steps by 1/scale, else by 1.
            sp->setSingleStep(dec > 0 ? std::pow(10.0, -dec) : e.scale > 1 ? 1.0 / e.scale : 1.0);
            double start = default_value(e);
            const QString key = key_for(addr);
            // A stored value that fails to parse or is not finite keeps the default; integer
            // fields drop the fraction, so a stored "12.7" starts at 12.
            if (s.contains(key)) {
                bool ok = false;
                const double v = s.value(key).toString().trimmed().toDouble(&ok);
                if (ok && std::isfinite(v)) start = dec == 0 ? std::trunc(v) : v;
            }
            // The field is seeded before valueChanged is connected, so loading does not write
            // back; from then on every change, whether typed, stepped or set by reset_to_defaults,
            // is saved at once.
            sp->setValue(start);
            connect(sp, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    [this, addr](double v) {
                        if (const RegisterEntry* en = _reg_by_addr(addr)) _store(*en, v);
                    });
            grid->addWidget(field, r, 3);
            QPushButton* b = add_button(r, 4, qwt::tr(QStringLiteral("写　入")),
                                        e.hidden_button ? ButtonKind::Hidden : ButtonKind::Write);
            connect(b, &QPushButton::clicked, this, [this, addr] { _write_holding(addr); });
            // Return writes; leaving the field writes what the operator
            // changed in it, never a value the program filled in.
            connect(field, &SpinBoxWithArrows::commitRequested, b, &QPushButton::click);
            // Taking the focus from an edited field would write it too: one
            // click must be one write.
            b->setFocusPolicy(Qt::NoFocus);
            hold_inputs[addr] = field;
            hold_buttons[addr] = b;
        } else {
            // Read-only rows get dashes and no entry in hold_inputs or hold_buttons, which the
            // other methods use to skip them.
            add_label(r, 3, QStringLiteral("—"));
            add_label(r, 4, QStringLiteral("—"));
        }
        hold_desc_labels[addr] = add_label(r, 5, qwt::tr(e.desc));
        ++r;
    }
}

const RegisterEntry* HoldingSection::_reg_by_addr(int addr) const { return find_entry(table(), addr); }

// Integer fields are saved truncated to whole numbers; sync writes the store out now.
void HoldingSection::_store(const RegisterEntry& e, double value) {
    QSettings s = main_scope(ACTIVE());
    if (field_decimals(e) == 0)
        s.setValue(key_for(e.addr), static_cast<qint64>(std::trunc(value)));
    else
        s.setValue(key_for(e.addr), value);
    s.sync();
}

void HoldingSection::_read_holding(int addr) {
    const RegisterEntry* found = _reg_by_addr(addr);
    if (!found) return;
    // Copied so the closures carry the entry by value, not a pointer into the table.
    const RegisterEntry e = *found;
    const int slave = mw()->slave_addr();
    ModbusClient* c = client();
    tab->_run_async(
        [=]() -> std::any {
            return regs_to_value(c->read_holding_registers(slave, e.addr, e.count), e.dtype);
        },
        [this, e](const std::any& res) {
            const RawValue raw = std::any_cast<RawValue>(res);
            const QString text =
                fmt_display(raw_to_display(raw, e.scale), e.scale, e.unit, e.decimals);
            hold_labels[e.addr]->setText(text);
            mw()->log(QStringLiteral("读取 %1 = %2 (原始 %3)").arg(e.name, text, raw_text(raw)));
        },
        nullptr, QString(), e.name);
}

void HoldingSection::read_all_holdings() {
    for (const RegisterEntry& e : table()) _read_holding(e.addr);
}

void HoldingSection::_write_holding(int addr) {
    const RegisterEntry* found = _reg_by_addr(addr);
    if (!found || found->access != QLatin1String("rw")) return;
    const RegisterEntry e = *found;
    SpinBoxWithArrows* field = hold_inputs.value(addr);
    if (!field) return;
    // What the field holds now goes out (or is refused): leaving it later
    // sends nothing more.
    field->discard_edit();
    if (e.write_password && !tab->_verify_write_password(e.name)) return;
    const double d = field->double_spin()->value();
    RawValue raw;
    try {
        raw = display_to_raw(d, e.scale, e.dtype);
    } catch (const std::exception& ex) {
        mw()->log(QStringLiteral("%1 写入阶段异常：%2").arg(e.name, QString::fromUtf8(ex.what())));
        return;
    }
    const int slave = tab->_slave();

    // Serial-number rows advance the field before the write starts: raw/scale + 1, or raw + 1 when
    // the scale is 0. Scale 10 and raw 123 give 13.3, which is saved truncated as 13. The advance
    // stays whatever the write's outcome.
    if (e.serial_increment) {
        const double next =
            e.scale == 0 ? raw_as_double(raw) + 1 : raw_as_double(raw) / e.scale + 1;
        field->double_spin()->setValue(next);
        {
            QSettings s = main_scope(ACTIVE());
            s.setValue(key_for(addr), static_cast<qint64>(std::trunc(next)));
            s.sync();
        }
        mw()->log(QStringLiteral("[序列号] 立即+1，下一条写入值已显示为 %1").arg(raw_text(RawValue(next))));
    }

    ModbusClient* c = client();
    auto log = logger();
    tab->_run_async(
        [=]() -> std::any {
            // Writes go to write_addr when it is set, while the read-back always reads addr.
            const int waddr = e.write_addr.value_or(e.addr);
            std::vector<uint16_t> words;
            // u16 entries marked multi_write send two words, zero and then the low 16 bits, so raw
            // 70000 becomes {0, 4464}.
            if (e.dtype == QLatin1String("u16") && e.multi_write)
                words = {0, static_cast<uint16_t>(std::get<qint64>(raw) & 0xFFFF)};
            else
                words = value_to_regs(raw, e.dtype);
            WriteReadBack<RawValue> op;
            op.request = QStringLiteral("▶ 写入 %1 (0x10 addr=0x%2 count=%3 raw=%4) ...")
                             .arg(e.name, hex4(waddr))
                             .arg(words.size())
                             .arg(raw_text(raw));
            // The closures capture this function's locals by reference, so they may run only
            // inside write_with_read_back below, before the function returns.
            op.write = [&] {
                c->write_multiple_registers(slave, waddr, words_of(words), e.write_once() ? 0 : 3);
            };
            op.readback = QStringLiteral("◀ 回读 %1 (0x03 读保持 addr=0x%2 count=%3) ...")
                              .arg(e.name, hex4(e.addr))
                              .arg(e.count);
            op.read = [&] { return regs_to_value(c->read_holding_registers(slave, e.addr, e.count), e.dtype); };
            HoldingWrite w;
            w.raw = raw;
            w.readback = write_with_read_back(op, log, w);
            return w;
        },
        [this, e, d](const std::any& res) {
            const HoldingWrite w = std::any_cast<HoldingWrite>(res);
            QLabel* lbl = hold_labels.value(e.addr);
            const QString read =
                w.readback ? fmt_display(raw_to_display(*w.readback, e.scale), e.scale, e.unit, e.decimals)
                           : qwt::tr(QStringLiteral("回读失败"));
            lbl->setText(read);
            set_normal_style(lbl);
            // Non-serial rows save the field only after the write succeeded; serial rows saved
            // their advanced value before the write.
            if (!e.serial_increment && w.ok)
                if (SpinBoxWithArrows* f = hold_inputs.value(e.addr)) _store(e, f->double_spin()->value());
            if (!w.ok)
                mw()->log(QStringLiteral("%1 写入阶段异常：%2").arg(e.name, w.error));
            else if (w.readback && same_raw(*w.readback, w.raw))
                mw()->log(QStringLiteral("✔ 写入成功并校验：%1 = %2").arg(e.name, read));
            else
                mw()->log(QStringLiteral("%1 写入=%2 (原始%3)，回读=%4")
                              .arg(e.name, fmt_display(d, e.scale, e.unit, e.decimals), raw_text(w.raw),
                                   w.readback ? read : QStringLiteral("失败")));
        },
        failed_after_write(hold_labels.value(e.addr), e.name, QStringLiteral("写后回读失败")),
        QString(), e.name);
}

// Setting the fields fires valueChanged, so the defaults are saved to the settings too.
void HoldingSection::reset_to_defaults() {
    for (const RegisterEntry& e : table())
        if (SpinBoxWithArrows* f = hold_inputs.value(e.addr)) f->double_spin()->setValue(default_value(e));
}

void HoldingSection::save_inputs() {
    for (const RegisterEntry& e : table())
        if (SpinBoxWithArrows* f = hold_inputs.value(e.addr)) _store(e, f->double_spin()->value());
}

void HoldingSection::retranslate() {
    retranslate_headers();
    // QMap::value gives null for read-only rows, which then only get their name and description
    // updated.
    for (const RegisterEntry& e : table()) {
        if (QLabel* l = hold_name_labels.value(e.addr)) l->setText(qwt::tr(e.name));
        if (QLabel* l = hold_desc_labels.value(e.addr)) l->setText(qwt::tr(e.desc));
        if (QPushButton* b = hold_buttons.value(e.addr)) b->setText(qwt::tr(QStringLiteral("写　入")));
    }
}

}  // namespace qwt
