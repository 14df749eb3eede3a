/*
 * Builds one console row for each holding-register entry of the active single-register table and
 * sends their writes. Choice rows send the selected option's data, int rows the spin value and
 * trigger rows the entry's fixed value, each with function 06 on the tab's async runner and an
 * optional function 03 read-back. The done handlers fill the row's current-value label, log the
 * result and store the input under a key for each address. Rows tagged baud, decimals or addr also
 * pass the new value to the network tab. An address change is read back later at the new slave
 * address.
 */
#include "command/single_section.h"

#include "core/lang.h"
#include "core/network_settings.h"
#include "core/profile.h"
#include "core/window_services.h"
#include "modbus/modbus_client.h"
#include "realtime/network_tab.h"
#include "widgets/combo_arrow_style.h"
#include "widgets/combo_box_item_delegate.h"
#include "widgets/spin_box_with_arrows.h"
#include "widgets/tab_widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qwt {

namespace {
// Read again on every call. The done handlers look up their entry by address through this table
// and return early when it no longer holds that address.
const CommandTable& table() { return *ACTIVE().single_reg_commands; }

// This key is shared by the combo index, the spin value and the stores made after a write. The
// five row maps are keyed by the same address, so a repeated address in the table leaves only its
// last row in them.
QString key_for(int addr) { return QStringLiteral("single_0x") + CommandSection::hex4(addr); }

// Carried back from the worker: the ok and error fields of the base outcome, the value sent, and
// the read-back, which is empty when it was skipped or failed.
struct SingleWrite : CommandSection::WriteOutcome {
    int value = 0;
    std::optional<int> readback;
};

// A function 06 write of v, read back with function 03 from the same register.
CommandSection::WriteReadBack<int> register_write(ModbusClient* c, int slave, int addr, int v,
                                                  const QString& request, const QString& name) {
    // Both lambdas copy the client pointer and the numbers, because they run later on the worker.
    // read keeps the first word of the single register requested.
    CommandSection::WriteReadBack<int> op;
    op.request = request;
    op.write = [=] { c->write_single_register(slave, addr, v); };
    op.readback = QStringLiteral("◀ 回读 %1 (0x03 读保持 addr=0x%2) ...").arg(name, CommandSection::hex4(addr));
    op.read = [=] { return static_cast<int>(c->read_holding_registers(slave, addr, 1).at(0)); };
    return op;
}

// A stored number through a real, cut toward zero; none when it is not one.
std::optional<int> stored_int(const QVariant& v) {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > 2147483647.0) return std::nullopt;
    return static_cast<int>(std::trunc(d));
}
}  // namespace

