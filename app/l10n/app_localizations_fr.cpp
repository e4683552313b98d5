#include "l10n/app_localizations_fr.h"

namespace flurbeam {

// Rating dialog and network status.
QString AppLocalizationsFr::rateTitle() const
{
    return QStringLiteral("Vous appréciez Flurbeam ?");
}

QString AppLocalizationsFr::rateBody() const
{
    return QStringLiteral("Si vous aimez le partage direct ultra-rapide et hors-ligne, prenez un instant pour nous "
                          "laisser une note sur le Microsoft Store !");
}

QString AppLocalizationsFr::rateFeedbackButton() const
{
    return QStringLiteral("Envoyer un commentaire");
}

QString AppLocalizationsFr::rateStoreButton() const
{
    return QStringLiteral("Noter sur le Microsoft Store");
}

QString AppLocalizationsFr::rateLater() const
{
    return QStringLiteral("Plus tard");
}

QString AppLocalizationsFr::networkWifiConnected() const
{
    return QStringLiteral("Wi-Fi connecté");
}

QString AppLocalizationsFr::networkNoWifi() const
{
    return QStringLiteral("Pas de Wi-Fi (Aide)");
}

QString AppLocalizationsFr::networkDiagnosticsTitle() const
{
    return QStringLiteral("Diagnostic réseau");
}

QString AppLocalizationsFr::transferConnecting(const QString& name) const
{
    return QStringLiteral("Connexion à ") + name + QStringLiteral("...");
}

QString AppLocalizationsFr::homeConnectDirectly(const QString& name) const
{
    return QStringLiteral("Se connecter directement à ") + name;
}

QString AppLocalizationsFr::receivedDeleteConfirm(const QString& name) const
{
    return QStringLiteral("Voulez-vous vraiment supprimer « ") + name
        + QStringLiteral(" » ? Cette action est irréversible.");
}

QString AppLocalizationsFr::filesCountForm(PluralForm form, qint64 count) const
{
    switch (form) {
    case PluralForm::Zero:
        return QStringLiteral("Aucun fichier");
    case PluralForm::One:
        return QStringLiteral("1 fichier");
    case PluralForm::Other:
        return QString::number(count) + QStringLiteral(" fichiers");
    default:
        return {};
    }
}

} // namespace flurbeam
