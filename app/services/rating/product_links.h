#pragma once

#include <QString>

namespace flurbeam {

// The product's outside addresses, kept in one place.
struct ProductLinks {
    // The product's page in the Microsoft Store.
    static inline const QString storePage = QStringLiteral("https://apps.microsoft.com/detail/9NFLURBEAM01");
    // The project's public source page: where the store page cannot be opened.
    static inline const QString sourcePage = QStringLiteral("https://github.com/orbalindrexia/flurbeam");
    static inline const QString feedbackMail = QStringLiteral("feedback@orbalindrexia.com");
    // The companion reading app.
    static inline const QString lumevraAppId = QStringLiteral("com.orbalindrexia.lumevra");
    static inline const QString lumevraStorePage
        = QStringLiteral("https://play.google.com/store/apps/details?id=com.orbalindrexia.lumevra");
};

} // namespace flurbeam