SingleSection::SingleSection(CommandTab* tab_)
    : CommandSection(tab_, {QStringLiteral("功能"), QStringLiteral("寄存器地址"),
                            QStringLiteral("当前值"), QStringLiteral("设置"),
                            QStringLiteral("操作"), QStringLiteral("说明")}) {
    QSettings s = main_scope(ACTIVE());
    // Grid rows start at 1. Separators are skipped without taking a row, so r counts only register
    // rows.
    int r = 1;
    for (const CommandEntry& e : table()) {
        if (e.is_separator()) continue;
        const int addr = *e.addr;
        single_name_labels[addr] = add_label(r, 0, qwt::tr(e.name));
        add_label(r, 1, addr_text(addr));
        single_current_labels[addr] = add_value_label(r, 2);

        // Trigger rows get a Read button, hidden_button rows a Hidden one and all others Write.
        // The caption is chosen apart from the kind and is the same for Hidden and Write.
        const ButtonKind kind = e.type == QLatin1String("trigger") ? ButtonKind::Read
                                : e.hidden_button                  ? ButtonKind::Hidden
                                                                   : ButtonKind::Write;
        const QString btn_text = e.type == QLatin1String("trigger") ? QStringLiteral("触　发")
                                                                    : QStringLiteral("写　入");
        RowWidget w;
        w.kind = e.type;
        if (e.type == QLatin1String("choice")) {
            auto* combo = new QComboBox(box);
            for (const Option& o : e.options) combo->addItem(qwt::tr(o.first), o.second);
            // Sized by its longest entry in the language shown, also after a
            // change of language (the default keeps the first size).
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            fix_combobox(combo);
            ComboBoxItemDelegate::install(combo);
            // Signals are held off while the stored position is restored, or the change handler
            // below would write it straight back. A stored position that fails to parse or lies
            // outside the list falls back to 0. With no stored key, def is used only when it is in
            // range; otherwise the combo keeps its own first selection.
            combo->blockSignals(true);
            const QString key = key_for(addr);
            if (s.contains(key)) {
                bool ok = false;
                const int pos = s.value(key).toInt(&ok);
                combo->setCurrentIndex(ok && pos >= 0 && pos < combo->count() ? pos : 0);
            } else if (e.def && *e.def >= 0 && *e.def < combo->count()) {
                combo->setCurrentIndex(*e.def);
            }
            combo->blockSignals(false);
            // Each selection change, whether by the operator or by reset_to_defaults, stores the
            // index rather than the option's data.
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    [key](int pos) {
                        QSettings st = main_scope(ACTIVE());
                        st.setValue(key, pos);
                        st.sync();
                    });
            grid->addWidget(combo, r, 3);
            QPushButton* b = add_button(r, 4, qwt::tr(btn_text), kind);
            // The entry is looked up again at click time rather than captured, so a click does
            // nothing if the entry is gone.
            connect(b, &QPushButton::clicked, this, [this, addr, combo] {
                if (const CommandEntry* c = _single_by_addr(addr)) _send_single_choice(*c, combo);
            });
            _bind_return_to_click(combo, b);
            w.combo = combo;
            single_buttons[addr] = b;
        } else if (e.type == QLatin1String("int")) {
            auto* spin = new SpinBoxWithArrows(box, false);
            // A missing bound counts as 0, so a row with neither min nor max is fixed at 0.
            spin->int_spin()->setRange(e.min.value_or(0), e.max.value_or(0));
            const int def = default_value(e);
            // The new key wins over legacy_key. A new key that is present but unreadable gives
            // def, and the legacy key is not consulted.
            std::optional<int> start;
            if (s.contains(key_for(addr)))
                start = stored_int(s.value(key_for(addr)));
            else if (!e.legacy_key.isEmpty() && s.contains(e.legacy_key))
                start = stored_int(s.value(e.legacy_key));
            // Blocked so that restoring does not call _store. setValue also clamps the start value
            // into the range.
            spin->int_spin()->blockSignals(true);
            spin->int_spin()->setValue(start.value_or(def));
            spin->int_spin()->blockSignals(false);
            // Each value change, from typing, stepping or reset_to_defaults, stores both the new
            // key and the legacy key.
            connect(spin->int_spin(), QOverload<int>::of(&QSpinBox::valueChanged), this,
                    [this, addr](int v) {
                        if (const CommandEntry* c = _single_by_addr(addr)) _store(*c, v);
                    });
            grid->addWidget(spin, r, 3);
            QPushButton* b = add_button(r, 4, qwt::tr(btn_text), kind);
            connect(b, &QPushButton::clicked, this, [this, addr, spin] {
                if (const CommandEntry* c = _single_by_addr(addr)) _send_single_int(*c, spin);
            });
            // Return writes; leaving the field writes what the operator
            // changed in it, never a value the program filled in.
            connect(spin, &SpinBoxWithArrows::commitRequested, b, &QPushButton::click);
            // Taking the focus from an edited field would write it too: one
            // click must be one write.
            b->setFocusPolicy(Qt::NoFocus);
            w.spin = spin;
            single_buttons[addr] = b;
        } else {
            // Trigger and any other kinds have no input; their click sends the entry's fixed
            // value.
            add_label(r, 3, QStringLiteral("—"));
            QPushButton* b = add_button(r, 4, qwt::tr(btn_text), kind);
            connect(b, &QPushButton::clicked, this, [this, addr] {
                if (const CommandEntry* c = _single_by_addr(addr)) _send_single_trigger(*c);
            });
            single_buttons[addr] = b;
        }
        // Trigger rows store a RowWidget whose pointers are both null. The reset, save and
        // retranslate loops skip such rows.
        single_widgets[addr] = w;
        single_desc_labels[addr] = add_label(r, 5, qwt::tr(e.desc));
        ++r;
    }
}

