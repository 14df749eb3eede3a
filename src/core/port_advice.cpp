/*
 * Builds the message shown when a serial port cannot be opened for lack of permission. The Chinese
 * title and text carry {port} and {group} placeholders, which are filled with the port path and
 * the group that owns the device. The text is translated to English only when the language is "en"
 * and TR() has an entry for the Chinese string. The overloads without a language use
 * current_lang().
 */
#include "core/port_advice.h"

#include "core/lang.h"

#include <QFileInfo>

namespace qwt {

namespace {

const QString TITLE = QStringLiteral("无权打开串口");
const QString TEXT = QStringLiteral(
    "没有打开串口 {port} 的权限。\n"
    "请把当前用户加入 {group} 组：在终端中运行\n"
    "sudo usermod -aG {group} $USER\n"
    "然后注销并重新登录，再连接设备。");

// tr() follows the program's language; the command-line tool has none and
// asks for one explicitly.
QString in_lang(const QString& zh, const QString& lang) {
    if (lang != QLatin1String("en")) return zh;
    for (const auto& [key, en] : TR())
        if (key == zh) return en;
    return zh;
}

}  // namespace

QString port_group(const QString& port) {
    const QString group = QFileInfo(port).group();
    // An empty group (the file is missing or its owner cannot be read) and root both fall back to
    // "dialout". For example, a device owned by group uucp gives uucp.
    if (group.isEmpty() || group == QLatin1String("root")) return QStringLiteral("dialout");
    return group;
}

QString port_permission_title(const QString& lang) { return in_lang(TITLE, lang); }

QString port_permission_text(const QString& port, const QString& lang) {
    return in_lang(TEXT, lang)
        .replace(QStringLiteral("{port}"), port)
        .replace(QStringLiteral("{group}"), port_group(port));
}

QString port_permission_title() { return port_permission_title(current_lang()); }

QString port_permission_text(const QString& port) { return port_permission_text(port, current_lang()); }

}  // namespace qwt
