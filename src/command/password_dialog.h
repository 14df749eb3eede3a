// Asks for the write password of the factory rows. The entry is checked off
// the window thread (the hash is deliberately slow), and repeated wrong
// entries lock the dialog for a while (PasswordGate).
#pragma once
#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qwt {

class PasswordGate;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum Outcome { Cancelled, Wrong, Accepted };
    // Runs on a worker thread; must not touch widgets or the active profile.
    using Verifier = std::function<bool(const QString&)>;

    PasswordDialog(Verifier verify, PasswordGate& gate, QWidget* parent = nullptr);

    Outcome outcome() const { return outcome_; }

    QLineEdit* edit = nullptr;
    QLabel* lbl_status = nullptr;
    QPushButton* btn_ok = nullptr;
    QPushButton* btn_cancel = nullptr;

    // Text shown while tries are refused.
    static QString lockout_text(qint64 ms_left);

private:
    void _on_ok();
    void _refresh_lock();

    Verifier verify_;
    PasswordGate& gate_;
    QTimer* lock_timer_ = nullptr;
    bool checking_ = false;
    Outcome outcome_ = Cancelled;
};

}  // namespace qwt
