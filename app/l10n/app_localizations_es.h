#pragma once

#include "l10n/app_localizations.h"

namespace flurbeam {

class AppLocalizationsEs : public AppLocalizations {
    Q_OBJECT
public:
    explicit AppLocalizationsEs(QObject* parent = nullptr)
        : AppLocalizations(parent)
    {
    }

    QString localeName() const override { return QStringLiteral("es"); }
    QString rateTitle() const override;
    QString rateBody() const override;
    QString rateFeedbackButton() const override;
    QString rateStoreButton() const override;
    QString rateLater() const override;
    QString networkWifiConnected() const override;
    QString networkNoWifi() const override;
    QString networkDiagnosticsTitle() const override;
    QString transferConnecting(const QString& name) const override;
    QString homeConnectDirectly(const QString& name) const override;
    QString receivedDeleteConfirm(const QString& name) const override;

protected:
    QString filesCountForm(PluralForm form, qint64 count) const override;
};

} // namespace flurbeam
