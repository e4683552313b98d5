#pragma once

#include "l10n/app_localizations.h"

namespace flurbeam {

// The English texts: one row per text in app_localizations_en.cpp.
class AppLocalizationsEn : public AppLocalizations {
    Q_OBJECT
public:
    explicit AppLocalizationsEn(QObject* parent = nullptr);
};

} // namespace flurbeam
