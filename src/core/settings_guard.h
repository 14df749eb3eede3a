// Settings that cannot be trusted: stored numbers that are not finite or lie
// outside what the program can use, and settings files that Qt reads only
// with a format error (and would rewrite with whatever it understood).
#pragma once
#include <QDateTime>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVector>

namespace qwt {

// The stored value of `key` if it is a finite number within [lo, hi];
// `def` when it is absent, unreadable, not finite or out of range.
double stored_real(QSettings& s, const QString& key, double def, double lo, double hi);
int stored_int(QSettings& s, const QString& key, int def, int lo, int hi);

// Organisation and application of one settings scope.
using SettingsScope = QPair<QString, QString>;

// Both scopes of every instrument.
QVector<SettingsScope> all_settings_scopes();

// For each scope whose settings file Qt reads with a format error, copies
// the file aside as "<file>.damaged-YYYYMMDD-HHMMSS" (a number added when
// that name is taken), so that what it held survives the next write.
// Returns one log line per file set aside.
QStringList set_aside_damaged_settings(const QVector<SettingsScope>& scopes,
                                       const QDateTime& now = QDateTime::currentDateTime());

// Lines of the check at start-up, kept until the main window can log them.
void keep_settings_notices(const QStringList& lines);
QStringList take_settings_notices();

// The toast shown once when files were set aside.
extern const char* const SETTINGS_DAMAGED_TOAST;

}  // namespace qwt
