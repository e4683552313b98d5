#pragma once

#include <QImage>
#include <QObject>
#include <QString>

namespace flurbeam {

// Where the QR scanner's pictures come from: the computer's camera, or a test's
// scripted pictures. Frames arrive on the GUI thread as frameReady.
class QrFrameSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasTorch READ hasTorch NOTIFY activeChanged)
public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Why there is no picture (no camera, the camera failed); empty while fine.
    virtual QString errorText() const = 0;
    virtual bool hasTorch() const { return false; }
    // Switches the torch on or off; ignored unless the camera runs and has one.
    virtual void toggleTorch() { }

signals:
    void frameReady(const QImage& frame);
    void activeChanged();
    void errorTextChanged();
};

} // namespace flurbeam
