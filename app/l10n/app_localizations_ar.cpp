/*
 * Supplies the Arabic interface texts: a file-local table of key/text rows is passed, together
 * with the language code "ar", to the AppLocalizations base constructor. Keys follow the naming
 * used in the English, Spanish and French tables. Each text is Arabic, with Latin names such as
 * Flurbeam, Microsoft Store, QR, IP and Wi-Fi kept inside the sentence as written. Placeholders
 * stay literal in the text: %1 marks the argument, and homeFilesNotFound also takes a %2 after the
 * %1 in parentheses. homeNamesSeparator here is the Arabic comma followed by a space, not the
 * Latin ", " of the other tables.
 */
#include "l10n/app_localizations_ar.h"

namespace flurbeam {

namespace {
// key, text ("%1" is the argument; "homeFilesCount.<form>" are the plural forms)
const AppLocalizations::TextRow texts[] = {
    { "rateTitle", "هل أعجبك Flurbeam؟" },
    { "rateBody", "إذا كنت تستمتع بالنقل المباشر فائق السرعة، يسعدنا أن تمنحنا تقييماً على Microsoft Store!" },
    { "rateFeedbackButton", "إرسال ملاحظات" },
    { "rateStoreButton", "التقييم على Microsoft Store" },
    { "rateLater", "لاحقاً" },
    { "networkWifiConnected", "متصل بشبكة Wi-Fi" },
    { "networkNoWifi", "لا يوجد اتصال Wi-Fi (المساعدة)" },
    { "networkDiagnosticsTitle", "تشخيص الشبكة" },
    { "fileCardDragHint", "اسحب البطاقة نحو الجهاز أو حافة الشاشة للإرسال" },
    { "fileCardDragAllHint", "أفلت كل ملف على حدة أو اسحب الشريط لإرسال الكل" },
    { "fileCardDrag", "سحب" },
    { "fileCardDragAll", "سحب الكل" },
    { "fileCardAdd", "إضافة" },
    { "homeBack", "رجوع" },
    { "homeAppLanguage", "لغة التطبيق" },
    { "homeSettings", "الإعدادات" },
    { "homeReceivedFiles", "الملفات المستلمة" },
    { "homeSend", "إرسال" },
    { "homeReceive", "استقبال" },
    { "homeReceiveSubtitle", "جعل جهازك مرئياً للآخرين" },
    { "homeSendSubtitle", "مشاركة الملفات مع الأجهزة المجاورة" },
    { "homeReadyStatus", "جاهز للإرسال والاستقبال" },
    { "homeSearching", "جارٍ البحث عن الأجهزة المجاورة..." },
    { "homeQrCode", "رمز QR" },
    { "homeScanQr", "مسح الرمز" },
    { "homeConnectByIp", "اتصال عبر IP" },
    { "homeCancel", "إلغاء" },
    { "homeCameraPermission", "مطلوب إذن الكاميرا لمسح رموز QR." },
    { "homeScanToConnect", "امسح الرمز للاتصال" },
    { "homeIpCopied", "تم نسخ عنوان IP إلى الحافظة!" },
    { "transferConnecting", "جارٍ الاتصال بـ %1..." },
    { "homeConnectDirectly", "الاتصال مباشرة بـ %1" },
    { "receivedDeleteConfirm", "هل أنت متأكد من رغبتك في حذف \"%1\"؟ لا يمكن التراجع عن هذا الإجراء." },
    { "homeFilesCount.zero", "لا توجد ملفات" },
    { "homeFilesCount.one", "ملف واحد" },
    { "homeFilesCount.two", "ملفان" },
    { "homeFilesCount.few", "%1 ملفات" },
    { "homeFilesCount.many", "%1 ملفاً" },
    { "homeFilesCount.other", "%1 ملف" },
    // Received files and settings.
    { "receivedTitle", "الملفات المستلمة" },
    { "receivedOpenFolder", "فتح المجلد" },
    { "receivedSearchHint", "البحث في الملفات المستلمة..." },
    { "receivedEmptyTitle", "لم يتم استلام أي ملفات بعد" },
    { "receivedEmptyText", "الملفات التي تستلمها من الأجهزة المجاورة ستظهر هنا." },
    { "receivedNoMatch", "لا توجد ملفات تطابق بحثك" },
    { "receivedEmptyPill", "جاهز للإرسال والاستقبال" },
    { "receivedOpen", "فتح" },
    { "receivedDelete", "حذف" },
    { "receivedDeleteTitle", "حذف الملف؟" },
    { "receivedCancel", "إلغاء" },
    { "settingsTitle", "الإعدادات" },
    { "settingsNameHeading", "اسم الجهاز الظاهر" },
    { "settingsNameHint", "أدخل اسم جهازك" },
    { "settingsLanguageHeading", "لغة التطبيق" },
    { "settingsSystemDefault", "افتراضي النظام" },
    { "settingsLanguageSaveFailed", "تعذّر تغيير اللغة: لا يمكن حفظ الإعدادات" },
    { "settingsStorageHeading", "التخزين والملفات المستلمة" },
    { "settingsFolderTitle", "مجلد Flurbeam" },
    { "settingsOpen", "فتح" },
    { "settingsWindowsHeading", "إعدادات ويندوز وشريط المهام" },
    { "settingsStartupTitle", "تشغيل تلقائي عند بدء ويندوز" },
    { "settingsStartupLine", "تشغيل Flurbeam تلقائياً في الخلفية فور إقلاع الكمبيوتر" },
    { "settingsTrayTitle", "أيقونة شريط المهام" },
    { "settingsTrayLine", "إغلاق النافذة يصغّر Flurbeam لشريط المهام للاستمرار في استقبال الملفات" },
    { "settingsTrayBadge", "مفعّل" },
    { "settingsRateTitle", "تقييم Flurbeam" },
    { "settingsRateLine", "أضف تقييمك لدعم استمرار التطوير والتحسينات" },
    // A batch that ended badly behind the home screen; the desktop that opens nothing.
    { "homeBatchIncomplete", "لم يكتمل النقل، الملفات غير المنقولة: %1" },
    { "homeBatchIncompleteAction", "عرض" },
    { "openNoApplication", "لا يوجد تطبيق يمكنه فتح هذا الملف" },
    { "openFolderNoApplication", "لا يوجد تطبيق يمكنه فتح هذا المجلد" },
    { "homeFileNotFound", "لم يُعثر على الملف: %1" },
    { "homeFilesNotFound", "لم يُعثر على الملفات (%1): %2" },
    { "homeNamesSeparator", "، " },
};
} // namespace

// Hands "ar" and the table to the base class. The table is a namespace-scope const array, so it
// has static storage duration and outlives this object. Its anonymous namespace gives it internal
// linkage, so each language file can name its own array texts without a clash at link time. The
// six homeFilesCount rows match the CLDR plural categories for Arabic: few covers numbers ending
// in 3 to 10, and many covers those ending in 11 to 99. So 5 belongs with "%1 ملفات" and 15 with
// "%1 ملفاً", while the zero, one and two rows hold no %1 at all.
AppLocalizationsAr::AppLocalizationsAr(QObject* parent)
    : AppLocalizations(QStringLiteral("ar"), texts, parent)
{
}

} // namespace flurbeam
