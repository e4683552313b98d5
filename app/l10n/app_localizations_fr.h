#pragma once

#include "l10n/app_localizations.h"

namespace flurbeam {

// The French texts: one row per text in app_localizations_fr.cpp.
class AppLocalizationsFr : public AppLocalizations {
    Q_OBJECT
public:
    explicit AppLocalizationsFr(QObject* parent = nullptr);
};

} // namespace flurbeam
