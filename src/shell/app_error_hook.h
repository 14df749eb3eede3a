// The last line of defence against errors that nothing else caught: an
// exception escaping a slot or event handler is reported (standard error and
// a critical box "程序异常") and the program goes on.
#pragma once
#include <QApplication>
#include <QString>
#include <exception>

namespace qwt {

class QwtApplication : public QApplication {
    Q_OBJECT
public:
    QwtApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// "Type: message" for the exception in `e` (type names demangled).
QString error_report(const std::exception_ptr& e);

// Writes the report of `e` to standard error and shows it in a critical box
// without parent. Failures of either are ignored.
void excepthook(const std::exception_ptr& e);

// The box blocks until it is closed; unattended runs (tests, scripts) switch
// it off here or with the environment variable QWT_NO_ERROR_BOX=1.
void set_error_box_enabled(bool on);
bool error_box_enabled();

// Number of reports made so far and the last one, for diagnostics.
int error_report_count();
QString last_error_report();

// Handler for exceptions that escape outside the event loop: reports them
// to standard error, then lets the process end as it must.
void install_terminate_handler();

}  // namespace qwt
