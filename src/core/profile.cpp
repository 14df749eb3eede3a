/*
 * Defines the three instrument profiles, keeps one process-wide active profile that can be swapped
 * by key, and stores the chosen key in instrument.ini under app_dir(). PROFILES() builds its table
 * once, on first call. ACTIVE() copies one entry on its first call, chosen by initial_key():
 * instrument.ini first, then QW_INSTRUMENT, then transmittance. set_active() overwrites ACTIVE's
 * contents under active_mutex, and active_snapshot() copies the fields that background readers
 * need under the same mutex. set_app_dir() overrides where instrument.ini is looked for.
 */
#include "core/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace qwt {

namespace {

std::shared_ptr<const CommandTable> shared(const CommandTable& t) {
    // The tables are process-lifetime constants: share them without owning.
    return std::shared_ptr<const CommandTable>(&t, [](const CommandTable*) {});
}
std::shared_ptr<const RegisterTable> shared(const RegisterTable& t) {
    return std::shared_ptr<const RegisterTable>(&t, [](const RegisterTable*) {});
}

// Transmittance reads a u32 at address 4 with scale 1000 and 3 decimals, so raw_to_display turns
// raw 87654 into 87.654. It has no peak register and waits 0.025 s for a response.
Profile make_transmittance() {
    Profile p;
    p.key = QStringLiteral("transmittance");
    p.device_name = QStringLiteral("透光率");
    p.device_name_en = QStringLiteral("Transmittance");
    p.window_title = QStringLiteral("青维泰    透光率测试仪  (ModBus RTU)");
    p.window_title_en = QStringLiteral("QWT    Transmittance Tester  (ModBus RTU)");
    p.app_namespace = QStringLiteral("Transmittance");
    p.measure_addr = 4;
    p.measure_dtype = QStringLiteral("u32");
    p.scale = 1000.0;
    p.unit = QStringLiteral("%");
    p.decimals = 3;
    p.y_range = {0, 110};
    p.y_center_default = 55;
    p.alert_low_max = 200;
    p.alert_high_max = 100;
    p.alert_default = {0, 100};
    p.normal_min = 0;
    p.normal_max = 100;
    p.units = {{QStringLiteral("%"), 1.0}};
    p.peak_addr = std::nullopt;
    p.resp_timeout = 0.025;
    p.coil_commands = shared(TRANSMITTANCE_COIL_COMMANDS);
    p.single_reg_commands = shared(TRANSMITTANCE_SINGLE_REG_COMMANDS);
    p.input_registers = shared(TRANSMITTANCE_INPUT_REGISTERS);
    p.holding_registers = shared(TRANSMITTANCE_HOLDING_REGISTERS);
    p.has_write_password = true;
    return p;
}

// Irradiance and luminance share this layout: a double at address 80, scale 1, peak register 121
// and a 0.3 s timeout. Only the names, unit and unit list differ. app_namespace takes the English
// name, so each probe gets its own settings scope in all_settings_scopes().
Profile make_probe(const QString& key, const QString& name, const QString& name_en,
                   const QString& title, const QString& title_en, const QString& unit,
                   const QVector<std::pair<QString, double>>& units) {
    Profile p;
    p.key = key;
    p.device_name = name;
    p.device_name_en = name_en;
    p.window_title = title;
    p.window_title_en = title_en;
    p.app_namespace = name_en;
    p.measure_addr = 80;
    p.measure_dtype = QStringLiteral("double");
    p.scale = 1.0;
    p.unit = unit;
    p.decimals = 3;
    p.y_range = {0, 10000};
    p.y_center_default = 5;
    p.alert_low_max = 10000;
    p.alert_high_max = 10000;
    p.alert_default = {0, 10000};
    p.normal_min = 0;
    p.normal_max = 10000;
    p.units = units;
    p.peak_addr = 121;
    p.resp_timeout = 0.3;
    p.coil_commands = shared(PROBE_COIL_COMMANDS);
    p.single_reg_commands = shared(PROBE_SINGLE_REG_COMMANDS);
    // Unlike the other tables, the input registers are built for the given unit. This table is
    // therefore owned through the shared_ptr and freed with the last profile copy that holds it.
    p.input_registers = std::make_shared<const RegisterTable>(_probe_input_registers(unit));
    p.holding_registers = shared(PROBE_HOLDING_REGISTERS);
    p.has_write_password = false;
    return p;
}

// Taken by set_active while it rewrites ACTIVE and by every background reader
// while it copies fields out of it.
std::mutex& active_mutex() {
    static std::mutex m;
    return m;
}

QString& app_dir_override() {
    // Empty until set_app_dir is called. app_dir() treats an empty string as no override, so
    // set_app_dir("") restores the default.
    static QString dir;
    return dir;
}

const QString FALLBACK_KEY = QStringLiteral("transmittance");

QString initial_key() {
    // The file wins over the environment. A missing file, a file that cannot be read, or an
    // unknown key in it yields nullopt, and the environment is tried next.
    if (auto k = get_selected_key()) return *k;
    const QByteArray env = qgetenv("QW_INSTRUMENT");
    // An unset variable gives the fallback. A variable that is set but empty becomes an empty key,
    // which is_profile_key rejects.
    const QString k = env.isNull() ? FALLBACK_KEY : QString::fromUtf8(env);
    // An unknown key in the environment must not stop the program.
    return is_profile_key(k) ? k : FALLBACK_KEY;
}

}  // namespace

