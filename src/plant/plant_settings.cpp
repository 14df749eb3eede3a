#include "plant/plant_settings.h"

#include <QSysInfo>
#include <QSettings>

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

bool PlantSettings::operator==(const PlantSettings& o) const {
    return mqtt_on == o.mqtt_on && host == o.host && port == o.port && tls == o.tls && ca_file == o.ca_file &&
           cert_file == o.cert_file && key_file == o.key_file && user == o.user &&
           password_file == o.password_file && station == o.station && prefix == o.prefix &&
           queue_mb == o.queue_mb && modbus_on == o.modbus_on && modbus_addr == o.modbus_addr &&
           modbus_port == o.modbus_port;
}

QString PlantSettings::station_or_host() const {
    const QString s = station.trimmed();
    return s.isEmpty() ? QSysInfo::machineHostName() : s;
}

PlantSettings PlantSettings::load(QSettings& s) {
    PlantSettings d, p;
    const auto str = [&s](const char* k, const QString& def) { return s.value(QLatin1String(k), def).toString(); };
    const auto num = [&s](const char* k, int def, int lo, int hi) {
        bool ok = false;
        const int v = s.value(QLatin1String(k), def).toInt(&ok);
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
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            out.append(QLatin1Char('_'));
        else
            out.append(c);
    }
    return out.isEmpty() ? QStringLiteral("_") : out;
}

}  // namespace qwt
