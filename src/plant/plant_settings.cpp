/*
 * Checks, compares, loads and saves the plant link settings, and makes strings safe as MQTT topic
 * levels. problem() walks the MQTT part and then the Modbus part, and returns the first message it
 * finds, so the operator sees one fault at a time. load() reads each key with the struct's
 * defaults as fallback and replaces bad numbers by those defaults; save() writes the same keys
 * back. Both use the key names below, so renaming one loses the stored value.
 */
#include "plant/plant_settings.h"

#include "core/lang.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>

namespace qwt {

namespace {
const char* const K_MQTT_ON = "plant_mqtt_on";
const char* const K_HOST = "plant_mqtt_host";
const char* const K_PORT = "plant_mqtt_port";
const char* const K_TLS = "plant_mqtt_tls";
const char* const K_CA = "plant_mqtt_ca_file";
const char* const K_CERT = "plant_mqtt_cert_file";
const char* const K_KEY = "plant_mqtt_key_file";
const char* const K_USER = "plant_mqtt_user";
const char* const K_PWFILE = "plant_mqtt_password_file";
const char* const K_STATION = "plant_station";
const char* const K_PREFIX = "plant_topic_prefix";
const char* const K_QUEUE = "plant_queue_mb";
const char* const K_MB_ON = "plant_modbus_on";
const char* const K_MB_ADDR = "plant_modbus_addr";
const char* const K_MB_PORT = "plant_modbus_port";
}  // namespace

// Every field takes part, so settings that differ only in a switched-off part still compare
// unequal; a new field must be added here too.
bool PlantSettings::operator==(const PlantSettings& o) const {
    return mqtt_on == o.mqtt_on && host == o.host && port == o.port && tls == o.tls && ca_file == o.ca_file &&
           cert_file == o.cert_file && key_file == o.key_file && user == o.user &&
           password_file == o.password_file && station == o.station && prefix == o.prefix &&
           queue_mb == o.queue_mb && modbus_on == o.modbus_on && modbus_addr == o.modbus_addr &&
           modbus_port == o.modbus_port;
}

QString PlantSettings::station_or_host() const {
    const QString s = station.trimmed();
    // A station of only spaces falls back to the host name; otherwise the trimmed text is used.
    return s.isEmpty() ? QSysInfo::machineHostName() : s;
}

namespace {

QString with(const char* zh, const QString& what) {
    // The message is translated before {x} is replaced, so the inserted value is never translated.
    return qwt::tr(QString::fromUtf8(zh)).replace(QStringLiteral("{x}"), what);
}

bool port_ok(int p) { return p >= 1 && p <= 65535; }

// Dotted IPv4 only: the server listens on one IPv4 address.
bool ipv4_ok(const QString& a) {
    const QStringList parts = a.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || p.isEmpty() || p.size() > 3 || v < 0 || v > 255 || !p.at(0).isDigit()) return false;
    }
    return true;
}

bool readable_file(const QString& f) {
    const QFileInfo fi(f);
    // Checked only when validating; the file is not opened here.
    return fi.isFile() && fi.isReadable();
}

}  // namespace

QString PlantSettings::problem() const {
    if (mqtt_on) {
        if (host.trimmed().isEmpty()) return qwt::tr(QStringLiteral("请填写代理地址"));
        if (!port_ok(port)) return with("代理端口 {x} 无效：应在 1 ~ 65535 之间", QString::number(port));
        if (tls) {
            if (ca_file.isEmpty()) return qwt::tr(QStringLiteral("使用 TLS 时须选择 CA 证书文件"));
            if (!readable_file(ca_file)) return with("CA 证书文件不存在或无法读取：{x}", ca_file);
            // Client certificate and key must be given together or not at all; either one alone is
            // rejected.
            if (cert_file.isEmpty() != key_file.isEmpty())
                return qwt::tr(QStringLiteral("客户端证书和私钥须同时填写，或同时留空"));
            if (!cert_file.isEmpty() && !readable_file(cert_file))
                return with("客户端证书文件不存在或无法读取：{x}", cert_file);
            if (!key_file.isEmpty() && !readable_file(key_file))
                return with("客户端私钥文件不存在或无法读取：{x}", key_file);
        }
        // A password file requires a user name, but a user name without a password file is
        // accepted.
        if (!password_file.isEmpty()) {
            if (user.trimmed().isEmpty()) return qwt::tr(QStringLiteral("使用密码文件时须填写用户名"));
            if (!readable_file(password_file)) return with("密码文件不存在或无法读取：{x}", password_file);
        }
        if (queue_mb < 1) return with("本地队列上限 {x} MB 无效：应大于 0", QString::number(queue_mb));
    }
    if (modbus_on) {
        // Modbus is checked whether or not MQTT is on; when both have problems, the MQTT one is
        // reported.
        if (!ipv4_ok(modbus_addr)) return with("监听地址 {x} 无效：应为 IPv4 地址，如 127.0.0.1", modbus_addr);
        if (!port_ok(modbus_port))
            return with("Modbus TCP 端口 {x} 无效：应在 1 ~ 65535 之间", QString::number(modbus_port));
    }
    return QString();
}

