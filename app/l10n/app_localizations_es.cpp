#include "l10n/app_localizations_es.h"

namespace flurbeam {

QString AppLocalizationsEs::transferConnecting(const QString& name) const
{
    return QStringLiteral("Conectando con ") + name + QStringLiteral("...");
}

QString AppLocalizationsEs::homeConnectDirectly(const QString& name) const
{
    return QStringLiteral("Conectar directamente a ") + name;
}

QString AppLocalizationsEs::receivedDeleteConfirm(const QString& name) const
{
    return QStringLiteral("¿Estás seguro de que deseas eliminar \"") + name
        + QStringLiteral("\"? Esta acción no se puede deshacer.");
}

QString AppLocalizationsEs::filesCountForm(PluralForm form, qint64 count) const
{
    switch (form) {
    case PluralForm::Zero:
        return QStringLiteral("Ningún archivo");
    case PluralForm::One:
        return QStringLiteral("1 archivo");
    case PluralForm::Other:
        return QString::number(count) + QStringLiteral(" archivos");
    default:
        return {};
    }
}

} // namespace flurbeam
