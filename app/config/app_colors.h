#pragma once

#include <QColor>

class QObject;

namespace flurbeam {

// The colours of the screens that depend on light or dark, decided by the
// theme in force for the given component (AppTheme::of).
class AppColors {
public:
    static bool isDark(const QObject* context);
    static QColor textPrimaryOf(const QObject* context);
    static QColor textSecondaryOf(const QObject* context);
    static QColor inkOf(const QObject* context);
    static QColor surfaceOf(const QObject* context);
    static QColor subtleBorderOf(const QObject* context);
    static QColor subtleFillOf(const QObject* context);
};

} // namespace flurbeam
