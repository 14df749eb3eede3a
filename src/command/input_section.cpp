/*
 * Lays out one grid row per input register of the active profile, each with a read button, and
 * fills the value labels from the device. A row's button reads just that register; read_all reads
 * the whole table in one runner. Both hand their work to the tab's _run_async, decode the
 * registers off the window thread with the entry's dtype, and format the result with its scale and
 * unit on the window thread.
 */
#include "command/input_section.h"

#include "core/lang.h"
#include "core/profile.h"
#include "core/register_codec.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <optional>
#include <tuple>
#include <vector>

namespace qwt {

namespace {
const RegisterTable& table() { return *ACTIVE().input_registers; }

// One register's result in a batch read: raw is empty when that read threw, and error then holds
// the message.
struct InputRead {
    int addr;
    std::optional<RawValue> raw;
    QString error;
};
}  // namespace

InputSection::InputSection(CommandTab* tab_)
    : CommandSection(tab_, {QStringLiteral("功能"), QStringLiteral("寄存器地址"),
                            QStringLiteral("当前值"), QStringLiteral("操作"),
                            QStringLiteral("说明")}) {
    int r = 1;
    for (const RegisterEntry& e : table()) {
        input_name_labels[e.addr] = add_label(r, 0, qwt::tr(e.name));
        add_label(r, 1, addr_text(e.addr));
        input_labels[e.addr] = add_value_label(r, 2);
        QPushButton* b = add_button(r, 3, qwt::tr(QStringLiteral("读　取")), ButtonKind::Read);
        const int addr = e.addr;
        connect(b, &QPushButton::clicked, this, [this, addr] { _read_input_reg(addr); });
        input_read_buttons[e.addr] = b;
        input_desc_labels[e.addr] = add_label(r, 4, qwt::tr(e.desc));
        ++r;
    }
}

const RegisterEntry* InputSection::_input_reg_by_addr(int addr) const {
    return find_entry(table(), addr);
}

void InputSection::_read_input_reg(int addr) {
    const RegisterEntry* found = _input_reg_by_addr(addr);
    if (!found) return;
    const RegisterEntry e = *found;
    const int slave = mw()->slave_addr();
    ModbusClient* c = client();
    auto log = logger();
    tab->_run_async(
        [=]() -> std::any {
            log(QStringLiteral("▶ 读取 %1 (0x04 addr=0x%2 count=%3) ...")
                    .arg(e.name, hex4(e.addr))
                    .arg(e.count));
            return regs_to_value(c->read_input_registers(slave, e.addr, e.count), e.dtype);
        },
        [this, e](const std::any& res) {
            const RawValue raw = std::any_cast<RawValue>(res);
            const QString text = fmt_display(raw_to_display(raw, e.scale), e.scale, e.unit);
            input_labels[e.addr]->setText(text);
            mw()->log(QStringLiteral("✔ 读取 %1 = %2 (原始 %3)").arg(e.name, text, raw_text(raw)));
        },
        [this, e](const QString& err) {
            QLabel* lbl = input_labels[e.addr];
            lbl->setText(qwt::tr(QStringLiteral("读取失败")));
            set_failure_style(lbl);
            mw()->log(QStringLiteral("%1 读取失败：%2").arg(e.name, err));
        },
        QString(), e.name);
}

void InputSection::read_all_input_regs() {
    const int slave = mw()->slave_addr();
    // The table is copied by value so the worker iterates its own list.
    const RegisterTable entries = table();
    ModbusClient* c = client();
    tab->_run_async(
        [=]() -> std::any {
            std::vector<InputRead> out;
            for (const RegisterEntry& e : entries) {
                // Cancellation is checked between registers; the results gathered so far are still
                // returned and shown.
                if (Runner::current_cancelled()) break;
                try {
                    out.push_back({e.addr,
                                   regs_to_value(c->read_input_registers(slave, e.addr, e.count),
                                                 e.dtype),
                                   QString()});
                } catch (const std::exception& ex) {
                    out.push_back({e.addr, std::nullopt, QString::fromUtf8(ex.what())});
                }
            }
            return out;
        },
        [this](const std::any& res) {
            for (const InputRead& r : std::any_cast<std::vector<InputRead>>(res)) {
                // Entries are looked up again by address; any result without an entry or a label
                // in this section is skipped.
                const RegisterEntry* e = _input_reg_by_addr(r.addr);
                QLabel* lbl = input_labels.value(r.addr);
                if (!e || !lbl) continue;
                if (!r.raw) {
                    lbl->setText(qwt::tr(QStringLiteral("读取失败")));
                    set_failure_style(lbl);
                    continue;
                }
                lbl->setText(fmt_display(raw_to_display(*r.raw, e->scale), e->scale, e->unit));
                // A success also clears a failure style left by an earlier read.
                set_normal_style(lbl);
            }
        },
        nullptr, QString(), QStringLiteral("读取全部输入寄存器"));
}

void InputSection::retranslate() {
    retranslate_headers();
    for (const RegisterEntry& e : table()) {
        if (QLabel* l = input_name_labels.value(e.addr)) l->setText(qwt::tr(e.name));
        if (QLabel* l = input_desc_labels.value(e.addr)) l->setText(qwt::tr(e.desc));
        if (QPushButton* b = input_read_buttons.value(e.addr))
            b->setText(qwt::tr(QStringLiteral("读　取")));
    }
}

}  // namespace qwt
