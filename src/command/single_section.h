// Third console section: settings of one holding register, written with
// function 06 and read back with function 03. The address, baud and
// decimals rows also move the real-time tab and the connection.
#pragma once
#include "command/command_section.h"
#include "core/command_tables.h"

#include <QMap>
#include <optional>

class QComboBox;

namespace qwt {

class SpinBoxWithArrows;

class SingleSection : public CommandSection {
    Q_OBJECT
public:
    explicit SingleSection(CommandTab* tab);

    struct RowWidget {
        QString kind;  // "int", "choice" or "trigger"
        SpinBoxWithArrows* spin = nullptr;
        QComboBox* combo = nullptr;
    };

    QMap<int, QLabel*> single_name_labels;
    QMap<int, QLabel*> single_current_labels;
    QMap<int, RowWidget> single_widgets;
    QMap<int, QPushButton*> single_buttons;
    QMap<int, QLabel*> single_desc_labels;

    const CommandEntry* _single_by_addr(int addr) const;
    const CommandEntry* _single_by_change(const QString& on_change) const;
    void _send_single_choice(const CommandEntry& cmd, QComboBox* combo);
    void _send_single_int(const CommandEntry& cmd, SpinBoxWithArrows* spin);
    void _send_single_trigger(const CommandEntry& cmd);
    void _readback_deferred(const QString& name, int slave, int addr,
                            std::function<void(std::optional<int>)> on_done);
    void _set_single_int_label(int addr, std::optional<int> value);
    void read_all_single_regs();

    // Default of an "int" row (def, else min) and of a "choice" row (def, else 0).
    static int default_value(const CommandEntry& e);
    void reset_to_defaults();
    void save_inputs();

    void read_all() override { read_all_single_regs(); }
    void retranslate() override;

private:
    QString _choice_text(int addr, int value, bool hex_fallback) const;
    void _store(const CommandEntry& e, int value);
};

}  // namespace qwt
