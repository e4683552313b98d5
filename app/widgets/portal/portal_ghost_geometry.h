#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace flurbeam {

class ScheduledTimer;
class TimerSource;

// Where and how strongly the incoming ghost card shows, for a window of
// height H: it slides in from the left edge with the penetration and follows
// the sender's pointer height.
class PortalGhostGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr qreal kWidth = 240;
    static constexpr qreal kHeight = 76;
    static constexpr int kFadeMs = 100;
    static constexpr int kMaxTitleLength = 120;

    Q_PROPERTY(qreal cardWidth READ cardWidth CONSTANT)
    Q_PROPERTY(qreal cardHeight READ cardHeight CONSTANT)
    Q_PROPERTY(int fadeMs READ fadeMs CONSTANT)
    qreal cardWidth() const { return kWidth; }
    qreal cardHeight() const { return kHeight; }
    int fadeMs() const { return kFadeMs; }

    Q_INVOKABLE static qreal clampedPenetration(qreal penetration);
    Q_INVOKABLE static qreal left(qreal penetration);
    Q_INVOKABLE static qreal top(qreal y, qreal windowHeight);
    Q_INVOKABLE static qreal opacity(qreal penetration);
    // A peer's name as it may be shown: direction and other controls and line
    // breaks stripped, cut to 120 characters and isolated; "Incoming
    // Transfer" when empty.
    Q_INVOKABLE static QString displayTitle(const QString& title);
};

// The ghost card's inputs as the portal frames set them: DRAG_MOVE sets the
// name, penetration and height; DRAG_CANCEL clears them; DRAG_DROP shows the
// card fully in and clears it a second later. Delayed resets carry the
// caller's generation: a reset whose generation is no longer current is
// dropped, so a new drag is never cleared by the end of the previous one.
class PortalGhostInputs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(qreal penetration READ penetration NOTIFY changed)
    Q_PROPERTY(qreal y READ y NOTIFY changed)
    Q_PROPERTY(int generation READ generation WRITE setGeneration NOTIFY changed)
public:
    static constexpr int kDropResetMs = 1000;

    explicit PortalGhostInputs(QObject* parent = nullptr);
    ~PortalGhostInputs() override;

    QString fileName() const { return _fileName; }
    qreal penetration() const { return _penetration; }
    qreal y() const { return _y; }
    int generation() const { return _generation; }
    void setGeneration(int g);

    // One decoded portal frame ("type" DRAG_MOVE, DRAG_CANCEL or DRAG_DROP).
    Q_INVOKABLE void handlePortalEvent(const QVariantMap& frame);
    // Sets the values directly (an air-grab catch shows its name at once).
    Q_INVOKABLE void show(const QString& fileName, qreal penetration, qreal y);
    // After delayMs clears name and penetration, unless the generation has
    // moved on from `generation` meanwhile.
    Q_INVOKABLE void scheduleReset(int delayMs, int generation);
    Q_INVOKABLE void reset();

    void setTimerSource(TimerSource* source) { _timers = source; }

signals:
    void changed();

private:
    QString _fileName;
    qreal _penetration = 0;
    qreal _y = 0.5;
    int _generation = 0;
    TimerSource* _timers = nullptr;
    std::unique_ptr<ScheduledTimer> _resetTimer;
};

} // namespace flurbeam
