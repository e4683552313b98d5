#pragma once

#include "services/qr/qr_frame_source.h"
#include "services/qr/qr_scanner.h"

#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The QR scanner sheet's controller: runs a frame source (the computer's
// camera unless one is given) through the scanner and delivers the first
// non-empty code once. Closing stops it; later detections are ignored.
class QrScanController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A QrFrameSource; none: the computer's camera, made and owned here.
    Q_PROPERTY(QObject* frameSource READ frameSource WRITE setFrameSource NOTIFY frameSourceChanged)
    Q_PROPERTY(bool handled READ handled NOTIFY handledChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasTorch READ hasTorch NOTIFY stateChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY stateChanged)
public:
    explicit QrScanController(QObject* parent = nullptr);
    ~QrScanController() override;

    QObject* frameSource() const { return _source; }
    void setFrameSource(QObject* source);
    bool handled() const { return _handled; }
    QString errorText() const;
    bool hasTorch() const;
    bool isActive() const;
    QImage lastFrame() const { return _scanner.lastFrame(); }

    // Starts the camera (or the given source) and marks a QR sheet as open.
    Q_INVOKABLE void start();
    // The sheet is closing: the camera stops and nothing more is delivered.
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggleTorch();
    // One frame's codes (texts, possibly null or empty), in the decoder's order.
    Q_INVOKABLE void onDetect(const QVariantList& codes);

signals:
    void scanned(const QString& text);
    void handledChanged();
    void frameSourceChanged();
    void stateChanged();
    void frameShown();

private:
    QrFrameSource* source() const { return qobject_cast<QrFrameSource*>(_source.data()); }
    void release();

    QPointer<QObject> _source;
    QrFrameSource* _owned = nullptr;
    QrScanner _scanner;
    bool _handled = false;
    bool _closed = false;
    bool _markedOpen = false;
};

// The controller's latest picture, scaled to cover the item.
class QrFramePreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(flurbeam::QrScanController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)
    // The top corners are cut round with this radius (the sheet's corners).
    Q_PROPERTY(qreal topCornerRadius MEMBER _topCornerRadius NOTIFY controllerChanged)
public:
    explicit QrFramePreview(QQuickItem* parent = nullptr);
    QrScanController* controller() const { return _controller; }
    void setController(QrScanController* controller);
    bool hasFrame() const { return _controller && !_controller->lastFrame().isNull(); }
    void paint(QPainter* painter) override;

signals:
    void controllerChanged();
    void frameChanged();

private:
    QPointer<QrScanController> _controller;
    qreal _topCornerRadius = 0;
};

} // namespace flurbeam
