#include "l10n/app_localizations_en.h"

namespace flurbeam {

QString AppLocalizationsEn::transferConnecting(const QString& name) const
{
    return QStringLiteral("Connecting to ") + name + QStringLiteral("...");
}

QString AppLocalizationsEn::homeConnectDirectly(const QString& name) const
{
    return QStringLiteral("Connect directly to ") + name;
}

QString AppLocalizationsEn::receivedDeleteConfirm(const QString& name) const
{
    return QStringLiteral("Are you sure you want to delete \"") + name + QStringLiteral("\"? This cannot be undone.");
}

QString AppLocalizationsEn::filesCountForm(PluralForm form, qint64 count) const
{
    switch (form) {
    case PluralForm::Zero:
        return QStringLiteral("No files");
    case PluralForm::One:
        return QStringLiteral("1 file");
    case PluralForm::Other:
        return QString::number(count) + QStringLiteral(" files");
    default:
        return {};
    }
}

} // namespace flurbeam