const CommandEntry* SingleSection::_single_by_addr(int addr) const { return find_entry(table(), addr); }

// Returns the first non-separator entry with this on_change tag, or null when there is none.
const CommandEntry* SingleSection::_single_by_change(const QString& on_change) const {
    for (const CommandEntry& e : table())
        if (!e.is_separator() && e.on_change == on_change) return &e;
    return nullptr;
}

// For example, an int row with min 5 and no def gives 5, while a choice row without def gives 0
// whatever its min is.
int SingleSection::default_value(const CommandEntry& e) {
    if (e.type == QLatin1String("choice")) return e.def.value_or(0);
    return e.def ? *e.def : e.min.value_or(0);
}

// Also writes legacy_key, so both keys the constructor may read from hold the same value.
void SingleSection::_store(const CommandEntry& e, int value) {
    QSettings s = main_scope(ACTIVE());
    s.setValue(key_for(*e.addr), value);
    if (!e.legacy_key.isEmpty()) s.setValue(e.legacy_key, value);
    s.sync();
}

QString SingleSection::_choice_text(int addr, int value, bool hex_fallback) const {
    // A row without a combo, or an address with no row, goes straight to the fallback text.
    const RowWidget w = single_widgets.value(addr);
    if (w.combo) {
        // Matching is by option data, not by index: a read-back of 9 finds the option whose data
        // is 9.
        const int idx = w.combo->findData(value);
        if (idx >= 0) return w.combo->itemText(idx);
    }
    return hex_fallback ? QStringLiteral("0x") + hex4(value) : QString::number(value);
}

void SingleSection::_send_single_choice(const CommandEntry& cmd, QComboBox* combo) {
    const QVariant data = combo->currentData();
    // No current item, as in an empty combo, sends nothing.
    if (!data.isValid()) return;
    const int v = data.toInt();
    // Everything the worker needs is copied out here. The worker lambda then uses only these
    // copies, not cmd or the widgets.
    const int slave = tab->_slave();
    const int addr = *cmd.addr;
    const QString name = cmd.name;
    const bool noread = cmd.noread;
    ModbusClient* c = client();
    auto log = logger();
    tab->_run_async(
        [=]() -> std::any {
            auto op = register_write(
                c, slave, addr, v,
                QStringLiteral("▶ 写入 %1 (0x06 addr=0x%2 value=0x%3) ...").arg(name, hex4(addr), hex4(v)),
                name);
            // noread rows only write, and their read-back is left empty.
            op.read_back = !noread;
            SingleWrite w;
            w.value = v;
            w.readback = write_with_read_back(op, log, w);
            return w;
        },
        [this, addr, name, combo](const std::any& res) {
            const SingleWrite w = std::any_cast<SingleWrite>(res);
            const CommandEntry* e = _single_by_addr(addr);
            if (!e) return;
            QLabel* lbl = single_current_labels.value(addr);
            // An index of -1 means nothing is selected, so the sent value is shown in hex instead.
            const QString written = combo->currentIndex() >= 0 ? combo->currentText()
                                                               : QStringLiteral("0x") + hex4(w.value);
            auto store_pos = [&] {
                QSettings s = main_scope(ACTIVE());
                s.setValue(key_for(addr), combo->currentIndex());
                s.sync();
            };
            NetworkTab* net = mw()->tab_network();
            // noread rows leave the label unchanged, except the baud row, which shows the written
            // text. The baud sync to the network tab runs even when the write stage failed.
            if (e->noread) {
                if (w.ok) {
                    store_pos();
                    mw()->log(QStringLiteral("✔ %1 已写入").arg(name));
                } else {
                    mw()->log(QStringLiteral("%1 写入阶段异常：%2").arg(name, w.error));
                }
                if (e->on_change == QLatin1String("baud") && net) {
                    lbl->setText(written);
                    set_normal_style(lbl);
                    try {
                        net->sync_baud(w.value);
                        mw()->log(QStringLiteral("▶ 端口配置波特率已同步 = %1").arg(w.value));
                    } catch (const std::exception& ex) {
                        mw()->log(QStringLiteral("同步端口配置波特率失败：%1")
                                      .arg(QString::fromUtf8(ex.what())));
                    }
                }
                return;
            }
            QString value_text;
            // The label shows the read-back's option text, or its hex when no option matches. An
            // empty read-back is marked as a failure.
            if (w.readback) {
                value_text = _choice_text(addr, *w.readback, true);
                lbl->setText(value_text);
                set_normal_style(lbl);
            } else {
                value_text = qwt::tr(QStringLiteral("回读失败"));
                lbl->setText(value_text);
                set_failure_style(lbl);
            }
            // The index is stored after a good write stage even when the read-back differs from
            // the value sent.
            if (w.ok) store_pos();
            if (!w.ok)
                mw()->log(QStringLiteral("%1 写入阶段异常：%2").arg(name, w.error));
            else if (w.readback && *w.readback == w.value)
                mw()->log(QStringLiteral("✔ %1 -> %2 写入成功并校验，当前值=%3")
                              .arg(name, written, value_text));
            else
                mw()->log(QStringLiteral("%1 写入=%2，回读=%3").arg(name, written, value_text));
            // Decimals follow the read-back, not the sent value. Any exception from the network
            // tab is ignored.
            if (e->on_change == QLatin1String("decimals") && w.readback && net) {
                try {
                    net->set_decimals(*w.readback);
                } catch (...) {
                }
            }
        },
        failed_after_write(single_current_labels.value(addr), name, QStringLiteral("写后回读失败")),
        QString(), name);
}

