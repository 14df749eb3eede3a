// What the plant link is told to do: the MQTT broker and the Modbus TCP
// view of one instrument, stored in the instrument's main settings scope.
// The broker password is never part of it: only the path of a file that
// holds it, read when a connection is made.
#pragma once
#include <QString>
#include <cstdint>

class QSettings;

namespace qwt {

struct PlantSettings {
    // MQTT
    bool mqtt_on = false;
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    bool tls = false;
    QString ca_file, cert_file, key_file;
    QString user;
    QString password_file;
    QString station;  // empty: the host name
    QString prefix = QStringLiteral("qwt");
    int queue_mb = 1024;
    // Modbus TCP
    bool modbus_on = false;
    QString modbus_addr = QStringLiteral("127.0.0.1");
    int modbus_port = 1502;

    bool operator==(const PlantSettings& o) const;
    bool operator!=(const PlantSettings& o) const { return !(*this == o); }
    bool any_on() const { return mqtt_on || modbus_on; }
    // The station name as used in topics: the host name when none is set.
    QString station_or_host() const;
    std::uint64_t queue_bytes() const { return std::uint64_t(queue_mb) * 1024 * 1024; }

    // What keeps these settings from working, for the operator to fix (in
    // the current language); empty when they can be used. Only the parts
    // switched on are looked at; the files they name must exist.
    QString problem() const;

    static PlantSettings load(QSettings& s);
    void save(QSettings& s) const;
};

// A topic level made safe: MQTT wildcards, the level separator and control
// characters become '_'; an empty level becomes '_'.
QString topic_level(const QString& s);

}  // namespace qwt
