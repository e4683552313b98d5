/*
 * Supplies the received-files and settings screens' texts from one table keyed by name, each row
 * holding the English, French, Spanish and Arabic wording. text() picks a row's column by a
 * two-letter language code. openConfirmText() builds the warning shown before opening a file that
 * could run, placing the name where each language's word order needs it. Both are static and keep
 * no state, so QML calls them on the singleton directly.
 */
#include "screens/shared/screen_texts.h"

#include <QHash>

namespace flurbeam {

namespace {
// One key's wording. The fields are UTF-8 byte literals that live for the whole program, so only
// the pointers are stored.
struct Row {
    const char* en;
    const char* fr;
    const char* es;
    const char* ar;
};

// Built on the first call and kept until exit; a function-local static is initialised only once,
// even with several threads.
const QHash<QString, Row>& table()
{
    // If a key were listed twice, the hash would keep only one of its rows, so each key appears
    // once. The same word may sit under different keys (receivedOpen, settingsOpen), so one
    // screen's wording can change without touching the other's.
    static const QHash<QString, Row> rows {
        // Received files.
        { "receivedTitle", { "Received Files", "Fichiers reçus", "Archivos recibidos", "الملفات المستلمة" } },
        { "receivedOpenFolder", { "Open Folder", "Ouvrir le dossier", "Abrir carpeta", "فتح المجلد" } },
        { "receivedSearchHint",
            { "Search received files...", "Rechercher parmi les fichiers reçus...",
                "Buscar entre los archivos recibidos...", "البحث في الملفات المستلمة..." } },
        { "receivedEmptyTitle",
            { "No files received yet", "Aucun fichier reçu pour l'instant", "Aún no has recibido archivos",
                "لم يتم استلام أي ملفات بعد" } },
        { "receivedEmptyText",
            { "Files you receive from nearby devices will show up here.",
                "Les fichiers que vous recevez d'appareils à proximité apparaîtront ici.",
                "Los archivos que recibas de dispositivos cercanos aparecerán aquí.",
                "الملفات التي تستلمها من الأجهزة المجاورة ستظهر هنا." } },
        { "receivedNoMatch",
            { "No files match your search", "Aucun fichier ne correspond à votre recherche",
                "Ningún archivo coincide con tu búsqueda", "لا توجد ملفات تطابق بحثك" } },
        { "receivedEmptyPill",
            { "Ready to send and receive", "Prêt pour l'envoi et la réception", "Listo para enviar y recibir",
                "جاهز للإرسال والاستقبال" } },
        { "receivedOpen", { "Open", "Ouvrir", "Abrir", "فتح" } },
        { "receivedDelete", { "Delete", "Supprimer", "Eliminar", "حذف" } },
        { "receivedDeleteTitle", { "Delete File?", "Supprimer le fichier ?", "¿Eliminar archivo?", "حذف الملف؟" } },
        { "receivedCancel", { "Cancel", "Annuler", "Cancelar", "إلغاء" } },
        { "openConfirmTitle", { "Open this file?", "Ouvrir ce fichier ?", "¿Abrir este archivo?", "فتح هذا الملف؟" } },
        { "openConfirmShowInFolder",
            { "Show in folder", "Afficher dans le dossier", "Mostrar en la carpeta", "إظهار في المجلد" } },
        // Settings.
        { "settingsTitle", { "Settings", "Paramètres", "Ajustes", "الإعدادات" } },
        { "settingsNameHeading",
            { "DEVICE DISPLAY NAME", "NOM DE L'APPAREIL", "NOMBRE DEL DISPOSITIVO", "اسم الجهاز الظاهر" } },
        { "settingsNameHint",
            { "Enter your device name", "Entrez le nom de votre appareil", "Introduce el nombre de tu dispositivo",
                "أدخل اسم جهازك" } },
        { "settingsLanguageHeading",
            { "APP LANGUAGE", "LANGUE DE L'APPLICATION", "IDIOMA DE LA APLICACIÓN", "لغة التطبيق" } },
        { "settingsSystemDefault",
            { "System Default", "Langue du système", "Predeterminado del sistema", "افتراضي النظام" } },
        { "settingsStorageHeading",
            { "STORAGE & DOWNLOADS", "STOCKAGE ET TÉLÉCHARGEMENTS", "ALMACENAMIENTO Y DESCARGAS",
                "التخزين والملفات المستلمة" } },
        { "settingsFolderTitle", { "Flurbeam Folder", "Dossier Flurbeam", "Carpeta Flurbeam", "مجلد Flurbeam" } },
        { "settingsOpen", { "Open", "Ouvrir", "Abrir", "فتح" } },
        { "settingsWindowsHeading",
            { "WINDOWS & TASKBAR SETTINGS", "PARAMÈTRES WINDOWS ET BARRE DES TÂCHES",
                "AJUSTES DE WINDOWS Y BARRA DE TAREAS", "إعدادات ويندوز وشريط المهام" } },
        { "settingsStartupTitle",
            { "Launch on Windows Startup", "Lancer au démarrage de Windows", "Iniciar con Windows",
                "تشغيل تلقائي عند بدء ويندوز" } },
        { "settingsStartupLine",
            { "Start Flurbeam automatically in the background on PC boot",
                "Démarrer Flurbeam automatiquement en arrière-plan au démarrage du PC",
                "Iniciar Flurbeam automáticamente en segundo plano al arrancar la PC",
                "تشغيل Flurbeam تلقائياً في الخلفية فور إقلاع الكمبيوتر" } },
        { "settingsTrayTitle",
            { "Taskbar System Tray Icon", "Icône dans la zone de notification", "Icono en la bandeja del sistema",
                "أيقونة شريط المهام" } },
        { "settingsTrayLine",
            { "Closing the window hides Flurbeam to the tray so you can always receive files",
                "Fermer la fenêtre réduit Flurbeam dans la barre des tâches pour continuer à recevoir des fichiers",
                "Cerrar la ventana minimiza Flurbeam a la bandeja para seguir recibiendo archivos",
                "إغلاق النافذة يصغّر Flurbeam لشريط المهام للاستمرار في استقبال الملفات" } },
        { "settingsTrayBadge", { "ENABLED", "ACTIVÉ", "ACTIVADO", "مفعّل" } },
        { "settingsRateTitle", { "Rate Flurbeam", "Évaluer Flurbeam", "Valorar Flurbeam", "تقييم Flurbeam" } },
        { "settingsRateLine",
            { "Leave a review to support continuous development",
                "Laissez un avis pour soutenir le développement continu",
                "Deja tu valoración para apoyar el desarrollo continuo",
                "أضف تقييمك لدعم استمرار التطوير والتحسينات" } },
    };
    return rows;
}
} // namespace

// Both calls to table() return the same static hash, so the find and the end check below refer to
// one object.
QString ScreenTexts::text(const QString& key, const QString& language)
{
    const auto it = table().constFind(key);
    // An unknown key comes back as the key itself, not in English, so a missing row shows its key
    // on screen.
    if (it == table().constEnd())
        return key;
    const Row& r = *it;
    // The codes are compared exactly: "fr", "es" and "ar" choose their column, and anything else,
    // such as "FR", "fr-CA" or an empty code, gets English.
    const char* t = language == QLatin1String("fr") ? r.fr
        : language == QLatin1String("es")           ? r.es
        : language == QLatin1String("ar")           ? r.ar
                                                    : r.en;
    // fromUtf8 decodes the accented and Arabic letters; reading the bytes as Latin-1 would garble
    // them.
    return QString::fromUtf8(t);
}

// Each language has its own quote marks and spacing around the name, and the name is inserted as
// given, with no escaping.
QString ScreenTexts::openConfirmText(const QString& name, const QString& language)
{
    // French keeps a space inside each guillemet.
    if (language == QLatin1String("fr"))
        return QStringLiteral("« ") + name
            + QStringLiteral(" » peut exécuter des programmes sur cet ordinateur. Ouvrez-le seulement si vous "
                             "faites confiance à l'expéditeur.");
    if (language == QLatin1String("es"))
        return QStringLiteral("«") + name
            + QStringLiteral("» puede ejecutar programas en este equipo. Ábrelo solo si confías en el remitente.");
    // In Arabic the sentence starts before the name, so the name falls in the middle rather than
    // at the front.
    if (language == QLatin1String("ar"))
        return QStringLiteral("يمكن أن يشغّل «") + name
            + QStringLiteral("» برامج على هذا الحاسوب. افتحه فقط إذا كنت تثق بالمرسل.");
    // Any other code, including an empty one, gets the English text.
    return QStringLiteral("«") + name
        + QStringLiteral("» can run programs on this computer. Open it only if you trust the sender.");
}

} // namespace flurbeam
