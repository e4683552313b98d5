#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace flurbeam {

// One choice of the language dialog and the settings screen.
struct AppLanguageOption {
    Q_GADGET
    Q_PROPERTY(QString code MEMBER code CONSTANT)
    Q_PROPERTY(QString nativeName MEMBER nativeName CONSTANT)
    Q_PROPERTY(QString englishName MEMBER englishName CONSTANT)
public:
    QString code;
    QString nativeName;
    QString englishName;

    // "system", "en", "fr", "ar", "es", in this order.
    static const QList<AppLanguageOption>& all();
    static QVariantList allAsVariants();
};

} // namespace flurbeam
