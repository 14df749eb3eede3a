// Settings → "数据转发…": the plant link of the current instrument (MQTT
// broker, Modbus TCP view) and its status line. The broker password is
// named by a file only; the dialog never reads or shows the secret.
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
class QSpinBox;
class QTimer;

namespace qwt {

class PlantLinkDialog : public QDialog {
    Q_OBJECT
public:
    // `status` gives the current status line (refreshed once a second).
    PlantLinkDialog(const PlantSettings& s, std::function<QString()> status, QWidget* parent = nullptr);

    PlantSettings settings() const;
    void retranslate();

private:
    QLineEdit* _file_row(const QString& text, QWidget* box, QFormLayout* form, QLabel** label,
                         bool pick_file = true);
    void _refresh_status();
    void _sync_enabled();

    PlantSettings _initial;
    std::function<QString()> _status;

public:
    QGroupBox* box_mqtt = nullptr;
    QGroupBox* box_modbus = nullptr;
    QCheckBox* cb_mqtt = nullptr;
    QLineEdit* ed_host = nullptr;
    QSpinBox* sp_port = nullptr;
    QCheckBox* cb_tls = nullptr;
    QLineEdit* ed_ca = nullptr;
    QLineEdit* ed_cert = nullptr;
    QLineEdit* ed_key = nullptr;
    QLineEdit* ed_user = nullptr;
    QLineEdit* ed_pwfile = nullptr;
    QLineEdit* ed_station = nullptr;
    QLineEdit* ed_prefix = nullptr;
    QSpinBox* sp_queue = nullptr;
    QCheckBox* cb_modbus = nullptr;
    QLineEdit* ed_mb_addr = nullptr;
    QSpinBox* sp_mb_port = nullptr;
    QLabel* lbl_status = nullptr;

private:
    QLabel *lbl_host = nullptr, *lbl_port = nullptr, *lbl_ca = nullptr, *lbl_cert = nullptr, *lbl_key = nullptr,
           *lbl_user = nullptr, *lbl_pwfile = nullptr, *lbl_pw_hint = nullptr, *lbl_station = nullptr,
           *lbl_prefix = nullptr, *lbl_queue = nullptr, *lbl_mb_addr = nullptr, *lbl_mb_port = nullptr,
           *lbl_mb_hint = nullptr;
    QPushButton *btn_ok = nullptr, *btn_cancel = nullptr;
    QTimer* _timer = nullptr;
};

}  // namespace qwt
