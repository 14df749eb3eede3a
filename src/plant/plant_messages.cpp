/*
 * Builds the JSON payloads and the topic prefix that the plant link publishes, by appending text
 * directly. batch_json splices the sequence number into the front of the snapshot's own JSON.
 * alarm_json writes an alarm's fields in a fixed order with its own string escaping, and
 * topic_base joins three sanitised levels.
 */
#include "plant/plant_messages.h"

#include "plant/plant_settings.h"

#include <cstdio>

namespace qwt {

QByteArray batch_json(std::uint64_t seq, const LiveSnapshot& s) {
    const QByteArray body = snapshot_json(s);
    QByteArray out;
    out.reserve(body.size() + 24);
    out.append("{\"seq\": ").append(QByteArray::number(quint64(seq))).append(", ");
    // The body must begin with '{'. With seq 7 and a body of {"timestamp": 1}, the result is
    // {"seq": 7, "timestamp": 1}.
    out.append(body.constData() + 1, body.size() - 1);  // without its '{'
    return out;
}

namespace {
QByteArray json_string(const QString& s) {
    QByteArray out("\"");
    for (const char c : s.toUtf8()) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out.append(esc);
        } else {
            out.append(c);
        }
    }
    return out.append('"');
}
}  // namespace

QByteArray alarm_json(const AlarmEvent& e, int addr) {
    // Any kind other than the two limit strings, including an unknown one, is reported as
    // recovered.
    const char* event = e.kind == QStringLiteral("超上限")   ? "above"
                        : e.kind == QStringLiteral("超下限") ? "below"
                                                              : "recovered";
    QByteArray out;
    out.append("{\"timestamp\": ").append(json_number(e.ts));
    out.append(", \"datetime\": \"").append(fmt_datetime_ms(e.ts).toUtf8()).append('"');
    out.append(", \"probe\": ").append(json_string(e.probe));
    // Addresses of zero or below are written as JSON null.
    out.append(", \"addr\": ").append(addr > 0 ? QByteArray::number(addr) : QByteArray("null"));
    out.append(", \"event\": \"").append(event).append('"');
    out.append(", \"kind\": ").append(json_string(e.kind));
    out.append(", \"value\": ").append(json_number(e.value));
    out.append(", \"limit\": ").append(json_number(e.limit)).append('}');
    return out;
}

QString topic_base(const QString& prefix, const QString& station, const QString& instrument) {
    return topic_level(prefix) + QLatin1Char('/') + topic_level(station) + QLatin1Char('/') +
           topic_level(instrument) + QLatin1Char('/');
}

}  // namespace qwt
