// The start-up sequence of the executable.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qwt {

// The six window titles (both languages of every profile) by which an
// earlier instance is recognised.
QStringList known_titles();

// Ends earlier instances of the program; never fails.
void kill_existing();

// Step "first-run selection": when no instrument is stored, `ask` is called
// (none = cancelled). A chosen key becomes active and is stored. Returns
// false when the program must end (cancelled), true otherwise.
using InstrumentAsker = std::function<std::optional<QString>()>;
bool ensure_instrument_selected(const InstrumentAsker& ask);

// Shows SelectInstrumentDialog modally. For unattended runs the environment
// variable QWT_FIRST_RUN_REPLY answers it instead: "cancel", or a key.
std::optional<QString> ask_instrument_with_dialog();

struct StartOptions;
struct DataDir;

// Points app_dir() at the folder of instrument.ini, crash.log and
// live_data.json: the --app-dir folder when given, else `exe_dir` when it
// takes files, else `user_dir` (created).
DataDir prepare_data_dir(const StartOptions& opts, const QString& exe_dir, const QString& user_dir);

// Everything after the environment preset, up to the end of the event loop.
int run_app(int argc, char** argv);

}  // namespace qwt
