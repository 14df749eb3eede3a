/*
 * Decides once per process which folder holds the program's files. That is the executable's folder
 * when a test file can be created there, otherwise the per-user data folder, which is created on
 * demand.
 */
#include "app/app_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qwt {

QString executable_dir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(sizeof buf / sizeof buf[0]));
    // n equal to the buffer length means the path was cut short, so only a shorter result is used;
    // otherwise the working directory is the answer.
    if (n > 0 && n < sizeof buf / sizeof buf[0])
        return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(buf, int(n)))).absolutePath();
    return QDir::currentPath();
#else
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return target.isEmpty() ? QDir::currentPath() : QFileInfo(target).absolutePath();
#endif
}

bool folder_takes_files(const QString& dir) {
    if (!QFileInfo(dir).isDir()) return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".qwt-write-test-XXXXXX")));
    return probe.open();  // removed again when `probe` goes
}

QString per_user_app_dir() {
    const QString org = QCoreApplication::organizationName();
    const QString app = QCoreApplication::applicationName();
    // The location is derived from the current organisation and application names, so fixed names
    // are swapped in just for this query and the previous ones put back.
    QCoreApplication::setOrganizationName(QStringLiteral("QWT"));
    QCoreApplication::setApplicationName(QStringLiteral("qwt-host"));
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(app);
    return dir;
}

AppFolder choose_app_folder(const QString& exe_dir, const QString& per_user) {
    if (folder_takes_files(exe_dir)) return AppFolder{exe_dir, false};
    QDir().mkpath(per_user);
    return AppFolder{per_user, true};
}

const AppFolder& program_app_folder() {
    // A function-local static: the folder test and any mkpath happen on the first call only.
    static const AppFolder chosen = choose_app_folder(executable_dir(), per_user_app_dir());
    return chosen;
}

}  // namespace qwt
