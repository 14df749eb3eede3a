// Second console section: coils, written with function 05 and read back
// with function 01. Trigger rows fire one value, choice rows one per option.
#pragma once
#include "command/command_section.h"
#include "core/command_tables.h"

#include <QMap>

namespace qwt {

class CoilSection : public CommandSection {
    Q_OBJECT
public:
    explicit CoilSection(CommandTab* tab);

    QMap<int, QLabel*> coil_name_labels;
    QMap<int, QLabel*> coil_current_labels;
    QMap<int, QList<QPushButton*>> coil_buttons;
    QMap<int, QLabel*> coil_desc_labels;

    const CommandEntry* _coil_by_addr(int addr) const;
    static QString _coil_text_for_value(const CommandEntry& cmd, long long value);
    void _send_coil_value(const CommandEntry& cmd, int value, const QString& text);
    void _send_coil_trigger(const CommandEntry& cmd);
    void read_all_coils();

    void read_all() override { read_all_coils(); }
    void retranslate() override;
};

}  // namespace qwt
