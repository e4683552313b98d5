#include "l10n/app_localizations_fr.h"

namespace flurbeam {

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
