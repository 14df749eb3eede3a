// The command console: reads and writes the instrument's coils and
// registers through the four command tables of the active profile, one
// sub-tab per table, every device operation on a runner thread of its own.
#pragma once
#include "command/runner.h"
#include "core/console_link.h"

#include <QList>
#include <QWidget>

#include <any>
#include <functional>

class QLabel;
class QSpinBox;
class QTabWidget;

namespace qwt {

class WindowServices;
class InputSection;
class CoilSection;
class SingleSection;
class HoldingSection;
class PasswordGate;

class CommandTab : public QWidget, public ConsoleLink {
    Q_OBJECT
public:
    using OkHandler = std::function<void(const std::any&)>;
    using ErrHandler = std::function<void(const QString&)>;

    explicit CommandTab(WindowServices* mainwin, QWidget* parent = nullptr);
    // Runners still working are cancelled and dropped: their results never
    // reach the discarded widgets. Whoever owns the client waits for them
    // (Runner::wait_all) before the client goes.
    ~CommandTab() override;

    WindowServices* mainwin = nullptr;
    QList<Runner*> _runners;
    bool _serial_authed = false;

    QTabWidget* tabs = nullptr;
    QLabel* lbl_addr = nullptr;
    QSpinBox* sp_comm_addr = nullptr;

    InputSection* inputs = nullptr;
    CoilSection* coils = nullptr;
    SingleSection* singles = nullptr;
    HoldingSection* holdings = nullptr;

    // Delay of the second read after a sub-tab change (tests lengthen it).
    static int second_read_ms;

    void read_all_parameters();
    void set_comm_addr(int addr) override;
    // The address the console last talked to (1 when none is stored).
    static int stored_comm_addr();
    void reset_to_defaults() override;
    void save_all_inputs();
    void retranslate();

    void _on_comm_addr_changed(int addr);
    // A widget of the current page that holds the focus gives it to the
    // page itself, so that no field finishes an edit nobody made.
    void _keep_focus_out_of_fields();
    void _on_subtab_changed(int index);
    void _sync_addr_baud_from_port();
    int _slave(bool is_addr_cmd = false) const;

    // Starts one operation unless the port is closed (then only the toast).
    void _run_async(Runner::Func func, OkHandler on_ok, ErrHandler on_err, const QString& ok_msg,
                    const QString& name);
    // Starts a runner without the port test; its handlers clean up.
    void _run_direct(Runner::Func func, OkHandler on_ok, ErrHandler on_err);

    // The write password of the factory rows; true when writing may go on.
    bool _verify_write_password(const QString& target_name);
    // The gate that throttles wrong entries (process-wide by default).
    PasswordGate* password_gate = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _build_ui();
    // The factory rows without a configured password: how to set one.
    void _tell_no_password(const QString& target_name);
    void _track(Runner* r);
    void _cleanup(Runner* r);
    bool _password_prompt_open = false;
};

}  // namespace qwt
