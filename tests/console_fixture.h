// Shared set-up of the console tests: window services that also hand out the
// tabs, a simulated instrument bus on an in-process port, and a way to answer
// the modal dialogs that a write opens.
#pragma once
#include "sim_tab_fixture.h"
#include "command/command_tab.h"
#include "command/password_dialog.h"
#include "command/runner.h"
#include "core/password.h"
#include "core/profile.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qwt {

class ConsoleServices : public FakeWindowServices {
public:
    NetworkTab* tab_network() override { return net; }
    CommandTab* tab_command() override { return cmd; }
    QWidget* window_widget() override { return window; }

    NetworkTab* net = nullptr;
    CommandTab* cmd = nullptr;
    QWidget* window = nullptr;
};

// The test password of the factory rows (set_write_password); the shipped
// one is never used here.
inline const QString TEST_PASSWORD = QStringLiteral("t3st-only");

inline sim::ProbeKind kind_of_active() {
    const QString k = ACTIVE().key;
    return k == QLatin1String("irradiance") ? sim::ProbeKind::Irradiance
           : k == QLatin1String("luminance") ? sim::ProbeKind::Luminance
                                             : sim::ProbeKind::Transmittance;
}

// What a console test class holds: its services, one probe of the active
// instrument on a simulated bus under its own port name, and the console.
class ConsoleFixture {
protected:
    // Generous: the machine is shared.
    static constexpr int T = 15000;

    explicit ConsoleFixture(const char* port) : port_(port) {}

    void make_bus(int addr = 1, int baud = 57600) {
        bus_ = std::make_shared<sim::SimBus>(baud);
        probe_ = bus_->add_probe(kind_of_active(), addr);
        sim::register_sim_bus(port_, bus_);
    }
    // A response time-out of 0 or less is the instrument's own.
    void open_client(int baud = 57600, double timeout = 0) {
        svc_.client().connect(port_, baud, 8, 'N', 1, timeout > 0 ? timeout : ACTIVE().resp_timeout);
    }
    CommandTab& make_tab() {
        tab_ = std::make_unique<CommandTab>(&svc_);
        svc_.cmd = tab_.get();
        return *tab_;
    }
    // Everything started so far has come back.
    bool settled() const { return tab_->_runners.isEmpty(); }
    // The end of a case: the console goes and every runner it left ends.
    bool close_console() {
        svc_.client().disconnect();
        tab_.reset();
        svc_.cmd = nullptr;
        svc_.net = nullptr;
        return Runner::wait_all(T);
    }

    const char* const port_;
    ConsoleServices svc_;
    std::shared_ptr<sim::SimBus> bus_;
    std::shared_ptr<sim::SimProbe> probe_;
    std::unique_ptr<CommandTab> tab_;
};

// Calls `act` once with the first modal widget of type T that shows up
// (polled from the event loop, so it also runs inside a dialog's exec).
template <typename T>
void when_modal(std::function<void(T*)> act) {
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Answers every modal dialog while it lives: a password dialog with
// `answer` (cancelled when empty), a message box with OK. `seen` records
// them in order: "password", or "box:" followed by title, "|" and text.
class ModalAnswerer {
public:
    explicit ModalAnswerer(QString answer = QString()) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    int passwords() const { return seen.count(QStringLiteral("password")); }
    int boxes() const { return int(seen.size()) - passwords(); }
    QStringList seen;

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || handled_.contains(w)) return;
        handled_.append(w);
        if (auto* d = qobject_cast<PasswordDialog*>(w)) {
            seen << QStringLiteral("password");
            if (answer_.isEmpty()) {
                d->btn_cancel->click();
            } else {
                d->edit->setText(answer_);
                d->btn_ok->click();
            }
        } else if (auto* m = qobject_cast<QMessageBox*>(w)) {
            seen << QStringLiteral("box:") + m->windowTitle() + QLatin1Char('|') + m->text();
            m->accept();
        }
    }
    QString answer_;
    QTimer timer_;
    QList<QPointer<QWidget>> handled_;
};

// The console as its own active window, as an operator sees it.
inline bool show_active(QWidget& w) {
    w.resize(1100, 800);
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// Mouse clicks where an operator makes them.
inline void click_subtab(CommandTab& t, int index) {
    QTest::mouseClick(t.tabs->tabBar(), Qt::LeftButton, {}, t.tabs->tabBar()->tabRect(index).center());
}
inline void click_into(QAbstractSpinBox* sp) {
    QLineEdit* edit = sp->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
}
// A widget of the console's current page holds the keyboard focus (the page
// itself does not count).
inline bool focus_on_page_widget(CommandTab& t) {
    QWidget* f = QApplication::focusWidget();
    QWidget* page = t.tabs->currentWidget();
    return f && f != page && page->isAncestorOf(f);
}
// Selects all of the field's text and types over it.
inline void type_into(QAbstractSpinBox* sp, const QString& text) {
    QTest::keyClick(sp, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(sp, Qt::Key_Delete);
    else
        QTest::keyClicks(sp, text);
}

}  // namespace qwt
