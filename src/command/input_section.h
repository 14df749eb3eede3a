// First console section: the read-only input registers (function 04).
#pragma once
#include "command/command_section.h"
#include "core/command_tables.h"

#include <QMap>

namespace qwt {

// One grid row per input register of the active profile, with the maps keyed by register address;
// read_all reads every register in one runner, while a row's button reads only its own.
class InputSection : public CommandSection {
    Q_OBJECT
public:
    explicit InputSection(CommandTab* tab);

    QMap<int, QLabel*> input_name_labels;
    QMap<int, QLabel*> input_labels;
    QMap<int, QPushButton*> input_read_buttons;
    QMap<int, QLabel*> input_desc_labels;

    const RegisterEntry* _input_reg_by_addr(int addr) const;
    void _read_input_reg(int addr);
    void read_all_input_regs();

    void read_all() override { read_all_input_regs(); }
    void retranslate() override;
};

}  // namespace qwt
