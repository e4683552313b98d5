#pragma once

#include "widgets/overlay_opener.h"

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// Opens the sheets of this module over a screen and gives back their result,
// and the desktop services they use (through DesktopLauncher).
class SheetsOpener : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sheets)
    QML_SINGLETON
    // A QR scanner sheet is open: the air-gesture camera stays paused meanwhile.
    Q_PROPERTY(bool qrSheetOpen READ qrSheetOpen NOTIFY qrSheetOpenChanged)
public:
    static SheetsOpener* instance();
    static SheetsOpener* create(QQmlEngine*, QJSEngine*);

    // Refreshes the network status (not awaited), then opens the help sheet.
    Q_INVOKABLE flurbeam::OverlayResult* showNetworkDiagnostics(QQuickItem* context, QObject* deviceProvider);
    // airGestureService: an AirGrabSwitch (the home screen's air-gesture service).
    Q_INVOKABLE flurbeam::OverlayResult* showPairedDevices(
        QQuickItem* context, QObject* deviceProvider, QObject* airGestureService);
    // Completes with the scanned text, or null when closed without one.
    // frameSource: a QrFrameSource; none: the computer's camera.
    Q_INVOKABLE flurbeam::OverlayResult* showQrScanner(QQuickItem* context, QObject* frameSource = nullptr);

    Q_INVOKABLE void copyToClipboard(const QString& text);

    bool qrSheetOpen() const { return _qrSheets > 0; }
    void setQrSheetOpen(bool open);

signals:
    void qrSheetOpenChanged();

private:
    // Private, so QML takes the shared instance from create().
    SheetsOpener() = default;
    OverlayResult* openSheet(const char* file, QQuickItem* context, const QVariantMap& properties);
    int _qrSheets = 0;
};

} // namespace flurbeam
