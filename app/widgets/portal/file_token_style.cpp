/*
 * Turns file paths and drag state into what the file card shows. An extension maps to a group, and
 * the group picks the gradient colours and the badge icon. The grabbed, hand and header-drag flags
 * pick the border, shadow, glows and hint text. Each path is read through QFileInfo for its
 * existence and length, which feed the per-file entries and the totals. Texts come from the given
 * AppLocalizations, or from the English lookup or fixed English strings when none is given. Apart
 * from sizes(), every function is static and none keeps state between calls.
 */
#include "widgets/portal/file_token_style.h"

#include "l10n/app_localizations.h"
#include "services/http/file_handler.h"

#include <QFileInfo>
#include <QUrl>

namespace flurbeam {

namespace {

// Upper-case extension lists, one per group. group() upper-cases its input first, so lookups
// ignore case. kImage also decides isPicture in entries().
const QStringList kImage { "JPG", "JPEG", "PNG", "WEBP", "GIF", "HEIC", "BMP" };
const QStringList kVideo { "MP4", "MKV", "MOV", "AVI", "WEBM" };
const QStringList kAudio { "MP3", "WAV", "M4A", "FLAC", "AAC", "OGG" };
const QStringList kDocument { "PDF", "DOC", "DOCX", "TXT", "XLS", "XLSX", "PPT", "PPTX" };
const QStringList kArchive { "ZIP", "RAR", "7Z", "TAR", "GZ", "APK" };

QString upperExtension(const QString& path)
{
    const QString name = FileTokenStyle::baseName(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 rules out a leading dot, so ".bashrc" has no extension. A trailing dot ("name.")
    // gives none either. The last dot wins, so "photo.tar.gz" gives "GZ".
    return dot > 0 && dot < name.size() - 1 ? name.mid(dot + 1).toUpper() : QString();
}

} // namespace

QString FileTokenStyle::text(Text which, const AppLocalizations* l10n)
{
    // Outside a localisation scope the card speaks English.
    const AppLocalizations* texts = l10n ? l10n : AppLocalizations::lookupAppLocalizations(QStringLiteral("en"));
    switch (which) {
    case Text::DragHint:
        return texts->fileCardDragHint();
    case Text::DragAllHint:
        return texts->fileCardDragAllHint();
    case Text::Drag:
        return texts->fileCardDrag();
    case Text::DragAll:
        return texts->fileCardDragAll();
    case Text::Add:
        return texts->fileCardAdd();
    }
    // Reached only for a value outside the five enum cases, such as one cast from an integer.
    return {};
}

QString FileTokenStyle::filesCount(AppLocalizations* l10n, int n)
{
    // The fallback is fixed English with the number in front, e.g. 3 gives "3 files".
    return l10n ? l10n->homeFilesCount(n) : QString::number(n) + QStringLiteral(" files");
}

QString FileTokenStyle::group(const QString& extension)
{
    // No extension and any unlisted one both end in "file". For example, "jpeg" upper-cases to
    // "JPEG" and gives "image".
    const QString e = extension.toUpper();
    if (e.isEmpty())
        return QStringLiteral("file");
    if (kImage.contains(e))
        return QStringLiteral("image");
    if (kVideo.contains(e))
        return QStringLiteral("video");
    if (kAudio.contains(e))
        return QStringLiteral("audio");
    if (kDocument.contains(e))
        return QStringLiteral("document");
    if (kArchive.contains(e))
        return QStringLiteral("archive");
    return QStringLiteral("file");
}

QColor FileTokenStyle::gradientStart(const QString& group)
{
    // Expects a group name as returned by group(). Any other string, "file" included, gets the
    // default colour; gradientEnd pairs with this by the same group names.
    if (group == QLatin1String("image"))
        return QColor::fromRgba(0xFF3B82F6);
    if (group == QLatin1String("video"))
        return QColor::fromRgba(0xFF8B5CF6);
    if (group == QLatin1String("audio"))
        return QColor::fromRgba(0xFFEC4899);
    if (group == QLatin1String("document"))
        return QColor::fromRgba(0xFFEF4444);
    if (group == QLatin1String("archive"))
        return QColor::fromRgba(0xFFF59E0B);
    return QColor::fromRgba(0xFF2B50EC);
}

QColor FileTokenStyle::gradientEnd(const QString& group)
{
    if (group == QLatin1String("image"))
        return QColor::fromRgba(0xFF60A5FA);
    if (group == QLatin1String("video"))
        return QColor::fromRgba(0xFFA78BFA);
    if (group == QLatin1String("audio"))
        return QColor::fromRgba(0xFFF472B6);
    if (group == QLatin1String("document"))
        return QColor::fromRgba(0xFFF87171);
    if (group == QLatin1String("archive"))
        return QColor::fromRgba(0xFFFBBF24);
    return QColor::fromRgba(0xFFFFB800);
}

QString FileTokenStyle::groupIcon(const QString& group)
{
    // Unknown groups fall back to the plain "file" icon, like group() itself.
    if (group == QLatin1String("image"))
        return QStringLiteral("image");
    if (group == QLatin1String("video"))
        return QStringLiteral("videocam");
    if (group == QLatin1String("audio"))
        return QStringLiteral("music_note");
    if (group == QLatin1String("document"))
        return QStringLiteral("description");
    if (group == QLatin1String("archive"))
        return QStringLiteral("folder_zip");
    return QStringLiteral("file");
}

FileTokenLook FileTokenStyle::look(bool grabbed, bool handDetected, bool headerDragged, bool dark)
{
    const QColor cyan = QColor::fromRgba(0xFF00B8D9);
    const QColor blue = QColor::fromRgba(0xFF2B50EC);
    const QColor ink = dark ? QColor::fromRgba(0xFFEAE3D5) : QColor::fromRgba(0xFF1A1917);
    // A hand counts only before a grab, so grabbed always outranks handDetected.
    const bool hand = handDetected && !grabbed;
    // Takes the colour by value, so the shared cyan, blue and ink stay unchanged.
    const auto withAlpha = [](QColor c, qreal a) {
        c.setAlphaF(float(a));
        return c;
    };
    FileTokenLook l;
    // Border priority is grabbed, then hand, then header drag, then idle ink. For example, a hand
    // seen during a header drag gives cyan at 0.78 alpha, not blue.
    l.border = grabbed ? cyan : hand ? withAlpha(cyan, 0.78) : headerDragged ? blue : ink;
    // The width ignores the hand state, so a hand alone keeps the idle 2.0.
    l.borderWidth = grabbed ? 2.8 : headerDragged ? 2.4 : 2.0;
    // Grabbed gets two stacked glows and a hand gets one faint glow. Otherwise the list stays
    // empty.
    if (grabbed)
        l.glows = { { withAlpha(cyan, 0.55), 24, 2 }, { withAlpha(blue, 0.40), 36, 4 } };
    else if (hand)
        l.glows = { { withAlpha(cyan, 0.28), 14, 1 } };
    // The shadow also ignores the hand state. Idle in dark mode uses translucent black instead of
    // the light ink.
    l.shadow = grabbed ? cyan : headerDragged ? blue : dark ? withAlpha(Qt::black, 0.8) : ink;
    return l;
}

QVariantMap FileTokenStyle::lookFor(bool grabbed, bool handDetected, bool headerDragged, bool dark)
{
    const FileTokenLook l = look(grabbed, handDetected, headerDragged, dark);
    QVariantList glows;
    // Each glow becomes a map with color, blur and spread; the list stays empty when look() gave
    // none.
    for (const auto& g : l.glows)
        glows.append(QVariantMap { { "color", g.color }, { "blur", g.blur }, { "spread", g.spread } });
    return { { "border", l.border }, { "borderWidth", l.borderWidth }, { "shadow", l.shadow }, { "glows", glows } };
}

QString FileTokenStyle::hintKind(bool grabbed, bool handDetected, int fileCount)
{
    // Grabbed outranks hand, and the file count decides only when neither applies. 0 or 1 files
    // give "one".
    if (grabbed)
        return QStringLiteral("grabbed");
    if (handDetected)
        return QStringLiteral("hand");
    return fileCount > 1 ? QStringLiteral("many") : QStringLiteral("one");
}

QString FileTokenStyle::hintText(AppLocalizations* l10n, bool grabbed, bool handDetected, int fileCount)
{
    const QString kind = hintKind(grabbed, handDetected, fileCount);
    // The grab and hand hints are English in every language.
    if (kind == QLatin1String("grabbed"))
        return QStringLiteral("✨ Grabbed! Move to the other device and open your hand to drop");
    if (kind == QLatin1String("hand"))
        return QStringLiteral("✋ Hand detected — close fingers to grab");
    return text(kind == QLatin1String("many") ? Text::DragAllHint : Text::DragHint, l10n);
}

QString FileTokenStyle::hintEmoji(const QString& hint)
{
    // A leading emoji takes at most two UTF-16 units before the first space: one for a symbol in
    // the basic plane, or a surrogate pair. A space at index 0 or after index 2 means there is no
    // emoji.
    const int space = hint.indexOf(QLatin1Char(' '));
    if (space <= 0 || space > 2)
        return {};
    const QString head = hint.left(space);
    // A head that starts with a letter or digit is an ordinary word. For example, "Go now" gives
    // "" while "✋ Hand…" gives "✋".
    return head.at(0).isLetterOrNumber() ? QString() : head;
}

QString FileTokenStyle::hintBody(const QString& hint)
{
    const QString emoji = hintEmoji(hint);
    // Drops the emoji and the single space after it. Without an emoji the hint comes back whole.
    return emoji.isEmpty() ? hint : hint.mid(emoji.size() + 1);
}

QString FileTokenStyle::baseName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString FileTokenStyle::sizeText(qint64 bytes)
{
    return FileHandler::formatFileSize(bytes);
}

QVariantList FileTokenStyle::entries(const QStringList& files)
{
    QVariantList out;
    for (const QString& path : files) {
        const QFileInfo info(path);
        // isFile() is false for missing paths and for directories, so both count as absent: size 0
        // and an empty sizeText.
        const bool exists = info.isFile();
        const qint64 size = exists ? info.size() : 0;
        const QString ext = upperExtension(path);
        const QString g = group(ext);
        const QString sizeStr = exists ? sizeText(size) : QString();
        // A missing file shows only its extension, and an existing file without one shows only its
        // size. Otherwise the size comes first, then " • ", then the extension, as in "… • PDF"
        // for an existing "a.pdf".
        QString fullMeta;
        if (!exists)
            fullMeta = ext;
        else if (ext.isEmpty())
            fullMeta = sizeStr;
        else
            fullMeta = sizeStr + QStringLiteral(" • ") + ext;
        // smallMeta is the size for an existing file and the extension otherwise. isPicture needs
        // both existence and an image extension.
        out.append(QVariantMap { { "path", path }, { "url", QUrl::fromLocalFile(path) }, { "name", info.fileName() },
            { "extension", ext }, { "exists", exists }, { "size", size }, { "sizeText", sizeStr }, { "group", g },
            { "isPicture", exists && kImage.contains(ext) }, { "fullMeta", fullMeta },
            { "smallMeta", exists ? sizeStr : ext } });
    }
    return out;
}

qint64 FileTokenStyle::totalSize(const QStringList& files)
{
    qint64 total = 0;
    // Missing paths and directories add nothing, and an empty list gives 0.
    for (const QString& path : files) {
        const QFileInfo info(path);
        if (info.isFile())
            total += info.size();
    }
    return total;
}

QString FileTokenStyle::singleHeader(AppLocalizations* l10n, qint64 total)
{
    // The count is always for one file. A total of 0 or less leaves the size out.
    const QString count = filesCount(l10n, 1);
    return total > 0 ? count + QStringLiteral(" • ") + sizeText(total) : count;
}

QString FileTokenStyle::dragAllText(AppLocalizations* l10n, int n)
{
    // The count goes in parentheses after the localised label, e.g. 3 gives the label + " (3)".
    return text(Text::DragAll, l10n) + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
}

QString FileTokenStyle::dragAllSizeText(AppLocalizations* l10n, qint64 total)
{
    // Returns an empty string at 0 or less, so no zero size is shown.
    if (total <= 0)
        return {};
    // Only neutrals and an isolate: without a leading mark the text would lay
    // out left to right and put the bullet at the far end in Arabic.
    const bool rtl = l10n && l10n->localeName() == QLatin1String("ar");
    return (rtl ? QString(QChar(0x200F)) : QString()) + QStringLiteral("• ") + sizeText(total);
}

QString FileTokenStyle::deckTitle(int n)
{
    // Fixed English whatever the locale.
    return QStringLiteral("Sending all ") + QString::number(n) + QStringLiteral(" files");
}

QString FileTokenStyle::deckSubtitle(qint64 total)
{
    // Without a positive total only the drop prompt remains.
    return total > 0 ? sizeText(total) + QStringLiteral(" • Drop to send") : QStringLiteral("Drop to send");
}

QVariantMap FileTokenStyle::sizes() const
{
    // Publishes each constant under its name. The drag image turn is kept in radians and turned
    // into degrees here, e.g. -0.05 rad is about -2.86°.
    return { { "maxWidth", kMaxWidth }, { "radius", kRadius }, { "smallCardWidth", kSmallCardWidth },
        { "smallCardHeight", kSmallCardHeight }, { "smallCardSpacing", kSmallCardSpacing }, { "fullThumb", kFullThumb },
        { "smallThumb", kSmallThumb }, { "thumbDecode", kThumbDecode }, { "deckWidth", kDeckWidth },
        { "dragImageWidth", kDragImageWidth }, { "dragImageScale", kDragImageScale },
        { "dragImageTurnDegrees", kDragImageTurn * 180.0 / M_PI }, { "grabbedScale", kGrabbedScale },
        { "draggedSourceOpacity", kDraggedSourceOpacity }, { "draggedPillOpacity", kDraggedPillOpacity },
        { "lookMs", kLookMs }, { "grabMs", kGrabMs } };
}

} // namespace flurbeam
