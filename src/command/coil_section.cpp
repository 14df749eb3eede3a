/*
 * Builds the coil rows of the console from the active profile's coil table and runs their writes
 * and reads on the tab's runner threads. The constructor lays out one grid row per entry and keeps
 * each row's labels and buttons in maps keyed by coil address. Button clicks look the entry up
 * again by that address and call the value or trigger send. Each send copies what it needs, runs a
 * function 05 write with its function 01 read-back through write_with_read_back off the GUI
 * thread, then updates the row's label and logs in the ok handler; a raised read-back goes to the
 * failed_after_write handler instead. read_all_coils reads only rows that show a current value,
 * and retranslate re-labels the rows in table order.
 */
#include "command/coil_section.h"

#include "core/lang.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"

#include <QHBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <optional>
#include <stdexcept>
#include <vector>

namespace qwt {

namespace {
// ACTIVE() is dereferenced on every call, so each lookup sees the table of the profile active at
// that moment.
const CommandTable& table() { return *ACTIVE().coil_commands; }

// Only choice rows not marked hide_current get a current-value label; read_all_coils filters on
// coil_current_labels, so trigger rows and hidden rows are never read.
bool shows_current(const CommandEntry& e) {
    return e.type == QLatin1String("choice") && !e.hide_current;
}

// Carried from the runner thread to the ok handler inside std::any: value is what was written,
// option the button text (empty for triggers), readback absent when no read was made.
struct CoilWrite : CommandSection::WriteOutcome {
    int value = 0;
    QString option;
    std::optional<int> readback;
};

// A coil write read back with function 01; rows without a read-back return
// at once, so that a device switched off by it causes no wait and no error.
CommandSection::WriteReadBack<int> coil_write(ModbusClient* c, int slave, int addr, int value,
                                              bool noread, const QString& request,
                                              const QString& name, bool once = false) {
    CommandSection::WriteReadBack<int> op;
    op.request = request;
    op.write = [=] { c->write_coil(slave, addr, value, once ? 0 : 3); };
    op.read_back = !noread;
    // With noread set, write_with_read_back returns right after the write, without the SETTLE_MS
    // pause.
    op.settle_without_read_back = false;
    op.readback = QStringLiteral("◀ 回读 %1 (0x01 读线圈 addr=0x%2) ...").arg(name, CommandSection::hex4(addr));
    op.read = [=] {
        const std::vector<int> bits = c->read_coils(slave, addr, 1);
        if (bits.empty()) throw std::runtime_error("empty coil reply");
        return bits.front();
    };
    // A failed read, including the empty reply thrown above, leaves the runner function, so the
    // tab's err path and failed_after_write handle it instead of the ok handler.
    op.read_failure_raises = true;
    return op;
}
}  // namespace

CoilSection::CoilSection(CommandTab* tab_)
    : CommandSection(tab_, {QStringLiteral("功能"), QStringLiteral("寄存器地址"),
                            QStringLiteral("当前值"), QStringLiteral("操作"),
                            QStringLiteral("说明")}) {
    // Options whose value equals on_value get the On button colour, all others the Write colour.
    const int on_value = ACTIVE().on_value;
    // Row 0 holds the headers from CommandSection; separators use up a row too, as an empty
    // 28-pixel label spanning all five columns.
    int r = 1;
    for (const CommandEntry& e : table()) {
        if (e.is_separator()) {
            auto* gap = new QLabel(box);
            gap->setFixedHeight(28);
            grid->addWidget(gap, r++, 0, 1, 5);
            continue;
        }
        // The maps below are keyed by this address, so two entries with the same address leave
        // only the later row's widgets in them.
        const int addr = *e.addr;
        coil_name_labels[addr] = add_label(r, 0, qwt::tr(e.name));
        add_label(r, 1, addr_text(addr));
        if (shows_current(e))
            coil_current_labels[addr] = add_value_label(r, 2);
        else
            add_label(r, 2, QString());

        auto* cell = new QWidget(box);
        // The tab's grey would otherwise cover the stripe beside the buttons.
        cell->setObjectName(QStringLiteral("coilCell"));
        cell->setStyleSheet(QStringLiteral("QWidget#coilCell{background:transparent;}"));
        auto* hl = new QHBoxLayout(cell);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(6);
        QList<QPushButton*> buttons;
        if (e.type == QLatin1String("trigger")) {
            auto* b = new QPushButton(qwt::tr(QStringLiteral("触　发")), cell);
            b->setFixedWidth(100);
            b->setStyleSheet(button_css(ButtonKind::Read));
            // Handlers capture the address, not the entry, and look it up at click time; an
            // address no longer in the table makes the click do nothing.
            connect(b, &QPushButton::clicked, this, [this, addr] {
                if (const CommandEntry* c = _coil_by_addr(addr)) _send_coil_trigger(*c);
            });
            hl->addWidget(b);
            hl->addStretch();
            buttons << b;
        } else {
            for (const Option& o : e.options) {
                auto* b = new QPushButton(qwt::tr(o.first), cell);
                b->setFixedWidth(70);
                b->setStyleSheet(button_css(o.second == on_value ? ButtonKind::On : ButtonKind::Write));
                const int value = o.second;
                const QString text = o.first;
                connect(b, &QPushButton::clicked, this, [this, addr, value, text] {
                    if (const CommandEntry* c = _coil_by_addr(addr)) _send_coil_value(*c, value, text);
                });
                hl->addWidget(b);
                buttons << b;
            }
        }
        grid->addWidget(cell, r, 3);
        // Buttons are stored in the order of e.options, which retranslate relies on to pair them
        // again.
        coil_buttons[addr] = buttons;
        coil_desc_labels[addr] = add_label(r, 4, qwt::tr(e.desc));
        ++r;
    }
}

const CommandEntry* CoilSection::_coil_by_addr(int addr) const { return find_entry(table(), addr); }

// For a choice entry with option ("开", 1), value 1 gives the translated "开"; a value with no
// option, or any non-choice entry, gives hex, e.g. 1 → "0x0001".
QString CoilSection::_coil_text_for_value(const CommandEntry& cmd, long long value) {
    if (cmd.type == QLatin1String("choice"))
        for (const Option& o : cmd.options)
            if (o.second == value) return qwt::tr(o.first);
    return QStringLiteral("0x") + hex4(value);
}

void CoilSection::_send_coil_value(const CommandEntry& cmd, int value, const QString& text) {
    const int slave = tab->_slave();
    // Values listed in noread_values are written without a read-back.
    const bool noread = cmd.noread_values.contains(value);
    const int addr = *cmd.addr;
    const QString name = cmd.name;
    ModbusClient* c = client();
    // Everything the runner lambda uses is copied into locals first, so the worker thread reads no
    // member of this section.
    auto log = logger();
    tab->_run_async(
        [=]() -> std::any {
            CoilWrite w;
            w.value = value;
            w.option = text;
            w.readback = write_with_read_back(
                coil_write(c, slave, addr, value, noread,
                           QStringLiteral("▶ 写入 %1 -> %2 (0x05 addr=0x%3 value=0x%4) ...")
                               .arg(name, text, hex4(addr), hex4(value)),
                           name),
                log, w);
            return w;
        },
        [this, addr, name](const std::any& res) {
            const CoilWrite w = std::any_cast<CoilWrite>(res);
            QLabel* lbl = coil_current_labels.value(addr);
            const CommandEntry* e = _coil_by_addr(addr);
            // Without a read-back, the label shows the option text that was sent, and the log
            // reports either success or the write's error.
            if (!w.readback) {
                if (lbl) {
                    lbl->setText(qwt::tr(w.option));
                    set_normal_style(lbl);
                }
                mw()->log(w.ok ? QStringLiteral("✔ %1 -> %2 已发送").arg(name, w.option)
                               : QStringLiteral("%1 写入异常：%2").arg(name, w.error));
                return;
            }
            // If the entry is no longer in the table, the raw value is shown as hex.
            const QString read = e ? _coil_text_for_value(*e, *w.readback)
                                   : QStringLiteral("0x") + hex4(*w.readback);
            if (lbl) {
                lbl->setText(read);
                set_normal_style(lbl);
            }
            // The write error is logged on its own because the read-back still follows a failed
            // write; the comparison then shows whether the device holds the value anyway.
            if (!w.ok) mw()->log(QStringLiteral("%1 写入阶段异常：%2").arg(name, w.error));
            if (*w.readback == w.value)
                mw()->log(QStringLiteral("✔ %1 -> %2 写入成功并校验，当前=%3").arg(name, w.option, read));
            else
                mw()->log(QStringLiteral("%1 写入=%2，回读=%3").arg(name, w.option, read));
        },
        failed_after_write(coil_current_labels.value(addr), name, QStringLiteral("写后回读失败")),
        QString(), name);
}

void CoilSection::_send_coil_trigger(const CommandEntry& cmd) {
    const int slave = tab->_slave();
    // A trigger entry without a value writes 0.
    const int value = cmd.value.value_or(0);
    const bool noread = cmd.noread;
    const bool once = cmd.write_once;
    const int addr = *cmd.addr;
    const QString name = cmd.name;
    ModbusClient* c = client();
    auto log = logger();
    tab->_run_async(
        [=]() -> std::any {
            CoilWrite w;
            w.value = value;
            w.readback = write_with_read_back(
                coil_write(c, slave, addr, value, noread,
                           QStringLiteral("▶ 触发 %1 (写 0x05 addr=0x%2 value=0x%3) ...")
                               .arg(name, hex4(addr), hex4(value)),
                           name, once),
                log, w);
            return w;
        },
        [this, addr, name](const std::any& res) {
            const CoilWrite w = std::any_cast<CoilWrite>(res);
            if (!w.readback) {
                mw()->log(w.ok ? QStringLiteral("✔ %1 已触发").arg(name)
                               : QStringLiteral("%1 触发异常：%2").arg(name, w.error));
                return;
            }
            // Trigger rows get no current-value label (shows_current accepts only choice rows), so
            // this lookup normally gives null and only the log shows the read-back.
            if (QLabel* lbl = coil_current_labels.value(addr)) {
                lbl->setText(QStringLiteral("0x") + hex4(*w.readback));
                set_normal_style(lbl);
            }
            if (*w.readback == w.value)
                mw()->log(QStringLiteral("%1 已触发并校验（回读 0x%2）").arg(name, hex4(*w.readback)));
            else
                mw()->log(QStringLiteral("%1 已触发，回读 0x%2").arg(name, hex4(*w.readback)));
        },
        failed_after_write(coil_current_labels.value(addr), name, QStringLiteral("触发后回读失败")),
        QString(), name);
}

void CoilSection::read_all_coils() {
    // Uses the window's slave address directly, where the sends go through tab->_slave().
    const int slave = mw()->slave_addr();
    QVector<int> addrs;
    for (const CommandEntry& e : table())
        if (!e.is_separator() && coil_current_labels.contains(*e.addr)) addrs << *e.addr;
    ModbusClient* c = client();
    tab->_run_async(
        [=]() -> std::any {
            // An empty reply gives an absent value; read_each also turns thrown reads into absent
            // values and stops early on cancel, so the list may cover fewer addresses.
            return read_each(addrs, [c, slave](int a) -> std::optional<int> {
                const std::vector<int> bits = c->read_coils(slave, a, 1);
                if (bits.empty()) return std::nullopt;
                return bits.front();
            });
        },
        [this](const std::any& res) {
            for (const auto& [a, v] : std::any_cast<Reads>(res)) {
                if (!v) continue;
                const CommandEntry* e = _coil_by_addr(a);
                QLabel* lbl = coil_current_labels.value(a);
                if (e && lbl) lbl->setText(_coil_text_for_value(*e, *v));
            }
        },
        nullptr, QString(), QStringLiteral("读取全部线圈"));
}

void CoilSection::retranslate() {
    retranslate_headers();
    for (const CommandEntry& e : table()) {
        if (e.is_separator()) continue;
        const int addr = *e.addr;
        if (QLabel* l = coil_name_labels.value(addr)) l->setText(qwt::tr(e.name));
        if (QLabel* l = coil_desc_labels.value(addr)) l->setText(qwt::tr(e.desc));
        const QList<QPushButton*> buttons = coil_buttons.value(addr);
        if (e.type == QLatin1String("trigger")) {
            if (!buttons.isEmpty()) buttons.front()->setText(qwt::tr(QStringLiteral("触　发")));
        } else {
            // Pairs buttons and options up to the shorter of both lists, so a table whose option
            // count changed cannot index past either list.
            for (int i = 0; i < buttons.size() && i < e.options.size(); ++i)
                buttons[i]->setText(qwt::tr(e.options[i].first));
        }
    }
}

}  // namespace qwt
