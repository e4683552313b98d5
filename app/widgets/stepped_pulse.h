#pragma once

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// A slow pulse, 0..1 and back over periodMs each way, eased, for the whole time
// it runs: the same curve a forth-and-back SequentialAnimation gives, stepped
// every stepMs instead of every frame. A slow breathing glow does not need 60
// updates a second, and each update of an animated scene redraws the whole
// window; between steps the window can stay still. With reverses false it runs
// 0..1 and starts again from 0, as a repeating NumberAnimation does.
// Pulses with the same stepMs step on one shared timer: two of them on screen
// change in the same frame instead of each asking for frames of its own.
class SteppedPulse : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int periodMs READ periodMs WRITE setPeriodMs NOTIFY changed)
    Q_PROPERTY(int stepMs READ stepMs WRITE setStepMs NOTIFY changed)
    // An Easing.Type (Easing.InOutCubic, Easing.Linear).
    Q_PROPERTY(int easing READ easing WRITE setEasing NOTIFY changed)
    Q_PROPERTY(bool reverses READ reverses WRITE setReverses NOTIFY changed)
    Q_PROPERTY(qreal value READ value NOTIFY valueChanged)
public:
    explicit SteppedPulse(QObject* parent = nullptr);
    ~SteppedPulse() override;

    // The pulse elapsedMs after its start: forth over the first period, back over the second.
    static qreal valueAt(qint64 elapsedMs, int periodMs, const QEasingCurve& curve);
    // The same without the way back: 0..1 over each period.
    static qreal repeatingValueAt(qint64 elapsedMs, int periodMs, const QEasingCurve& curve);

    bool running() const { return _running; }
    void setRunning(bool running);
    int periodMs() const { return _periodMs; }
    void setPeriodMs(int ms);
    int stepMs() const { return _stepMs; }
    void setStepMs(int ms);
    int easing() const { return int(_curve.type()); }
    void setEasing(int type);
    bool reverses() const { return _reverses; }
    void setReverses(bool reverses);
    qreal value() const { return _value; }

signals:
    void runningChanged();
    void changed();
    void valueChanged();

private:
    void _step();
    void _setValue(qreal v);
    qreal _valueAt(qint64 elapsedMs) const;
    void _attach();
    void _detach();

    QPointer<QTimer> _stepClock;
    QElapsedTimer _clock;
    QEasingCurve _curve { QEasingCurve::Linear };
    int _periodMs = 1000;
    int _stepMs = 50;
    bool _running = false;
    bool _reverses = true;
    qreal _value = 0;
};

} // namespace flurbeam
