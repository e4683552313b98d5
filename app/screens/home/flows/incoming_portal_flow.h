#pragma once

#include "services/support/timer_source.h"
#include "widgets/portal/portal_ghost_geometry.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

namespace flurbeam {

// The incoming side of the edge portal: portal frames from a peer (applied in
// every mode) and a live air-grab offer become the ghost card's title,
// penetration, height and visibility. A portal drag wins over an offer; the
// card shows only in receive mode.
class IncomingPortalFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool receiveMode READ receiveMode WRITE setReceiveMode NOTIFY changed)
    // The preview name of the live incoming offer, "" when there is none.
    Q_PROPERTY(QString offerName READ offerName WRITE setOfferName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(qreal penetration READ penetration NOTIFY changed)
    Q_PROPERTY(qreal y READ y NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    // The frames' own values, and the generation their delayed resets check.
    Q_PROPERTY(flurbeam::PortalGhostInputs* inputs READ inputs CONSTANT)
public:
    static constexpr qreal kOfferPenetration = 0.65;
    static constexpr int kCatchResetMs = 900;

    explicit IncomingPortalFlow(TimerSource* timers = nullptr, QObject* parent = nullptr);

    bool receiveMode() const { return _receiveMode; }
    void setReceiveMode(bool on);
    QString offerName() const { return _offerName; }
    void setOfferName(const QString& name);

    QString title() const;
    qreal penetration() const;
    qreal y() const { return _inputs.y(); }
    bool visible() const { return _receiveMode && !title().isEmpty(); }
    PortalGhostInputs* inputs() { return &_inputs; }

    // One decoded portal frame, or the cancel the server makes up when a portal socket ends.
    Q_INVOKABLE void handlePortalEvent(const QVariantMap& frame);
    // An air-grab catch: full penetration, back to 0 after 900 ms unless a
    // frame came meanwhile.
    Q_INVOKABLE void catchPulse();

signals:
    void changed();
    void hapticRequested(const QString& kind);

private:
    TimerSource* _timers;
    PortalGhostInputs _inputs;
    bool _receiveMode = false;
    QString _offerName;
    std::unique_ptr<ScheduledTimer> _catchTimer;
};

} // namespace flurbeam
