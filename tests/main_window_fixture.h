// What the tests of the whole window set up alike: the program's files and
// settings in folders of their own, no error box (a fault fails the test
// instead), no automatic connection (the tests connect themselves), and
// each case on the transmittance instrument in Chinese.
#pragma once
#include "core/lang.h"
#include "core/profile.h"
#include "shell/app_error_hook.h"
#include "shell/main_window.h"

#include <QSettings>
#include <QTemporaryDir>

namespace qwt::test {

class MainWindowDirs {
public:
    // For initTestCase: false when a folder could not be made.
    bool set_up() {
        if (!app_dir.isValid() || !settings_dir.isValid()) return false;
        set_app_dir(app_dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings_dir.path());
        set_error_box_enabled(false);
        set_active(QStringLiteral("transmittance"));
        MainWindow::auto_connect_delay_ms = -1;
        return true;
    }
    // For init: every case starts alike.
    static void fresh_case() {
        set_lang(QStringLiteral("zh"));
        set_active(QStringLiteral("transmittance"));
    }

    QTemporaryDir app_dir;
    QTemporaryDir settings_dir;
};

}  // namespace qwt::test
