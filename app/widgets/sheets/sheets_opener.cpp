/*
 * Singleton that opens this module's QML sheets over a screen through OverlayOpener, passing each
 * sheet its starting properties, and counts open QR scanner sheets. Every show function builds its
 * property map and goes through openSheet, which resolves the file under the Sheets module's qrc
 * path in the context item's engine.
 */
#include "widgets/sheets/sheets_opener.h"

#include "services/launcher/desktop_launcher.h"
#include "services/support/log_line.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace flurbeam {

SheetsOpener* SheetsOpener::instance()
{
    // Created on first use and never deleted; create marks it C++-owned so no QML engine deletes
    // it.
    static SheetsOpener* opener = new SheetsOpener;
    return opener;
}

SheetsOpener* SheetsOpener::create(QQmlEngine*, QJSEngine*)
{
    SheetsOpener* o = instance();
    QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
    return o;
}

OverlayResult* SheetsOpener::openSheet(const char* file, QQuickItem* context, const QVariantMap& properties)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine) {
        logLine(QStringLiteral("[Sheets] %1: the screen has no QML engine").arg(QLatin1String(file)));
        return OverlayOpener::instance()->open(nullptr, nullptr);
    }
    QQmlComponent component(
        engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Flurbeam/Sheets/") + QLatin1String(file)));
    return OverlayOpener::instance()->open(&component, context, properties);
}

OverlayResult* SheetsOpener::showNetworkDiagnostics(QQuickItem* context, QObject* deviceProvider)
{
    // Called by name, so a provider without a refreshNetworkStatus(bool) method leaves the status
    // unrefreshed and the sheet still opens.
    if (deviceProvider)
        QMetaObject::invokeMethod(deviceProvider, "refreshNetworkStatus", Q_ARG(bool, true));
    return openSheet("NetworkDiagnosticsSheet.qml", context,
        { { QStringLiteral("deviceProvider"), QVariant::fromValue(deviceProvider) } });
}

OverlayResult* SheetsOpener::showPairedDevices(QQuickItem* context, QObject* deviceProvider, QObject* airGestureService)
{
    return openSheet("PairedDevicesSheet.qml", context,
        { { QStringLiteral("deviceProvider"), QVariant::fromValue(deviceProvider) },
            { QStringLiteral("airGestureService"), QVariant::fromValue(airGestureService) } });
}

OverlayResult* SheetsOpener::showQrScanner(QQuickItem* context, QObject* frameSource)
{
    QVariantMap props;
    // Left out when null so the sheet keeps its own default for frameSource.
    if (frameSource)
        props.insert(QStringLiteral("frameSource"), QVariant::fromValue(frameSource));
    return openSheet("QrScannerSheet.qml", context, props);
}

void SheetsOpener::copyToClipboard(const QString& text)
{
    DesktopLauncher::instance()->copyToClipboard(text);
}

void SheetsOpener::setQrSheetOpen(bool open)
{
    const bool before = qrSheetOpen();
    // A count rather than a flag lets sheets stack. Example: two opens give 2; one close gives 1
    // with no signal; the next gives 0 and emits; an extra close stays at 0.
    _qrSheets = qMax(0, _qrSheets + (open ? 1 : -1));
    if (before != qrSheetOpen())
        emit qrSheetOpenChanged();
}

} // namespace flurbeam