void SingleSection::_send_single_int(const CommandEntry& cmd, SpinBoxWithArrows* spin) {
    // What the field holds now goes out (or is refused): leaving it later
    // sends nothing more.
    spin->discard_edit();
    // A refused password returns before anything is sent. The discard_edit above keeps a later
    // focus loss from sending either.
    if (cmd.write_password && !tab->_verify_write_password(cmd.name)) return;
    const int v = spin->int_spin()->value();
    // The addr row changes the slave address itself, which affects the read-back below.
    const bool is_addr = cmd.on_change == QLatin1String("addr");
    const int slave = tab->_slave(is_addr);
    const int addr = *cmd.addr;
    const QString name = cmd.name;
    const std::optional<int> sync_addr = cmd.sync_write_addr;
    ModbusClient* c = client();
    auto log = logger();
    tab->_run_async(
        [=]() -> std::any {
            auto op = register_write(
                c, slave, addr, v,
                QStringLiteral("▶ 写入 %1 (0x06 addr=0x%2 value=%3) ...").arg(name, hex4(addr)).arg(v),
                name);
            // Replaces register_write's write so the same value can also go to sync_write_addr
            // after a pause. The request and read-back texts stay as register_write set them.
            op.write = [=] {
                c->write_single_register(slave, addr, v);
                // A cancel during this pause also ends the settling pause at
                // once: no second write and no read-back.
                if (!sync_addr || !Runner::pause(50)) return;
                log(QStringLiteral("▶ 同步写入 (0x06 addr=0x%1 value=%2) ...").arg(hex4(*sync_addr)).arg(v));
                c->write_single_register(slave, *sync_addr, v);
            };
            // The device answers at its new address only.
            op.read_back = !is_addr;
            SingleWrite w;
            w.value = v;
            w.readback = write_with_read_back(op, log, w);
            return w;
        },
        [this, addr, name, is_addr, spin](const std::any& res) {
            const SingleWrite w = std::any_cast<SingleWrite>(res);
            const CommandEntry* e = _single_by_addr(addr);
            if (!e) return;
            QLabel* lbl = single_current_labels.value(addr);
            const QString read = w.readback ? QString::number(*w.readback)
                                            : qwt::tr(QStringLiteral("回读失败"));
            // The addr row's label is left for the deferred read-back below.
            if (!is_addr) {
                lbl->setText(read);
                set_normal_style(lbl);
            }
            // After a good write stage this stores the spin's value as it is now, on completion.
            if (w.ok) _store(*e, spin->int_spin()->value());
            NetworkTab* net = mw()->tab_network();
            if (is_addr && net) {
                try {
                    net->sync_addr(w.value);
                    mw()->log(QStringLiteral("▶ 端口配置地址已同步 = %1").arg(w.value));
                } catch (const std::exception& ex) {
                    mw()->log(QStringLiteral("同步端口配置地址失败：%1").arg(QString::fromUtf8(ex.what())));
                }
                // Reads at the new slave address w.value once the connection is open again. The
                // result fills the label through _set_single_int_label.
                _readback_deferred(name, w.value, addr,
                                   [this, addr](std::optional<int> v) { _set_single_int_label(addr, v); });
            }
            if (!w.ok)
                mw()->log(QStringLiteral("%1 写入阶段异常：%2").arg(name, w.error));
            else if (is_addr)
                mw()->log(QStringLiteral("✔ %1 -> %2 已写入，改地址后回读校验").arg(name).arg(w.value));
            else if (w.readback && *w.readback == w.value)
                mw()->log(QStringLiteral("✔ %1 -> %2 写入成功并校验，当前值=%3").arg(name).arg(w.value).arg(*w.readback));
            else
                mw()->log(QStringLiteral("%1 写入=%2，回读=%3")
                              .arg(name)
                              .arg(w.value)
                              .arg(w.readback ? QString::number(*w.readback) : QStringLiteral("失败")));
        },
        failed_after_write(single_current_labels.value(addr), name, QStringLiteral("写后回读失败")),
        QString(), name);
}

