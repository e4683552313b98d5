/*
 * Supplies the English interface texts: a file-local table of key/text rows is passed, together
 * with the language code "en", to the AppLocalizations base constructor. The texts hold
 * placeholders rather than final values. %1 marks the argument, and homeFilesNotFound has a second
 * one, %2, placed after the %1 in parentheses. The double quotes around %1 in
 * receivedDeleteConfirm are escaped so they stay part of the text. The file-count phrase is split
 * over three rows: homeFilesCount.zero and .one are fixed words without %1, and .other reads "3
 * files" when the argument is 3.
 */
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
    { "homeBack", "Back" },
    { "homeAppLanguage", "APP LANGUAGE" },
    { "homeSettings", "Settings" },
    { "homeReceivedFiles", "Received Files" },
    { "homeSend", "SEND" },
    { "homeReceive", "RECEIVE" },
    { "homeReceiveSubtitle", "Make your device discoverable" },
    { "homeSendSubtitle", "Share files with nearby devices" },
    { "homeReadyStatus", "Ready to send and receive" },
    { "homeSearching", "Looking for nearby devices..." },
    { "homeQrCode", "QR Code" },
    { "homeScanQr", "Scan QR" },
    { "homeConnectByIp", "Connect by IP" },
    { "homeCancel", "Cancel" },
    { "homeCameraPermission", "Camera permission is required to scan QR codes." },
    { "homeScanToConnect", "Scan to Connect" },
    { "homeIpCopied", "IP address copied to clipboard!" },
    { "transferConnecting", "Connecting to %1..." },
    { "homeConnectDirectly", "Connect directly to %1" },
    { "homeDeviceGone", "%1 is no longer nearby." },
    { "receivedDeleteConfirm", "Are you sure you want to delete \"%1\"? This cannot be undone." },
    { "homeFilesCount.zero", "No files" },
    { "homeFilesCount.one", "1 file" },
    { "homeFilesCount.other", "%1 files" },
    // Received files and settings.
    { "receivedTitle", "Received Files" },
    { "receivedOpenFolder", "Open Folder" },
    { "receivedSearchHint", "Search received files..." },
    { "receivedEmptyTitle", "No files received yet" },
    { "receivedEmptyText", "Files you receive from nearby devices will show up here." },
    { "receivedNoMatch", "No files match your search" },
    { "receivedEmptyPill", "Ready to send and receive" },
    { "receivedOpen", "Open" },
    { "receivedDelete", "Delete" },
    { "receivedDeleteTitle", "Delete File?" },
    { "receivedCancel", "Cancel" },
    { "settingsTitle", "Settings" },
    { "settingsNameHeading", "DEVICE DISPLAY NAME" },
    { "settingsNameHint", "Enter your device name" },
    { "settingsLanguageHeading", "APP LANGUAGE" },
    { "settingsSystemDefault", "System Default" },
    { "settingsLanguageSaveFailed", "Could not change the language: the settings cannot be saved" },
    { "settingsStorageHeading", "STORAGE & DOWNLOADS" },
    { "settingsFolderTitle", "Flurbeam Folder" },
    { "settingsOpen", "Open" },
    { "settingsWindowsHeading", "WINDOWS & TASKBAR SETTINGS" },
    { "settingsStartupTitle", "Launch on Windows Startup" },
    { "settingsStartupLine", "Start Flurbeam automatically in the background on PC boot" },
    { "settingsTrayTitle", "Taskbar System Tray Icon" },
    { "settingsTrayLine", "Closing the window hides Flurbeam to the tray so you can always receive files" },
    { "settingsTrayBadge", "ENABLED" },
    { "settingsRateTitle", "Rate Flurbeam" },
    { "settingsRateLine", "Leave a review to support continuous development" },
    // A batch that ended badly behind the home screen; the desktop that opens nothing.
    { "homeBatchIncomplete", "Transfer incomplete: %1 not transferred" },
    { "homeBatchIncompleteAction", "VIEW" },
    { "homeBatchIncompleteDismiss", "Dismiss" },
    { "trayBatchIncompleteTitle", "Transfer incomplete" },
    { "trayBatchIncompleteMessage", "%1 not transferred. Open Flurbeam to see which." },
    { "openNoApplication", "No application can open this file" },
    { "openFolderNoApplication", "No application can open this folder" },
    { "homeFileNotFound", "File not found: %1" },
    { "homeFilesNotFound", "Files not found (%1): %2" },
    { "homeNamesSeparator", ", " },
};
} // namespace

// Passes "en" and the table to the base class. The table lives at namespace scope as a const
// array, so it exists for the whole run of the program, not just the lifetime of this object. The
// anonymous namespace keeps the name texts private to this file, so the arrays of the same name in
// the other language files do not collide at link time. Under Qt's object tree, a non-null parent
// deletes this object when the parent itself is deleted. With the default nullptr, whoever creates
// the object must delete it.
AppLocalizationsEn::AppLocalizationsEn(QObject* parent)
    : AppLocalizations(QStringLiteral("en"), texts, parent)
{
}

} // namespace flurbeam
