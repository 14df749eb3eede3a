// Where instrument.ini, crash.log and live_data.json live. Beside the
// executable when that folder takes new files (a portable copy); an installed
// program (Program Files, /usr/bin) keeps them in the user's application data
// folder instead.
#pragma once
#include <QString>

namespace qwt {

struct AppFolder {
    QString path;
    bool per_user = false;  // true: the executable's folder refused a file
};

// The executable's folder; works before the application object exists.
QString executable_dir();
// True when a file can be created in `dir` (tried, not guessed from
// permission bits, which say nothing about ACLs or read-only media).
bool folder_takes_files(const QString& dir);
// The per-user application data folder of the program (QWT/qwt-host under
// QStandardPaths::AppDataLocation), whatever names the instrument sets later.
QString per_user_app_dir();
// `exe_dir` when it takes files, else `per_user` (created when missing).
AppFolder choose_app_folder(const QString& exe_dir, const QString& per_user);

// The choice for this process, made once on first use.
const AppFolder& program_app_folder();

}  // namespace qwt