const std::vector<std::pair<QString, Profile>>& PROFILES() {
    // The lambda runs once; a function-local static is initialised only once even with concurrent
    // callers. In each unit list the profile's own unit has factor 1.0, and the other factors are
    // listed against it.
    static const std::vector<std::pair<QString, Profile>> profiles = [] {
        std::vector<std::pair<QString, Profile>> v;
        v.emplace_back(QStringLiteral("transmittance"), make_transmittance());
        v.emplace_back(QStringLiteral("irradiance"),
                       make_probe(QStringLiteral("irradiance"), QStringLiteral("辐照度"),
                                  QStringLiteral("Irradiance"),
                                  QStringLiteral("青维泰    辐照计  (ModBus RTU)"),
                                  QStringLiteral("QWT    Irradiance Meter  (ModBus RTU)"),
                                  QStringLiteral("W/m²"),
                                  {{QStringLiteral("uW/cm²"), 100.0},
                                   {QStringLiteral("W/m²"), 1.0},
                                   {QStringLiteral("mW/cm²"), 0.1}}));
        v.emplace_back(QStringLiteral("luminance"),
                       make_probe(QStringLiteral("luminance"), QStringLiteral("亮度"),
                                  QStringLiteral("Luminance"),
                                  QStringLiteral("青维泰    亮度计  (ModBus RTU)"),
                                  QStringLiteral("QWT    Luminance Meter  (ModBus RTU)"),
                                  QStringLiteral("cd/m²"),
                                  {{QStringLiteral("mcd/m²"), 1000.0},
                                   {QStringLiteral("cd/m²"), 1.0},
                                   {QStringLiteral("kcd/m²"), 0.001}}));
        return v;
    }();
    return profiles;
}

bool is_profile_key(const QString& key) {
    const auto& ps = PROFILES();
    return std::any_of(ps.begin(), ps.end(), [&](const auto& e) { return e.first == key; });
}

const Profile& profile_for(const QString& key) {
    for (const auto& e : PROFILES())
        if (e.first == key) return e.second;
    // Keys are compared exactly, so a difference in case or spacing throws.
    throw std::out_of_range("unknown instrument key: " + key.toStdString());
}

Profile& ACTIVE() {
    // The static holds its own copy of the entry, so set_active can overwrite it without touching
    // PROFILES.
    static Profile active = profile_for(initial_key());
    return active;
}

void set_active(const QString& key) {
    Profile copy = profile_for(key);  // throws before ACTIVE is touched
    Profile& active = ACTIVE();
    // The lock covers only the assignment. profile_for and the first ACTIVE() call, which itself
    // reads instrument.ini, run before it.
    std::lock_guard<std::mutex> g(active_mutex());
    active = std::move(copy);
}

// When ACTIVE() has not been used yet, initial_key runs twice: once inside set_active's first
// ACTIVE() call and once for the key passed in.
void init_active_profile() { set_active(initial_key()); }

ActiveSnapshot active_snapshot() {
    // ACTIVE() is called before the lock is taken, as in set_active, so its first-call
    // initialisation never runs while holding the mutex.
    const Profile& a = ACTIVE();
    std::lock_guard<std::mutex> g(active_mutex());
    ActiveSnapshot s;
    s.key = a.key;
    s.measure_addr = a.measure_addr;
    s.measure_dtype = a.measure_dtype;
    s.scale = a.scale;
    s.peak_addr = a.peak_addr;
    s.resp_timeout = a.resp_timeout;
    return s;
}

QString app_dir() {
    const QString& forced = app_dir_override();
    if (!forced.isEmpty()) return forced;
    // With an application object, Qt supplies the executable's folder. Before one exists, the
    // /proc/self/exe link is followed, and the working directory is used when that link cannot be
    // read.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.symLinkTarget();
    return target.isEmpty() ? QDir::currentPath() : QFileInfo(target).absolutePath();
}

void set_app_dir(const QString& dir) { app_dir_override() = dir; }

QString SELECT_FILE() { return QDir(app_dir()).filePath(QStringLiteral("instrument.ini")); }

std::optional<QString> get_selected_key() {
    QFile f(SELECT_FILE());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray raw = f.readAll();
    // fromUtf8 would swallow a byte-order mark; the file must hold the key alone.
    if (raw.startsWith("\xEF\xBB\xBF")) return std::nullopt;
    // Surrounding whitespace is trimmed, so a file holding "luminance\n" is accepted.
    const QString key = QString::fromUtf8(raw).trimmed();
    if (!is_profile_key(key)) return std::nullopt;
    return key;
}

void save_selected_key(const QString& key) {
    QSaveFile f(SELECT_FILE());
    if (!f.open(QIODevice::WriteOnly)) return;
    // Writes the bare key with no newline. QSaveFile writes to a temporary file and replaces the
    // target only on commit, so a reader never sees a half-written key.
    f.write(key.toUtf8());
    f.commit();  // a failure leaves the old file; nothing to report
}

}  // namespace qwt
