#pragma once

#include "l10n/app_localizations.h"

namespace flurbeam {

// The Spanish texts: one row per text in app_localizations_es.cpp.
class AppLocalizationsEs : public AppLocalizations {
    Q_OBJECT
public:
    explicit AppLocalizationsEs(QObject* parent = nullptr);
};

} // namespace flurbeam
