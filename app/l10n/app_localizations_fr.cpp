/*
 * Supplies the French interface texts: a file-local table of key/text rows is passed, together
 * with the language code "fr", to the AppLocalizations base constructor. Keys and their order
 * match the English table. The texts follow French typography: a space comes before ?, ! and :, as
 * in "Vous appréciez Flurbeam ?". receivedDeleteConfirm wraps %1 in « » guillemets instead of
 * escaped double quotes. Placeholders stay literal: %1 is the argument, and homeFilesNotFound
 * reads "Fichiers introuvables (%1) : %2" with two of them. The three homeFilesCount rows give
 * "Aucun fichier", "1 fichier" and, for 2, "2 fichiers".
 */
#include "l10n/app_localizations_fr.h"

namespace flurbeam {

namespace {
// key, text ("%1" is the argument; "homeFilesCount.<form>" are the plural forms)
const AppLocalizations::TextRow texts[] = {
    { "rateTitle", "Vous appréciez Flurbeam ?" },
    { "rateBody",
        "Si vous aimez le partage direct ultra-rapide et hors-ligne, prenez un instant pour nous laisser une note sur "
        "le Microsoft Store !" },
    { "rateFeedbackButton", "Envoyer un commentaire" },
    { "rateStoreButton", "Noter sur le Microsoft Store" },
    { "rateLater", "Plus tard" },
    { "networkWifiConnected", "Wi-Fi connecté" },
    { "networkNoWifi", "Pas de Wi-Fi (Aide)" },
    { "networkDiagnosticsTitle", "Diagnostic réseau" },
    { "fileCardDragHint", "Glissez la carte vers un appareil ou le bord pour envoyer" },
    { "fileCardDragAllHint", "Glissez fichier par fichier ou le bandeau pour tout envoyer" },
    { "fileCardDrag", "GLISSER" },
    { "fileCardDragAll", "TOUT GLISSER" },
    { "fileCardAdd", "AJOUTER" },
    { "homeBack", "Retour" },
    { "homeAppLanguage", "LANGUE DE L'APPLICATION" },
    { "homeSettings", "Paramètres" },
    { "homeReceivedFiles", "Fichiers reçus" },
    { "homeSend", "ENVOYER" },
    { "homeReceive", "RECEVOIR" },
    { "homeReceiveSubtitle", "Rendre votre appareil détectable" },
    { "homeSendSubtitle", "Partager des fichiers avec les appareils à proximité" },
    { "homeReadyStatus", "Prêt pour l'envoi et la réception" },
    { "homeSearching", "Recherche d'appareils à proximité..." },
    { "homeQrCode", "Code QR" },
    { "homeScanQr", "Scanner le QR" },
    { "homeConnectByIp", "Connexion par IP" },
    { "homeCancel", "Annuler" },
    { "homeCameraPermission", "L'autorisation de la caméra est requise pour scanner les codes QR." },
    { "homeScanToConnect", "Scanner pour se connecter" },
    { "homeIpCopied", "Adresse IP copiée dans le presse-papiers !" },
    { "transferConnecting", "Connexion à %1..." },
    { "homeConnectDirectly", "Se connecter directement à %1" },
    { "homeDeviceGone", "%1 n'est plus à proximité." },
    { "receivedDeleteConfirm", "Voulez-vous vraiment supprimer « %1 » ? Cette action est irréversible." },
    { "homeFilesCount.zero", "Aucun fichier" },
    { "homeFilesCount.one", "1 fichier" },
    { "homeFilesCount.other", "%1 fichiers" },
    // Received files and settings.
    { "receivedTitle", "Fichiers reçus" },
    { "receivedOpenFolder", "Ouvrir le dossier" },
    { "receivedSearchHint", "Rechercher parmi les fichiers reçus..." },
    { "receivedEmptyTitle", "Aucun fichier reçu pour l'instant" },
    { "receivedEmptyText", "Les fichiers que vous recevez d'appareils à proximité apparaîtront ici." },
    { "receivedNoMatch", "Aucun fichier ne correspond à votre recherche" },
    { "receivedEmptyPill", "Prêt pour l'envoi et la réception" },
    { "receivedOpen", "Ouvrir" },
    { "receivedDelete", "Supprimer" },
    { "receivedDeleteTitle", "Supprimer le fichier ?" },
    { "receivedCancel", "Annuler" },
    { "settingsTitle", "Paramètres" },
    { "settingsNameHeading", "NOM DE L'APPAREIL" },
    { "settingsNameHint", "Entrez le nom de votre appareil" },
    { "settingsLanguageHeading", "LANGUE DE L'APPLICATION" },
    { "settingsSystemDefault", "Langue du système" },
    { "settingsLanguageSaveFailed",
        "Impossible de changer de langue : les paramètres ne peuvent pas être enregistrés" },
    { "settingsStorageHeading", "STOCKAGE ET TÉLÉCHARGEMENTS" },
    { "settingsFolderTitle", "Dossier Flurbeam" },
    { "settingsOpen", "Ouvrir" },
    { "settingsWindowsHeading", "PARAMÈTRES WINDOWS ET BARRE DES TÂCHES" },
    { "settingsStartupTitle", "Lancer au démarrage de Windows" },
    { "settingsStartupLine", "Démarrer Flurbeam automatiquement en arrière-plan au démarrage du PC" },
    { "settingsTrayTitle", "Icône dans la zone de notification" },
    { "settingsTrayLine",
        "Fermer la fenêtre réduit Flurbeam dans la barre des tâches pour continuer à recevoir des fichiers" },
    { "settingsTrayBadge", "ACTIVÉ" },
    { "settingsRateTitle", "Évaluer Flurbeam" },
    { "settingsRateLine", "Laissez un avis pour soutenir le développement continu" },
    // A batch that ended badly behind the home screen; the desktop that opens nothing.
    { "homeBatchIncomplete", "Transfert incomplet : %1 en échec" },
    { "homeBatchIncompleteAction", "VOIR" },
    { "homeBatchIncompleteDismiss", "Fermer" },
    { "trayBatchIncompleteTitle", "Transfert incomplet" },
    { "trayBatchIncompleteMessage", "%1 en échec. Ouvrez Flurbeam pour voir le détail." },
    { "openNoApplication", "Aucune application ne peut ouvrir ce fichier" },
    { "openFolderNoApplication", "Aucune application ne peut ouvrir ce dossier" },
    { "homeFileNotFound", "Fichier introuvable : %1" },
    { "homeFilesNotFound", "Fichiers introuvables (%1) : %2" },
    { "homeNamesSeparator", ", " },
};
} // namespace

// Passes "fr" and the table to the base class. The array has static storage duration and internal
// linkage, so it outlives this object and does not clash with the texts arrays in the other
// language files. rateBody is written as two adjacent string literals, which the compiler joins
// into one string. The trailing space in "sur " is what keeps "sur" and "le" apart after the join;
// without it the text would read "surle". settingsLanguageSaveFailed and settingsTrayLine only
// move their text to the next line. A non-null QObject parent deletes this object along with
// itself.
AppLocalizationsFr::AppLocalizationsFr(QObject* parent)
    : AppLocalizations(QStringLiteral("fr"), texts, parent)
{
}

} // namespace flurbeam