PlantSettings PlantSettings::load(QSettings& s) {
    // d holds the defaults and p the result, and any key missing from the store takes d's value.
    PlantSettings d, p;
    const auto str = [&s](const char* k, const QString& def) { return s.value(QLatin1String(k), def).toString(); };
    const auto num = [&s](const char* k, int def, int lo, int hi) {
        bool ok = false;
        const int v = s.value(QLatin1String(k), def).toInt(&ok);
        // A value that does not parse or lies outside lo..hi is replaced by the default, not
        // clamped: a stored port of 70000 gives 1883.
        return ok && v >= lo && v <= hi ? v : def;
    };
    p.mqtt_on = s.value(QLatin1String(K_MQTT_ON), d.mqtt_on).toBool();
    p.host = str(K_HOST, d.host);
    p.port = num(K_PORT, d.port, 1, 65535);
    p.tls = s.value(QLatin1String(K_TLS), d.tls).toBool();
    p.ca_file = str(K_CA, d.ca_file);
    p.cert_file = str(K_CERT, d.cert_file);
    p.key_file = str(K_KEY, d.key_file);
    p.user = str(K_USER, d.user);
    p.password_file = str(K_PWFILE, d.password_file);
    p.station = str(K_STATION, d.station);
    p.prefix = str(K_PREFIX, d.prefix);
    // The upper bound of 1048576 MB keeps queue_bytes at no more than 2^40.
    p.queue_mb = num(K_QUEUE, d.queue_mb, 1, 1024 * 1024);
    p.modbus_on = s.value(QLatin1String(K_MB_ON), d.modbus_on).toBool();
    p.modbus_addr = str(K_MB_ADDR, d.modbus_addr);
    p.modbus_port = num(K_MB_PORT, d.modbus_port, 1, 65535);
    return p;
}

void PlantSettings::save(QSettings& s) const {
    s.setValue(QLatin1String(K_MQTT_ON), mqtt_on);
    s.setValue(QLatin1String(K_HOST), host);
    s.setValue(QLatin1String(K_PORT), port);
    s.setValue(QLatin1String(K_TLS), tls);
    s.setValue(QLatin1String(K_CA), ca_file);
    s.setValue(QLatin1String(K_CERT), cert_file);
    s.setValue(QLatin1String(K_KEY), key_file);
    s.setValue(QLatin1String(K_USER), user);
    s.setValue(QLatin1String(K_PWFILE), password_file);
    s.setValue(QLatin1String(K_STATION), station);
    s.setValue(QLatin1String(K_PREFIX), prefix);
    s.setValue(QLatin1String(K_QUEUE), queue_mb);
    s.setValue(QLatin1String(K_MB_ON), modbus_on);
    s.setValue(QLatin1String(K_MB_ADDR), modbus_addr);
    s.setValue(QLatin1String(K_MB_PORT), modbus_port);
}

QString topic_level(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        // Slash, plus, hash, bytes below 0x20 and DEL are replaced. Each UTF-16 unit is tested
        // alone, so all other characters pass unchanged.
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            out.append(QLatin1Char('_'));
        else
            out.append(c);
    }
    // An empty level becomes "_", so a joined topic never contains an empty level such as
    // "qwt//x/".
    return out.isEmpty() ? QStringLiteral("_") : out;
}

}  // namespace qwt
