#include "core/install_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qwt {

namespace {

const QString SHARE_NAME = QStringLiteral("qwt-host");

bool has_logo(const QString& dir) { return QFileInfo(QDir(dir).filePath(QStringLiteral("logo"))).isDir(); }

}  // namespace

QString executable_dir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
#ifdef _WIN32
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(sizeof buf / sizeof buf[0]));
    if (n > 0 && n < sizeof buf / sizeof buf[0])
        return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(buf, int(n)))).absolutePath();
    return QDir::currentPath();
#else
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return target.isEmpty() ? QDir::currentPath() : QFileInfo(target).absolutePath();
#endif
}

bool folder_takes_files(const QString& dir) {
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return false;
#ifndef _WIN32
    if (::geteuid() == 0) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid == 0) return false;
    }
#endif
    // Creating a file is the only test that every system answers truly:
    // permission bits say nothing about Windows' access lists or a
    // read-only mount.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".qwt-write-test-XXXXXX")));
    return probe.open();
}

QString user_data_dir() {
    // The names are set by start-up only after instrument.ini has been read.
    const QString org = QCoreApplication::organizationName();
    const QString app = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QStringLiteral("QWT"));
    QCoreApplication::setApplicationName(SHARE_NAME);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(app);
    return dir;
}

DataDir choose_data_dir(const QString& exe_dir, const QString& user_dir) {
    if (folder_takes_files(exe_dir) || user_dir.isEmpty()) return {exe_dir, false};
    // A folder that cannot be made leaves the writes to fail one by one,
    // as they would beside the executable.
    QDir().mkpath(user_dir);
    return {user_dir, true};
}

QString data_dir_notice(const DataDir& dir) {
    if (!dir.per_user) return QString();
    return QStringLiteral("程序目录不可写，instrument.ini、crash.log 与 live_data.json 保存在 %1")
        .arg(QDir::toNativeSeparators(dir.path));
}

QString resource_dir_for(const QString& exe_dir) {
    if (has_logo(exe_dir)) return exe_dir;
    const QString shared = QDir::cleanPath(exe_dir + QStringLiteral("/../share/") + SHARE_NAME);
    return has_logo(shared) ? shared : exe_dir;
}

QString resource_dir() { return resource_dir_for(executable_dir()); }

}  // namespace qwt
