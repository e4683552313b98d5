/*
 * Derives avatar looks from plain strings. The accent colour is picked from a seven-entry palette
 * by the sum of the name's UTF-16 units. Icon and badge names are found by testing lowercased
 * substrings of the device type in a fixed order, where the first match wins. badgeColor reuses
 * badgeIcon, so colour and badge agree for any type.
 */
#include "widgets/device_avatar_style.h"

#include <array>

namespace flurbeam {

QColor DeviceAvatarStyle::accentColor(const QString& name)
{
    static constexpr std::array<quint32, 7> palette { 0xFF007AFF, 0xFF34C759, 0xFFAF52DE, 0xFFFF9500, 0xFFFF2D55,
        0xFF00C7BE, 0xFF5856D6 };
    // An empty name gets the first palette entry, the same entry as any sum divisible by seven.
    if (name.isEmpty())
        return QColor::fromRgba(0xFF007AFF);
    quint64 sum = 0;
    // Order is ignored, so anagrams share a colour; "ab" sums to 97 + 98 = 195, and 195 % 7 = 6
    // picks the last entry.
    for (QChar c : name)
        sum += c.unicode();
    return QColor::fromRgba(palette[sum % palette.size()]);
}

QString DeviceAvatarStyle::deviceIcon(const QString& deviceType)
{
    const QString t = deviceType.toLower();
    // Tested before "mac", so any type containing "win", such as "darwin", gets the Windows
    // laptop.
    if (t.contains(QLatin1String("windows")) || t.contains(QLatin1String("win")))
        return QStringLiteral("laptop_windows");
    if (t.contains(QLatin1String("mac")) || t.contains(QLatin1String("osx")))
        return QStringLiteral("laptop_mac");
    if (t.contains(QLatin1String("linux")))
        return QStringLiteral("desktop");
    if (t.contains(QLatin1String("ios")) || t.contains(QLatin1String("iphone")))
        return QStringLiteral("phone_iphone");
    // Reached only after no "ios" or "iphone" match, so "iPad" gives "tablet".
    if (t.contains(QLatin1String("ipad")))
        return QStringLiteral("tablet");
    return QStringLiteral("smartphone");
}

QString DeviceAvatarStyle::badgeIcon(const QString& deviceType)
{
    const QString t = deviceType.toLower();
    if (t.contains(QLatin1String("windows")) || t.contains(QLatin1String("win")))
        return QStringLiteral("window");
    // Three different substrings lead to the same badge; Windows types were already taken above.
    if (t.contains(QLatin1String("ios")) || t.contains(QLatin1String("mac")) || t.contains(QLatin1String("apple")))
        return QStringLiteral("apple");
    if (t.contains(QLatin1String("android")))
        return QStringLiteral("android");
    if (t.contains(QLatin1String("linux")))
        return QStringLiteral("terminal");
    return QStringLiteral("devices");
}

QColor DeviceAvatarStyle::badgeColor(const QString& deviceType)
{
    // Matching on the badge name keeps the colour choice in step with badgeIcon's order.
    const QString icon = badgeIcon(deviceType);
    if (icon == QLatin1String("window"))
        return QColor::fromRgba(0xFF0078D4);
    if (icon == QLatin1String("apple"))
        return QColor::fromRgba(0xFF1F1F24);
    if (icon == QLatin1String("android"))
        return QColor::fromRgba(0xFF3DDC84);
    if (icon == QLatin1String("terminal"))
        return QColor::fromRgba(0xFFE95420);
    return QColor::fromRgba(0xFF6B7280);
}

} // namespace flurbeam
