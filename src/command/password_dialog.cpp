/*
 * Builds a modal password prompt whose entry is checked by the given verifier on a thread of its
 * own, while the shared PasswordGate decides whether tries are allowed. A once-a-second timer
 * keeps the lockout text and the disabled fields current. Each finished check is recorded in the
 * gate and closes the dialog, accepted or rejected.
 */
#include "command/password_dialog.h"

#include "core/lang.h"
#include "core/password_gate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace qwt {

PasswordDialog::PasswordDialog(Verifier verify, PasswordGate& gate, QWidget* parent)
    : QDialog(parent), verify_(std::move(verify)), gate_(gate) {
    setWindowTitle(qwt::tr(QStringLiteral("密码验证")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    auto* vl = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    edit->setEchoMode(QLineEdit::Password);
    vl->addWidget(edit);
    lbl_status = new QLabel(this);
    lbl_status->setStyleSheet(QStringLiteral("color:#ed4014;"));
    lbl_status->setWordWrap(true);
    lbl_status->hide();
    vl->addWidget(lbl_status);

    auto* hl = new QHBoxLayout();
    hl->addStretch();
    btn_ok = new QPushButton(qwt::tr(QStringLiteral("确定")), this);
    btn_cancel = new QPushButton(qwt::tr(QStringLiteral("取消")), this);
    btn_ok->setDefault(true);
    hl->addWidget(btn_ok);
    hl->addWidget(btn_cancel);
    vl->addLayout(hl);

    connect(btn_ok, &QPushButton::clicked, this, &PasswordDialog::_on_ok);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    lock_timer_ = new QTimer(this);
    lock_timer_->setInterval(1000);
    connect(lock_timer_, &QTimer::timeout, this, &PasswordDialog::_refresh_lock);
    // Called once here so a dialog opened during a lockout starts disabled with the countdown
    // running.
    _refresh_lock();
}

QString PasswordDialog::lockout_text(qint64 ms_left) {
    // Rounds up to whole seconds: 1500 ms shows 2, and 1 ms shows 1.
    const qint64 s = (ms_left + 999) / 1000;
    return qwt::tr(QStringLiteral("密码错误次数过多，请 {n} 秒后再试"))
        .replace(QStringLiteral("{n}"), QString::number(s));
}

void PasswordDialog::_refresh_lock() {
    const qint64 left = gate_.locked_for_ms();
    if (left > 0) {
        lbl_status->setText(lockout_text(left));
        lbl_status->show();
        btn_ok->setEnabled(false);
        edit->setEnabled(false);
        if (!lock_timer_->isActive()) lock_timer_->start();
        return;
    }
    lock_timer_->stop();
    lbl_status->hide();
    // A check that is still running keeps the fields disabled after the lockout ends.
    if (!checking_) {
        btn_ok->setEnabled(true);
        edit->setEnabled(true);
    }
}

void PasswordDialog::_on_ok() {
    if (checking_ || gate_.locked()) return;
    checking_ = true;
    btn_ok->setEnabled(false);
    edit->setEnabled(false);
    const QString candidate = edit->text();
    // The verifier and the entry are copied into the thread, which reports through this shared
    // flag; a missing verifier or an exception counts as wrong.
    auto accepted = std::make_shared<std::atomic<bool>>(false);
    Verifier verify = verify_;
    QThread* worker = QThread::create([verify, candidate, accepted] {
        try {
            accepted->store(verify && verify(candidate));
        } catch (...) {
            accepted->store(false);
        }
    });
    // The check may outlive a dialog closed meanwhile: it then only ends.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this, accepted] {
        checking_ = false;
        const bool ok = accepted->load();
        gate_.record(ok);
        // A wrong entry closes the dialog too, with outcome Wrong so callers can tell it apart
        // from Cancelled.
        outcome_ = ok ? Accepted : Wrong;
        if (ok)
            accept();
        else
            reject();
    });
    worker->start();
}

}  // namespace qwt
