/*
 * Maps the device's network state to the texts and colours that QML shows, all as static functions
 * with no stored state. Each localisable text comes from l10n when one is given and falls back to
 * a fixed English string when l10n is null.
 */
#include "widgets/sheets/network_status_text.h"

#include "l10n/app_localizations.h"
#include "text/bidi_helper.h"

namespace flurbeam {

QColor NetworkStatusText::pillColor(bool hasLanIp)
{
    return hasLanIp ? connectedColor : disconnectedColor;
}

QString NetworkStatusText::pillLabel(AppLocalizations* l10n, bool hasLanIp, bool isAdvertising, int warmDiscoveredCount)
{
    // Without a LAN address the nearby count is never appended, whatever isAdvertising and
    // warmDiscoveredCount say.
    if (!hasLanIp)
        return l10n ? l10n->networkNoWifi() : QStringLiteral("No Wi-Fi");
    QString label = l10n ? l10n->networkWifiConnected() : QStringLiteral("Wi-Fi Connected");
    // The count is English in every language.
    if (!isAdvertising && warmDiscoveredCount > 0)
        label += QStringLiteral(" • ") + QString::number(warmDiscoveredCount) + QStringLiteral(" nearby");
    return label;
}

QString NetworkStatusText::statusLine(AppLocalizations* l10n, bool hasLanIp, bool wifiEnabled)
{
    if (hasLanIp)
        return l10n ? l10n->networkWifiConnected() : QStringLiteral("Wi-Fi Connected");
    if (wifiEnabled)
        return l10n ? l10n->networkNoWifi() : QStringLiteral("No Wi-Fi");
    // This third state has no localised text, so it reads in English even when l10n is given.
    return QStringLiteral("Wi-Fi is Turned Off");
}

QString NetworkStatusText::sheetTitle(AppLocalizations* l10n)
{
    return l10n ? l10n->networkDiagnosticsTitle() : QStringLiteral("Connection Help");
}

QString NetworkStatusText::subtitle(bool hasLanIp)
{
    return hasLanIp ? QStringLiteral("Your device is ready to share files")
                    : QStringLiteral("Connect both devices to the same Wi-Fi or Personal Hotspot");
}

bool NetworkStatusText::isLanAddress(const QString& ip)
{
    return !ip.isEmpty() && ip != QLatin1String("0.0.0.0");
}

QString NetworkStatusText::shownAddress(const QString& ip)
{
    return BidiHelper::isolate(ip);
}

} // namespace flurbeam
