// First-run choice of the instrument this installation serves.
#pragma once
#include <QDialog>
#include <optional>

namespace qwt {

class SelectInstrumentDialog : public QDialog {
    Q_OBJECT
public:
    explicit SelectInstrumentDialog(QWidget* parent = nullptr);

    std::optional<QString> _key;
    void _choose(const QString& key);
};

}  // namespace qwt