void SingleSection::_send_single_trigger(const CommandEntry& cmd) {
    // An entry without a value sends 0.
    const int v = cmd.value.value_or(0);
    const int slave = tab->_slave();
    const int addr = *cmd.addr;
    const QString name = cmd.name;
    ModbusClient* c = client();
    auto log = logger();
    tab->_run_async(
        [=]() -> std::any {
            auto op = register_write(
                c, slave, addr, v,
                QStringLiteral("▶ 触发 %1 (0x06 addr=0x%2 value=0x%3) ...").arg(name, hex4(addr), hex4(v)),
                name);
            // Only trigger rows set read_failure_raises. The done handler below just returns when
            // the read-back is empty.
            op.read_failure_raises = true;
            SingleWrite w;
            w.value = v;
            w.readback = write_with_read_back(op, log, w);
            return w;
        },
        [this, addr, name](const std::any& res) {
            const SingleWrite w = std::any_cast<SingleWrite>(res);
            if (!w.readback) return;
            QLabel* lbl = single_current_labels.value(addr);
            lbl->setText(QString::number(*w.readback));
            // The trigger label gets this fixed style instead of set_normal_style.
            lbl->setStyleSheet(QStringLiteral("color:#19be6b;font-weight:bold;"));
            if (*w.readback == w.value)
                mw()->log(QStringLiteral("%1 已触发并校验（回读=%2）").arg(name).arg(*w.readback));
            else
                mw()->log(QStringLiteral("%1 已触发，回读=%2").arg(name).arg(*w.readback));
        },
        failed_after_write(single_current_labels.value(addr), name, QStringLiteral("触发后回读失败")),
        QString(), name);
}

// On the worker, waits for the client to report open, polling up to 500 times with pause(10), then
// pauses 350 more before reading one register at slave. A pause that returns false gives none
// without reading. A read exception is logged and also gives none. on_done then receives the
// optional.
void SingleSection::_readback_deferred(const QString& name, int slave, int addr,
                                       std::function<void(std::optional<int>)> on_done) {
    ModbusClient* c = client();
    auto log = logger();
    tab->_run_direct(
        [=]() -> std::any {
            // If the client never opens within the polls, the loop simply ends and the read is
            // still tried.
            for (int i = 0; i < 500 && !c->is_open(); ++i)
                if (!Runner::pause(10)) return std::optional<int>();
            if (!Runner::pause(350)) return std::optional<int>();
            log(QStringLiteral("◀ 回读 %1 (0x03 读保持 addr=0x%2) ...").arg(name, hex4(addr)));
            try {
                return std::optional<int>(c->read_holding_registers(slave, addr, 1).at(0));
            } catch (const std::exception& ex) {
                log(QStringLiteral("  回读失败：%1").arg(QString::fromUtf8(ex.what())));
                return std::optional<int>();
            }
        },
        [on_done](const std::any& res) { on_done(std::any_cast<std::optional<int>>(res)); },
        [this, name](const QString& err) { mw()->log(QStringLiteral("%1 回读失败：%2").arg(name, err)); });
}

