#include "l10n/app_localizations_ar.h"

namespace flurbeam {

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
