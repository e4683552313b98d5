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
    { "transferConnecting", "Connexion à %1..." },
    { "homeConnectDirectly", "Se connecter directement à %1" },
    { "receivedDeleteConfirm", "Voulez-vous vraiment supprimer « %1 » ? Cette action est irréversible." },
    { "homeFilesCount.zero", "Aucun fichier" },
    { "homeFilesCount.one", "1 fichier" },
    { "homeFilesCount.other", "%1 fichiers" },
};
} // namespace

AppLocalizationsFr::AppLocalizationsFr(QObject* parent)
    : AppLocalizations(QStringLiteral("fr"), texts, parent)
{
}

} // namespace flurbeam
