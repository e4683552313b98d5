#pragma once

#include "l10n/app_localizations.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// What the network status pill and the diagnostics sheet say and in which
// colour, from the device state. l10n may be null (no language table).
class NetworkStatusText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static inline const QColor connectedColor = QColor(0xFF159960u);
    static inline const QColor disconnectedColor = QColor(0xFFE68A00u);

    Q_INVOKABLE static QColor pillColor(bool hasLanIp);
    Q_INVOKABLE static QString pillLabel(
        flurbeam::AppLocalizations* l10n, bool hasLanIp, bool isAdvertising, int warmDiscoveredCount);
    // The diagnostics sheet's status line.
    Q_INVOKABLE static QString statusLine(flurbeam::AppLocalizations* l10n, bool hasLanIp, bool wifiEnabled);
    Q_INVOKABLE static QString sheetTitle(flurbeam::AppLocalizations* l10n);
    Q_INVOKABLE static QString subtitle(bool hasLanIp);
    // A LAN address: present, not empty and not "0.0.0.0".
    Q_INVOKABLE static bool isLanAddress(const QString& ip);
    // The address as shown (kept left to right inside right-to-left text).
    Q_INVOKABLE static QString shownAddress(const QString& ip);
};

} // namespace flurbeam
