// Where the program finds its images and keeps its files, for a copy that
// runs from its own folder (build tree, portable copy) as well as for one
// installed into the system (/usr/bin, Program Files), whose folder the user
// cannot write.
#pragma once
#include <QString>

namespace qwt {

// The folder of the running executable; usable before the application
// object exists.
QString executable_dir();

// True when the program may keep its files in `dir`: a file can be created
// there and, for a run as root, the folder is not root's own. Root may
// write anywhere, and a run through sudo must not leave files in a system
// folder such as /usr/bin.
bool folder_takes_files(const QString& dir);

// The per-user application data folder. Organisation "QWT", application
// "qwt-host": one folder for every instrument, because instrument.ini,
// which says the instrument, is kept there.
QString user_data_dir();

// The folder of instrument.ini, crash.log and live_data.json.
struct DataDir {
    QString path;
    bool per_user = false;  // the executable's folder did not take files
};

// `exe_dir` when it takes files, else `user_dir`, created when missing.
DataDir choose_data_dir(const QString& exe_dir, const QString& user_dir);

// The log line that says where the files are kept; empty when they are
// beside the executable, where they have always been.
QString data_dir_notice(const DataDir& dir);

// The folder that holds the images folder logo/: the executable's own
// folder when logo/ is there, else <prefix>/share/qwt-host for an
// executable in <prefix>/bin.
QString resource_dir();
QString resource_dir_for(const QString& exe_dir);

}  // namespace qwt
