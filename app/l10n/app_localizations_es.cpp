#include "l10n/app_localizations_es.h"

namespace flurbeam {

// Rating dialog and network status.
QString AppLocalizationsEs::rateTitle() const
{
    return QStringLiteral("¿Te gusta Flurbeam?");
}

QString AppLocalizationsEs::rateBody() const
{
    return QStringLiteral(
        "Si te gusta el intercambio rápido sin conexión, ¡tómate un momento para calificarnos en Microsoft Store!");
}

QString AppLocalizationsEs::rateFeedbackButton() const
{
    return QStringLiteral("Enviar comentarios");
}

QString AppLocalizationsEs::rateStoreButton() const
{
    return QStringLiteral("Valorar en Microsoft Store");
}

QString AppLocalizationsEs::rateLater() const
{
    return QStringLiteral("Más tarde");
}

QString AppLocalizationsEs::networkWifiConnected() const
{
    return QStringLiteral("Wi-Fi conectado");
}

QString AppLocalizationsEs::networkNoWifi() const
{
    return QStringLiteral("Sin Wi-Fi (Toca para ayuda)");
}

QString AppLocalizationsEs::networkDiagnosticsTitle() const
{
    return QStringLiteral("Diagnóstico de red");
}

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
