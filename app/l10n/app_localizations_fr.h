#pragma once

#include "l10n/app_localizations.h"

namespace flurbeam {

class AppLocalizationsFr : public AppLocalizations {
    Q_OBJECT
public:
    explicit AppLocalizationsFr(QObject* parent = nullptr)
        : AppLocalizations(parent)
    {
    }

    QString localeName() const override { return QStringLiteral("fr"); }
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
