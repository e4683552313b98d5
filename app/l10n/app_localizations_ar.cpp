#include "l10n/app_localizations_ar.h"

namespace flurbeam {

// Rating dialog and network status.
QString AppLocalizationsAr::rateTitle() const
{
    return QStringLiteral("هل أعجبك Flurbeam؟");
}

QString AppLocalizationsAr::rateBody() const
{
    return QStringLiteral("إذا كنت تستمتع بالنقل المباشر فائق السرعة، يسعدنا أن تمنحنا تقييماً على Microsoft Store!");
}

QString AppLocalizationsAr::rateFeedbackButton() const
{
    return QStringLiteral("إرسال ملاحظات");
}

QString AppLocalizationsAr::rateStoreButton() const
{
    return QStringLiteral("التقييم على Microsoft Store");
}

QString AppLocalizationsAr::rateLater() const
{
    return QStringLiteral("لاحقاً");
}

QString AppLocalizationsAr::networkWifiConnected() const
{
    return QStringLiteral("متصل بشبكة Wi-Fi");
}

QString AppLocalizationsAr::networkNoWifi() const
{
    return QStringLiteral("لا يوجد اتصال Wi-Fi (المساعدة)");
}

QString AppLocalizationsAr::networkDiagnosticsTitle() const
{
    return QStringLiteral("تشخيص الشبكة");
}

QString AppLocalizationsAr::transferConnecting(const QString& name) const
{
    return QStringLiteral("جارٍ الاتصال بـ ") + name + QStringLiteral("...");
}

QString AppLocalizationsAr::homeConnectDirectly(const QString& name) const
{
    return QStringLiteral("الاتصال مباشرة بـ ") + name;
}

QString AppLocalizationsAr::receivedDeleteConfirm(const QString& name) const
{
    return QStringLiteral("هل أنت متأكد من رغبتك في حذف \"") + name
        + QStringLiteral("\"؟ لا يمكن التراجع عن هذا الإجراء.");
}

QString AppLocalizationsAr::filesCountForm(PluralForm form, qint64 count) const
{
    switch (form) {
    case PluralForm::Zero:
        return QStringLiteral("لا توجد ملفات");
    case PluralForm::One:
        return QStringLiteral("ملف واحد");
    case PluralForm::Two:
        return QStringLiteral("ملفان");
    case PluralForm::Few:
        return QString::number(count) + QStringLiteral(" ملفات");
    case PluralForm::Many:
        return QString::number(count) + QStringLiteral(" ملفاً");
    case PluralForm::Other:
        return QString::number(count) + QStringLiteral(" ملف");
    }
    return {};
}

} // namespace flurbeam
