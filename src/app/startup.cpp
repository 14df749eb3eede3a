#include "app/startup.h"

#include "app/demo_bus.h"
#include "core/extra_ports.h"
#include "core/profile.h"
#include "core/qt_translations.h"
#include "core/install_paths.h"
#include "app/select_instrument_dialog.h"
#include "core/settings_guard.h"
#include "platform/platform.h"
#include "shell/app_error_hook.h"
#include "realtime/network_tab.h"
#include "shell/main_window.h"
#include "widgets/style.h"

#include <clocale>
#include <cstdio>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qwt {

QStringList known_titles() {
    QStringList titles;
    for (const auto& [key, p] : PROFILES()) titles << p.window_title << p.window_title_en;
    return titles;
}

void kill_existing() {
    try {
        platform::kill_existing_instances(known_titles());
    } catch (...) {
        // A failed sweep must not keep the program from starting.
    }
}

bool ensure_instrument_selected(const InstrumentAsker& ask) {
    if (get_selected_key()) return true;
    const std::optional<QString> key = ask ? ask() : std::nullopt;
    if (!key || !is_profile_key(*key)) return false;
    set_active(*key);
    save_selected_key(*key);
    return true;
}

std::optional<QString> ask_instrument_with_dialog() {
    const QByteArray reply = qgetenv("QWT_FIRST_RUN_REPLY");
    if (!reply.isEmpty()) {
        if (reply == "cancel") return std::nullopt;
        return QString::fromUtf8(reply);
    }
    SelectInstrumentDialog dlg;
    if (dlg.exec() == QDialog::Accepted && dlg._key) return dlg._key;
    return std::nullopt;
}

DataDir prepare_data_dir(const StartOptions& opts, const QString& exe_dir, const QString& user_dir) {
    const DataDir dir = opts.app_dir.isEmpty() ? choose_data_dir(exe_dir, user_dir)
                                               : DataDir{QFileInfo(opts.app_dir).absoluteFilePath(), false};
    set_app_dir(dir.path);
    return dir;
}

int run_app(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const StartOptions opts = parse_start_options(args);
    const DataDir data = prepare_data_dir(opts, executable_dir(), user_data_dir());
    const QString where = data_dir_notice(data);
    if (data.per_user)
        std::fprintf(stderr,
                     "qwt-host: the program's folder is not writable; instrument.ini, crash.log and "
                     "live_data.json are kept in %s\n",
                     QFile::encodeName(QDir::toNativeSeparators(data.path)).constData());
    init_active_profile();

    platform::request_timer_resolution();
    // The fault report lives in the app folder with instrument.ini and
    // live_data.json, so that runs with their own --app-dir keep their own.
    platform::install_crash_handler(QDir(app_dir()).filePath(QStringLiteral("qwt-host")));
    kill_existing();
    install_terminate_handler();

    platform::prefer_raster_windows();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QwtApplication app(argc, argv);
    // Qt takes the C library's locale from the environment; numbers on
    // screen and in the files always use a full stop.
    std::setlocale(LC_NUMERIC, "C");
    // Before anything writes a settings file: one that Qt cannot read is
    // copied aside, else the first write would replace it with what Qt
    // understood of it.
    keep_settings_notices(set_aside_damaged_settings(all_settings_scopes()));
    apply_program_style();
    install_qt_translations();

    if (!ensure_instrument_selected(ask_instrument_with_dialog)) return 0;

    QCoreApplication::setOrganizationName(QStringLiteral("QWT"));
    QCoreApplication::setApplicationName(ACTIVE().app_namespace);
    set_program_font();

    for (const QString& p : opts.extra_ports) add_extra_port(p);
    if (opts.demo) {
        install_demo_port();
        prefer_demo_port();
    }

    MainWindow w;
    if (!where.isEmpty()) w.log(where);
    if (opts.sample && w.tab_network()) w.tab_network()->_sample_on_connect = true;
    w.show();
    platform::release_raster_preference();
    return app.exec();
}

}  // namespace qwt
