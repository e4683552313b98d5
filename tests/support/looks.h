#pragma once

#include <QMap>
#include <QString>
#include <QTest>

namespace flurbeam::test {

// The four looks a screen is checked in, as data rows of the columns language
// and dark: English and Arabic (right-to-left), each light and dark.
inline void addLookRows()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en light") << QStringLiteral("en") << false;
    QTest::newRow("en dark") << QStringLiteral("en") << true;
    QTest::newRow("ar light") << QStringLiteral("ar") << false;
    QTest::newRow("ar dark") << QStringLiteral("ar") << true;
}

// The preferences that start a real program in a language and theme, the
// rating question already answered so that nothing covers its screens.
inline QMap<QString, QString> lookPreferences(const QString& language, bool dark)
{
    return { { QStringLiteral("flurbeam_has_rated_app"), QStringLiteral("true") },
        { QStringLiteral("selected_language"), language },
        { QStringLiteral("flurbeam_dark_mode"), dark ? QStringLiteral("true") : QStringLiteral("false") } };
}

} // namespace flurbeam::test
