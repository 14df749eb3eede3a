// Settings → "数据转发…": the plant link of the current instrument (MQTT
// broker, Modbus TCP view) and its status line. The broker password is
// named by a file only; the dialog never reads or shows the secret. The
// numbers are typed as text and judged with the rest on OK
// (PlantSettings::problem), so that a wrong one is named, not swallowed.
#pragma once
#include "plant/plant_settings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QFormLayout;
class QPushButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace qwt {

class PlantLinkDialog : public QDialog {
    Q_OBJECT
public:
    // `status` gives the current status line (refreshed once a second).
    PlantLinkDialog(const PlantSettings& s, std::function<QString()> status, QWidget* parent = nullptr);

    PlantSettings settings() const;
    void retranslate();
    // OK closes the dialog only for settings that can be used; otherwise the
    // error line says what to fix.
    void accept() override;

private:
    QLineEdit* _file_row(const QString& text, QWidget* box, QFormLayout* form, QLabel** label,
                         bool pick_file = true);
    void _refresh_status();
    QString _problem() const;
    void _sync_enabled();
    QLineEdit* _number_row(int value, QWidget* box, QFormLayout* form, QLabel** label, const QString& unit = QString());

    PlantSettings _initial;
    std::function<QString()> _status;

public:
    QGroupBox* box_mqtt = nullptr;
    QGroupBox* box_modbus = nullptr;
    QCheckBox* cb_mqtt = nullptr;
    QLineEdit* ed_host = nullptr;
    QLineEdit* ed_port = nullptr;
    QCheckBox* cb_tls = nullptr;
    QLineEdit* ed_ca = nullptr;
    QLineEdit* ed_cert = nullptr;
    QLineEdit* ed_key = nullptr;
    QLineEdit* ed_user = nullptr;
    QLineEdit* ed_pwfile = nullptr;
    QLineEdit* ed_station = nullptr;
    QLineEdit* ed_prefix = nullptr;
    QLineEdit* ed_queue = nullptr;
    QCheckBox* cb_modbus = nullptr;
    QLineEdit* ed_mb_addr = nullptr;
    QLineEdit* ed_mb_port = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* lbl_error = nullptr;
    QPushButton* btn_ok = nullptr;
    QPushButton* btn_cancel = nullptr;

private:
    QLabel *lbl_host = nullptr, *lbl_port = nullptr, *lbl_ca = nullptr, *lbl_cert = nullptr, *lbl_key = nullptr,
           *lbl_user = nullptr, *lbl_pwfile = nullptr, *lbl_pw_hint = nullptr, *lbl_station = nullptr,
           *lbl_prefix = nullptr, *lbl_queue = nullptr, *lbl_mb_addr = nullptr, *lbl_mb_port = nullptr,
           *lbl_mb_hint = nullptr;
    QTimer* _timer = nullptr;
};

}  // namespace qwt