void SingleSection::_set_single_int_label(int addr, std::optional<int> value) {
    QLabel* lbl = single_current_labels.value(addr);
    if (!lbl) return;
    if (value) {
        lbl->setText(QString::number(*value));
        set_normal_style(lbl);
    } else {
        lbl->setText(qwt::tr(QStringLiteral("回读失败")));
        set_failure_style(lbl);
    }
}

void SingleSection::read_all_single_regs() {
    // Uses the main window's slave address, not the tab's _slave().
    const int slave = mw()->slave_addr();
    QVector<int> addrs;
    for (const CommandEntry& e : table())
        if (!e.is_separator() && !e.noread) addrs << *e.addr;
    ModbusClient* c = client();
    tab->_run_async(
        [=]() -> std::any {
            // The done handler reads the result as pairs of address and optional value.
            return read_each(addrs, [c, slave](int a) -> std::optional<int> {
                return c->read_holding_registers(slave, a, 1).at(0);
            });
        },
        [this](const std::any& res) {
            NetworkTab* net = mw()->tab_network();
            for (const auto& [a, v] : std::any_cast<Reads>(res)) {
                const CommandEntry* e = _single_by_addr(a);
                QLabel* lbl = single_current_labels.value(a);
                // Rows without a value keep their previous text and style; nothing marks them as
                // failed here.
                if (!v || !e || !lbl) continue;
                // Unlike a single write, an unmatched choice value is shown in decimal, not hex.
                lbl->setText(e->type == QLatin1String("choice") ? _choice_text(a, *v, false)
                                                               : QString::number(*v));
                if (e->on_change == QLatin1String("decimals") && net) {
                    try {
                        net->set_decimals(*v);
                    } catch (...) {
                    }
                }
            }
        },
        nullptr, QString(), QStringLiteral("读取全部单寄存器"));
}

// Signals are not blocked, so each value that actually changes fires the store handlers and the
// default is saved too. An unchanged value fires nothing.
void SingleSection::reset_to_defaults() {
    for (const CommandEntry& e : table()) {
        if (e.is_separator()) continue;
        const RowWidget w = single_widgets.value(*e.addr);
        if (w.spin)
            w.spin->int_spin()->setValue(default_value(e));
        else if (w.combo && w.combo->count() > 0)
            w.combo->setCurrentIndex(std::clamp(default_value(e), 0, w.combo->count() - 1));
    }
}

// Combo rows store their index, and int rows their value plus legacy_key. Trigger rows store
// nothing.
void SingleSection::save_inputs() {
    QSettings s = main_scope(ACTIVE());
    for (const CommandEntry& e : table()) {
        if (e.is_separator()) continue;
        const RowWidget w = single_widgets.value(*e.addr);
        if (w.spin) {
            const int v = w.spin->int_spin()->value();
            s.setValue(key_for(*e.addr), v);
            if (!e.legacy_key.isEmpty()) s.setValue(e.legacy_key, v);
        } else if (w.combo) {
            s.setValue(key_for(*e.addr), w.combo->currentIndex());
        }
    }
    // A single sync after all rows are written.
    s.sync();
}

void SingleSection::retranslate() {
    retranslate_headers();
    for (const CommandEntry& e : table()) {
        if (e.is_separator()) continue;
        const int addr = *e.addr;
        if (QLabel* l = single_name_labels.value(addr)) l->setText(qwt::tr(e.name));
        if (QLabel* l = single_desc_labels.value(addr)) l->setText(qwt::tr(e.desc));
        const RowWidget w = single_widgets.value(addr);
        if (w.combo)
            for (int i = 0; i < w.combo->count() && i < e.options.size(); ++i)
                w.combo->setItemText(i, qwt::tr(e.options[i].first));
        if (QPushButton* b = single_buttons.value(addr))
            b->setText(qwt::tr(e.type == QLatin1String("trigger") ? QStringLiteral("触　发")
                                                                   : QStringLiteral("写　入")));
    }
}

}  // namespace qwt
