#include "l10n/app_localizations_en.h"

namespace flurbeam {

// Rating dialog and network status.
QString AppLocalizationsEn::rateTitle() const
{
    return QStringLiteral("Enjoying Flurbeam?");
}

QString AppLocalizationsEn::rateBody() const
{
    return QStringLiteral(
        "If you love ultra-fast offline file sharing, please take a moment to rate us on the Microsoft Store!");
}

QString AppLocalizationsEn::rateFeedbackButton() const
{
    return QStringLiteral("Send Feedback");
}

QString AppLocalizationsEn::rateStoreButton() const
{
    return QStringLiteral("Rate on Microsoft Store");
}

QString AppLocalizationsEn::rateLater() const
{
    return QStringLiteral("Maybe Later");
}

QString AppLocalizationsEn::networkWifiConnected() const
{
    return QStringLiteral("Wi-Fi Connected");
}

QString AppLocalizationsEn::networkNoWifi() const
{
    return QStringLiteral("No Wi-Fi (Tap for help)");
}

QString AppLocalizationsEn::networkDiagnosticsTitle() const
{
    return QStringLiteral("Network Diagnostics");
}

QString AppLocalizationsEn::transferConnecting(const QString& name) const
{
    return QStringLiteral("Connecting to ") + name + QStringLiteral("...");
}

QString AppLocalizationsEn::homeConnectDirectly(const QString& name) const
{
    return QStringLiteral("Connect directly to ") + name;
}

QString AppLocalizationsEn::receivedDeleteConfirm(const QString& name) const
{
    return QStringLiteral("Are you sure you want to delete \"") + name + QStringLiteral("\"? This cannot be undone.");
}

QString AppLocalizationsEn::filesCountForm(PluralForm form, qint64 count) const
{
    switch (form) {
    case PluralForm::Zero:
        return QStringLiteral("No files");
    case PluralForm::One:
        return QStringLiteral("1 file");
    case PluralForm::Other:
        return QString::number(count) + QStringLiteral(" files");
    default:
        return {};
    }
}

} // namespace flurbeam
