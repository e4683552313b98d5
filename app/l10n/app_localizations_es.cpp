#include "l10n/app_localizations_es.h"

namespace flurbeam {

namespace {
// key, text ("%1" is the argument; "homeFilesCount.<form>" are the plural forms)
const AppLocalizations::TextRow texts[] = {
    { "rateTitle", "¿Te gusta Flurbeam?" },
    { "rateBody",
        "Si te gusta el intercambio rápido sin conexión, ¡tómate un momento para calificarnos en Microsoft Store!" },
    { "rateFeedbackButton", "Enviar comentarios" },
    { "rateStoreButton", "Valorar en Microsoft Store" },
    { "rateLater", "Más tarde" },
    { "networkWifiConnected", "Wi-Fi conectado" },
    { "networkNoWifi", "Sin Wi-Fi (Toca para ayuda)" },
    { "networkDiagnosticsTitle", "Diagnóstico de red" },
    { "fileCardDragHint", "Arrastra la tarjeta al dispositivo o al borde para enviar" },
    { "fileCardDragAllHint", "Suelta archivo por archivo o arrastra la barra para enviar todo" },
    { "fileCardDrag", "ARRASTRAR" },
    { "fileCardDragAll", "ARRASTRAR TODO" },
    { "fileCardAdd", "AÑADIR" },
    { "transferConnecting", "Conectando con %1..." },
    { "homeConnectDirectly", "Conectar directamente a %1" },
    { "receivedDeleteConfirm", "¿Estás seguro de que deseas eliminar \"%1\"? Esta acción no se puede deshacer." },
    { "homeFilesCount.zero", "Ningún archivo" },
    { "homeFilesCount.one", "1 archivo" },
    { "homeFilesCount.other", "%1 archivos" },
};
} // namespace

AppLocalizationsEs::AppLocalizationsEs(QObject* parent)
    : AppLocalizations(QStringLiteral("es"), texts, parent)
{
}

} // namespace flurbeam
