#pragma once

#include "l10n/app_localizations.h"

namespace flurbeam {

// The Arabic texts: one row per text in app_localizations_ar.cpp.
class AppLocalizationsAr : public AppLocalizations {
    Q_OBJECT
public:
    explicit AppLocalizationsAr(QObject* parent = nullptr);
};

} // namespace flurbeam
