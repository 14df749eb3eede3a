/*
 * Catches exceptions that reach the event loop or std::terminate and reports them. error_report
 * turns an exception_ptr into a demangled type name and message. excepthook keeps the latest
 * report and a count, writes it to stderr and, on the window thread when enabled, shows a message
 * box. The box setting is read once from QWT_NO_ERROR_BOX unless set_error_box_enabled fixes it
 * first.
 */
#include "shell/app_error_hook.h"

#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

namespace qwt {

namespace {

std::atomic<int> g_box_state{-1};  // -1: not decided yet, else 0/1
std::atomic<int> g_reports{0};
std::mutex g_last_mutex;
QString g_last;

QString demangle(const char* name) {
    if (!name) return QStringLiteral("unknown");
    int status = 0;
    // __cxa_demangle returns a malloc'd string, hence the free; when it fails, the raw name is
    // shown.
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString out = QString::fromLatin1(status == 0 && d ? d : name);
    std::free(d);
    return out;
}

void write_stderr(const QString& text) {
    const QByteArray b = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(b.constData(), 1, static_cast<std::size_t>(b.size()), stderr);
    std::fflush(stderr);
}

[[noreturn]] void on_terminate() {
    if (std::exception_ptr e = std::current_exception()) {
        write_stderr(QStringLiteral("程序异常\n") + error_report(e));
    } else {
        write_stderr(QStringLiteral("程序异常: terminate called without an active exception"));
    }
    // Abort so that the fatal-fault handler still records the stacks.
    std::abort();
}

}  // namespace

QwtApplication::QwtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QwtApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        excepthook(std::current_exception());
    }
    // An exception from event handling is reported and the event counts as not handled, so the
    // loop goes on.
    return false;
}

QString error_report(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QStringLiteral("%1: %2").arg(demangle(typeid(ex).name()),
                                            QString::fromLocal8Bit(ex.what()));
    } catch (...) {
        // For a thrown value that is not a std::exception, only its type is known.
        const std::type_info* t = abi::__cxa_current_exception_type();
        return QStringLiteral("%1: (no message)").arg(demangle(t ? t->name() : nullptr));
    }
}

void set_error_box_enabled(bool on) { g_box_state = on ? 1 : 0; }

bool error_box_enabled() {
    int s = g_box_state.load();
    if (s < 0) {
        // A nonzero integer value turns the box off; unset or non-numeric leaves it on.
        s = qEnvironmentVariableIntValue("QWT_NO_ERROR_BOX") ? 0 : 1;
        g_box_state = s;
    }
    return s == 1;
}

int error_report_count() { return g_reports.load(); }

QString last_error_report() {
    std::lock_guard<std::mutex> g(g_last_mutex);
    return g_last;
}

void excepthook(const std::exception_ptr& e) {
    QString report;
    // Each step is guarded, because an exception thrown here would escape the catch in notify.
    try {
        report = error_report(e);
    } catch (...) {
        report = QStringLiteral("unknown error");
    }
    {
        std::lock_guard<std::mutex> g(g_last_mutex);
        g_last = report;
    }
    ++g_reports;
    try {
        write_stderr(report);
    } catch (...) {
    }
    if (!error_box_enabled()) return;
    // A box needs the window thread; elsewhere the report on stderr stands.
    if (!qApp || QThread::currentThread() != qApp->thread()) return;
    try {
        QMessageBox::critical(nullptr, QStringLiteral("程序异常"), report);
    } catch (...) {
    }
}

// on_terminate writes the report and then aborts.
void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace qwt
