// Ports that the system's port list does not show but the operator asked
// for on the command line (--extra-port PATH, and "DEMO" with --demo). The
// real-time tab appends them to the system list.
#pragma once
#include <QString>
#include <QStringList>

namespace qwt {

QStringList extra_ports();
// Adds `path` once; empty paths are ignored.
void add_extra_port(const QString& path);
void clear_extra_ports();

// A port to preselect for this run in place of the stored last port. It is
// never written to the settings: a demo run must not replace the operator's
// adapter for the next run. Empty when there is none.
void set_run_port(const QString& path);
QString run_port();

// Options of the executable beyond Qt's own.
struct StartOptions {
    QStringList extra_ports;  // --extra-port PATH, repeatable
    bool demo = false;        // --demo
    QString app_dir;          // --app-dir DIR: where instrument.ini lives (portable runs, tests)
    bool sample = false;      // --sample: start sampling once connected (unattended restarts)
};

// Reads the options above from the full argument list (program name first);
// unknown arguments are left to Qt. A value-taking option at the end without
// its value is ignored.
StartOptions parse_start_options(const QStringList& args);

}  // namespace qwt
