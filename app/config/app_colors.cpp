/*
 * Each accessor looks up the theme in force for the given object through AppTheme::of and returns
 * one of that theme's fields.
 */
#include "config/app_colors.h"

#include "config/app_theme.h"

namespace flurbeam {

bool AppColors::isDark(const QObject* context)
{
    // A null context skips the walk up the scopes and yields the light left-to-right theme, as
    // does an object outside any themed scope.
    return AppTheme::of(context)->isDark;
}

QColor AppColors::textPrimaryOf(const QObject* context)
{
    return AppTheme::of(context)->textPrimary;
}

QColor AppColors::textSecondaryOf(const QObject* context)
{
    return AppTheme::of(context)->textSecondary;
}

QColor AppColors::inkOf(const QObject* context)
{
    return AppTheme::of(context)->ink;
}

QColor AppColors::surfaceOf(const QObject* context)
{
    return AppTheme::of(context)->surface;
}

QColor AppColors::subtleBorderOf(const QObject* context)
{
    return AppTheme::of(context)->subtleBorder;
}

QColor AppColors::subtleFillOf(const QObject* context)
{
    return AppTheme::of(context)->subtleFill;
}

} // namespace flurbeam
