#pragma once

#include "l10n/app_localizations.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The file card's look by state: grabbed, hand seen, header dragged, idle;
// for each attribute the first state that applies decides.
struct FileTokenLook {
    QColor border;
    qreal borderWidth;
    QColor shadow;
    // Up to two glows (colour with its opacity, blur, spread).
    struct Glow {
        QColor color;
        qreal blur;
        qreal spread;
    };
    QList<Glow> glows;
};

// The texts and numbers of DraggableFileToken, and the facts it reads from
// the file system on each build (existence and length of each file).
class FileTokenStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr qreal kMaxWidth = 520;
    static constexpr qreal kRadius = 24;
    static constexpr qreal kSmallCardWidth = 156;
    static constexpr qreal kSmallCardHeight = 146;
    static constexpr qreal kSmallCardSpacing = 10;
    static constexpr qreal kFullThumb = 42;
    static constexpr qreal kSmallThumb = 30;
    static constexpr int kThumbDecode = 100;
    static constexpr qreal kDeckWidth = 270;
    static constexpr qreal kDragImageWidth = 250;
    static constexpr qreal kDragImageScale = 1.05;
    static constexpr qreal kDragImageTurn = -0.05; // radians
    static constexpr qreal kGrabbedScale = 0.92;
    static constexpr qreal kDraggedSourceOpacity = 0.35;
    static constexpr qreal kDraggedPillOpacity = 0.40;
    static constexpr int kLookMs = 240;
    static constexpr int kGrabMs = 260;

    enum class Text { DragHint, DragAllHint, Drag, DragAll, Add };
    Q_ENUM(Text)

    // One of the card's texts in the language of l10n; English without one.
    static QString text(Text which, const AppLocalizations* l10n);
    Q_INVOKABLE static QString dragHint(flurbeam::AppLocalizations* l10n) { return text(Text::DragHint, l10n); }
    Q_INVOKABLE static QString dragAllHint(flurbeam::AppLocalizations* l10n) { return text(Text::DragAllHint, l10n); }
    Q_INVOKABLE static QString dragChip(flurbeam::AppLocalizations* l10n) { return text(Text::Drag, l10n); }
    Q_INVOKABLE static QString dragAllLabel(flurbeam::AppLocalizations* l10n) { return text(Text::DragAll, l10n); }
    Q_INVOKABLE static QString addLabel(flurbeam::AppLocalizations* l10n) { return text(Text::Add, l10n); }
    // homeFilesCount(n), or n + " files" without interface texts.
    Q_INVOKABLE static QString filesCount(flurbeam::AppLocalizations* l10n, int n);

    // Group of an extension (upper case, no dot): "image", "video", "audio",
    // "document", "archive" or "file".
    Q_INVOKABLE static QString group(const QString& extension);
    Q_INVOKABLE static QColor gradientStart(const QString& group);
    Q_INVOKABLE static QColor gradientEnd(const QString& group);
    // Icon file name of the group's badge.
    Q_INVOKABLE static QString groupIcon(const QString& group);
    Q_INVOKABLE static qreal badgeRadius(qreal size) { return size > 34 ? 10 : 8; }

    static FileTokenLook look(bool grabbed, bool handDetected, bool headerDragged, bool dark);
    // The look as a map for QML: border, borderWidth, shadow, glows.
    Q_INVOKABLE static QVariantMap lookFor(bool grabbed, bool handDetected, bool headerDragged, bool dark);
    // "grabbed", "hand", "one" or "many", and the text of the hint strip.
    Q_INVOKABLE static QString hintKind(bool grabbed, bool handDetected, int fileCount);
    Q_INVOKABLE static QString hintText(
        flurbeam::AppLocalizations* l10n, bool grabbed, bool handDetected, int fileCount);
    // The hint's leading emoji ("" when it has none) and the rest: the emoji
    // is drawn with the emoji font, which the text fonts' fallback misses.
    Q_INVOKABLE static QString hintEmoji(const QString& hint);
    Q_INVOKABLE static QString hintBody(const QString& hint);

    // One entry per path: path, name, extension (upper case), exists, size,
    // sizeText, group, isPicture (a picture that exists), fullMeta, smallMeta.
    Q_INVOKABLE static QVariantList entries(const QStringList& files);
    // The sum of the lengths of the files that exist.
    Q_INVOKABLE static qint64 totalSize(const QStringList& files);
    Q_INVOKABLE static QString sizeText(qint64 bytes);
    // Header of one file: homeFilesCount(1) + " • " + total, or the count alone at 0.
    Q_INVOKABLE static QString singleHeader(flurbeam::AppLocalizations* l10n, qint64 total);
    // "DRAG ALL (n)" and, above 0, "• " + total; in Arabic the bullet leads
    // from the right, next to the count.
    Q_INVOKABLE static QString dragAllText(flurbeam::AppLocalizations* l10n, int n);
    Q_INVOKABLE static QString dragAllSizeText(flurbeam::AppLocalizations* l10n, qint64 total);
    Q_INVOKABLE static QString deckTitle(int n);
    Q_INVOKABLE static QString deckSubtitle(qint64 total);
    Q_INVOKABLE static QString baseName(const QString& path);

    // The numbers above, for QML.
    Q_PROPERTY(QVariantMap sizes READ sizes CONSTANT)
    QVariantMap sizes() const;
};

} // namespace flurbeam
