/*
 * Supplies the Spanish interface texts: a file-local table of key/text rows is passed, together
 * with the language code "es", to the AppLocalizations base constructor. The rows use the same
 * keys, in the same order, as the English table, so one key names the same phrase in both. The
 * opening marks ¿ and ¡ are part of the text itself, for example at the start of rateTitle and
 * homeIpCopied. Placeholders stay literal: %1 is the argument, and homeFilesNotFound also carries
 * %2. The three homeFilesCount rows give "Ningún archivo", "1 archivo", and for an argument of 4,
 * "4 archivos".
 */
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
    { "homeBack", "Atrás" },
    { "homeAppLanguage", "IDIOMA DE LA APLICACIÓN" },
    { "homeSettings", "Ajustes" },
    { "homeReceivedFiles", "Archivos recibidos" },
    { "homeSend", "ENVIAR" },
    { "homeReceive", "RECIBIR" },
    { "homeReceiveSubtitle", "Hacer tu dispositivo visible" },
    { "homeSendSubtitle", "Compartir archivos con dispositivos cercanos" },
    { "homeReadyStatus", "Listo para enviar y recibir" },
    { "homeSearching", "Buscando dispositivos cercanos..." },
    { "homeQrCode", "Código QR" },
    { "homeScanQr", "Escanear QR" },
    { "homeConnectByIp", "Conectar por IP" },
    { "homeCancel", "Cancelar" },
    { "homeCameraPermission", "Se requiere permiso de cámara para escanear códigos QR." },
    { "homeScanToConnect", "Escanear para conectar" },
    { "homeIpCopied", "¡Dirección IP copiada al portapapeles!" },
    { "transferConnecting", "Conectando con %1..." },
    { "homeConnectDirectly", "Conectar directamente a %1" },
    { "homeDeviceGone", "%1 ya no está cerca." },
    { "receivedDeleteConfirm", "¿Estás seguro de que deseas eliminar \"%1\"? Esta acción no se puede deshacer." },
    { "homeFilesCount.zero", "Ningún archivo" },
    { "homeFilesCount.one", "1 archivo" },
    { "homeFilesCount.other", "%1 archivos" },
    // Received files and settings.
    { "receivedTitle", "Archivos recibidos" },
    { "receivedOpenFolder", "Abrir carpeta" },
    { "receivedSearchHint", "Buscar entre los archivos recibidos..." },
    { "receivedEmptyTitle", "Aún no has recibido archivos" },
    { "receivedEmptyText", "Los archivos que recibas de dispositivos cercanos aparecerán aquí." },
    { "receivedNoMatch", "Ningún archivo coincide con tu búsqueda" },
    { "receivedEmptyPill", "Listo para enviar y recibir" },
    { "receivedOpen", "Abrir" },
    { "receivedDelete", "Eliminar" },
    { "receivedDeleteTitle", "¿Eliminar archivo?" },
    { "receivedCancel", "Cancelar" },
    { "settingsTitle", "Ajustes" },
    { "settingsNameHeading", "NOMBRE DEL DISPOSITIVO" },
    { "settingsNameHint", "Introduce el nombre de tu dispositivo" },
    { "settingsLanguageHeading", "IDIOMA DE LA APLICACIÓN" },
    { "settingsSystemDefault", "Predeterminado del sistema" },
    { "settingsLanguageSaveFailed", "No se pudo cambiar el idioma: no se pueden guardar los ajustes" },
    { "settingsStorageHeading", "ALMACENAMIENTO Y DESCARGAS" },
    { "settingsFolderTitle", "Carpeta Flurbeam" },
    { "settingsOpen", "Abrir" },
    { "settingsWindowsHeading", "AJUSTES DE WINDOWS Y BARRA DE TAREAS" },
    { "settingsStartupTitle", "Iniciar con Windows" },
    { "settingsStartupLine", "Iniciar Flurbeam automáticamente en segundo plano al arrancar la PC" },
    { "settingsTrayTitle", "Icono en la bandeja del sistema" },
    { "settingsTrayLine", "Cerrar la ventana minimiza Flurbeam a la bandeja para seguir recibiendo archivos" },
    { "settingsTrayBadge", "ACTIVADO" },
    { "settingsRateTitle", "Valorar Flurbeam" },
    { "settingsRateLine", "Deja tu valoración para apoyar el desarrollo continuo" },
    // A batch that ended badly behind the home screen; the desktop that opens nothing.
    { "homeBatchIncomplete", "Transferencia incompleta: %1 sin transferir" },
    { "homeBatchIncompleteAction", "VER" },
    { "homeBatchIncompleteDismiss", "Descartar" },
    { "trayBatchIncompleteTitle", "Transferencia incompleta" },
    { "trayBatchIncompleteMessage", "%1 sin transferir. Abre Flurbeam para ver el detalle." },
    { "openNoApplication", "Ninguna aplicación puede abrir este archivo" },
    { "openFolderNoApplication", "Ninguna aplicación puede abrir esta carpeta" },
    { "homeFileNotFound", "No se encuentra el archivo: %1" },
    { "homeFilesNotFound", "No se encuentran los archivos (%1): %2" },
    { "homeNamesSeparator", ", " },
};
} // namespace

// Hands "es" and the table to the base class. Because the array is const and defined at namespace
// scope, it has static storage duration and remains valid after this constructor returns and for
// as long as this object exists. The anonymous namespace gives it internal linkage, which lets
// every language file use the name texts for its own table. rateBody keeps its key and text on
// separate source lines, but the text is still one string literal. The QObject parent follows Qt's
// ownership rule: a non-null parent deletes this object when the parent is deleted, and a null
// parent leaves deletion to the creator.
AppLocalizationsEs::AppLocalizationsEs(QObject* parent)
    : AppLocalizations(QStringLiteral("es"), texts, parent)
{
}

} // namespace flurbeam
