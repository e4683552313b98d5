#include "l10n/app_localizations_en.h"

namespace flurbeam {

namespace {
// key, text ("%1" is the argument; "homeFilesCount.<form>" are the plural forms)
const AppLocalizations::TextRow texts[] = {
    { "rateTitle", "Enjoying Flurbeam?" },
    { "rateBody",
        "If you love ultra-fast offline file sharing, please take a moment to rate us on the Microsoft Store!" },
    { "rateFeedbackButton", "Send Feedback" },
    { "rateStoreButton", "Rate on Microsoft Store" },
    { "rateLater", "Maybe Later" },
    { "networkWifiConnected", "Wi-Fi Connected" },
    { "networkNoWifi", "No Wi-Fi (Tap for help)" },
    { "networkDiagnosticsTitle", "Network Diagnostics" },
    { "fileCardDragHint", "Drag card to nearby device or edge to send" },
    { "fileCardDragAllHint", "Drop file per file or drag header to send all" },
    { "fileCardDrag", "DRAG" },
    { "fileCardDragAll", "DRAG ALL" },
    { "fileCardAdd", "ADD" },
    { "transferConnecting", "Connecting to %1..." },
    { "homeConnectDirectly", "Connect directly to %1" },
    { "receivedDeleteConfirm", "Are you sure you want to delete \"%1\"? This cannot be undone." },
    { "homeFilesCount.zero", "No files" },
    { "homeFilesCount.one", "1 file" },
    { "homeFilesCount.other", "%1 files" },
};
} // namespace

AppLocalizationsEn::AppLocalizationsEn(QObject* parent)
    : AppLocalizations(QStringLiteral("en"), texts, parent)
{
}

} // namespace flurbeam
