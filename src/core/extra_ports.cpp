/*
 * Holds the process-wide extra-port list and run port in function-local statics behind one mutex;
 * every accessor locks it, and readers receive copies. parse_start_options reads the executable's
 * own options from the arguments after the program name.
 */
#include "core/extra_ports.h"

#include <mutex>

namespace qwt {

namespace {
std::mutex& ports_mutex() {
    static std::mutex m;
    return m;
}
QStringList& ports() {
    static QStringList p;
    return p;
}
QString& run_port_ref() {
    static QString p;
    return p;
}
}  // namespace

void set_run_port(const QString& path) {
    std::lock_guard<std::mutex> g(ports_mutex());
    run_port_ref() = path;
}

QString run_port() {
    std::lock_guard<std::mutex> g(ports_mutex());
    return run_port_ref();
}

QStringList extra_ports() {
    std::lock_guard<std::mutex> g(ports_mutex());
    return ports();
}

void add_extra_port(const QString& path) {
    if (path.isEmpty()) return;
    std::lock_guard<std::mutex> g(ports_mutex());
    // Duplicates are dropped, and first-seen order is kept.
    if (!ports().contains(path)) ports().append(path);
}

void clear_extra_ports() {
    std::lock_guard<std::mutex> g(ports_mutex());
    ports().clear();
}

StartOptions parse_start_options(const QStringList& args) {
    StartOptions o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Matches "--name value", advancing i past the value, or "--name=value". A bare name at
        // the end still counts as matched and leaves out empty.
        auto value = [&](const QString& name, QString* out) {
            if (a == name) {
                if (i + 1 < args.size()) *out = args.at(++i);
                return true;
            }
            if (a.startsWith(name + QLatin1Char('='))) {
                *out = a.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        QString v;
        if (value(QStringLiteral("--extra-port"), &v)) {
            // An empty value, as from "--extra-port=", adds nothing.
            if (!v.isEmpty()) o.extra_ports << v;
        } else if (value(QStringLiteral("--app-dir"), &v)) {
            o.app_dir = v;
        } else if (a == QLatin1String("--demo")) {
            o.demo = true;
        } else if (a == QLatin1String("--sample")) {
            o.sample = true;
        }
    }
    return o;
}

}  // namespace qwt
