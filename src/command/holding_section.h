// Fourth console section: values of one to four holding registers, read
// with function 03 and written with function 16 in display units, each
// write confirmed or contradicted by a read-back.
#pragma once
#include "command/command_section.h"
#include "core/command_tables.h"

#include <QMap>

namespace qwt {

class SpinBoxWithArrows;

class HoldingSection : public CommandSection {
    Q_OBJECT
public:
    explicit HoldingSection(CommandTab* tab);

    QMap<int, QLabel*> hold_name_labels;
    QMap<int, QLabel*> hold_labels;
    QMap<int, SpinBoxWithArrows*> hold_inputs;
    QMap<int, QPushButton*> hold_buttons;
    QMap<int, QLabel*> hold_desc_labels;

    const RegisterEntry* _reg_by_addr(int addr) const;
    void _read_holding(int addr);
    void read_all_holdings();
    void _write_holding(int addr);

    // Decimals of a writable row's field.
    static int field_decimals(const RegisterEntry& e);
    // def, else min, else 0.
    static double default_value(const RegisterEntry& e);
    void reset_to_defaults();
    void save_inputs();

    void read_all() override { read_all_holdings(); }
    void retranslate() override;

private:
    void _store(const RegisterEntry& e, double value);
};

}  // namespace qwt
