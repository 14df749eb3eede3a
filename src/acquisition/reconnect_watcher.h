// Waits for a lost adapter to come back. Armed with the identity of the
// port that failed, it looks at the port list now and then and reports the
// name under which the same adapter is listed again; while the owner tries
// that port it stays quiet, and a failed try sends it back to watching.
#pragma once
#include "modbus/port_identity.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QTimer;

namespace qwt {

class ReconnectWatcher : public QObject {
    Q_OBJECT
public:
    using Lister = std::function<std::vector<PortIdentity>()>;

    explicit ReconnectWatcher(Lister lister = Lister(), QObject* parent = nullptr);

    // Starts watching for `lost`; what to resume is the owner's business.
    void arm(const PortIdentity& lost);
    // No more watching (manual disconnect or connect, switched off).
    void cancel();
    bool armed() const { return armed_; }
    bool trying() const { return trying_; }
    const PortIdentity& lost() const { return lost_; }
    // Result of the owner's try after `port_returned`.
    void attempt_done(bool ok);
    // Looks at the port list once (the timer does this every interval).
    void poll();

    void set_interval_ms(int ms);
    int interval_ms() const;

Q_SIGNALS:
    // The adapter is listed again under `name`; the owner connects to it
    // and answers with attempt_done.
    void port_returned(const QString& name);

private:
    Lister lister_;
    QTimer* timer_ = nullptr;
    PortIdentity lost_;
    bool armed_ = false;
    bool trying_ = false;
};

}  // namespace qwt
