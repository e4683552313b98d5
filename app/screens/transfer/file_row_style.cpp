/*
 * Turns a file's name and transfer record into what its list row shows. The extension helpers sort
 * names into picture and category sets, and FileCategoryStyle::forFile gives each kind of file its
 * icon and colour. FileRowState::of maps the transfer status to a status line, a bar, an outline
 * and the trailing controls, which RowControl::toVariant hands to QML as maps.
 */
#include "screens/transfer/file_row_style.h"

#include "screens/transfer/transfer_summary.h"

#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace flurbeam {

namespace {
using Set = QSet<QString>;

// Takes the colour by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// The blue of texts and icons follows the theme (lighter on the dark surface); bars and outlines keep the primary.
const ThemeColor blueInk = ThemeColor::named("primaryText");

// The tiny epsilon stops floating-point error from dropping a whole percent. 0.29 * 100 is
// 28.999999999999996 as a double and would floor to 28; with the epsilon the row shows 29.
int percent(const FileTransfer& t)
{
    return int(std::floor(t.progress() * 100.0 + 1e-9));
}
} // namespace

QString lowerExtension(const QString& name)
{
    // fileName() drops the folders, so a dot in a folder name such as "v1.2/readme" is not taken
    // as an extension.
    const QString base = QFileInfo(name).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".bashrc") or a trailing one ("notes.") means no extension; "a.tar.gz" gives
    // ".gz".
    if (dot <= 0 || dot == base.size() - 1)
        return {};
    return base.mid(dot).toLower();
}

QString extensionLabel(const QString& fileName)
{
    // mid(1) of an empty string stays empty, so a name with no extension gets an empty label.
    return lowerExtension(fileName).mid(1).toUpper();
}

bool isPreviewableImage(const QString& path)
{
    static const Set s { ".jpg", ".jpeg", ".png", ".webp", ".gif", ".bmp" };
    return s.contains(lowerExtension(path));
}

bool isGalleryImage(const QString& path)
{
    // HEIC files go to the viewer but are left out of the list's own previews.
    return isPreviewableImage(path) || lowerExtension(path) == ".heic";
}

FileCategoryStyle FileCategoryStyle::forFile(const QString& fileName)
{
    static const Set images { ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".bmp", ".svg" };
    static const Set videos { ".mp4", ".mkv", ".mov", ".avi", ".3gp", ".webm", ".flv" };
    static const Set sounds { ".mp3", ".m4a", ".wav", ".flac", ".aac", ".ogg", ".opus" };
    static const Set archives { ".zip", ".rar", ".7z", ".tar", ".gz" };
    static const Set documents { ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt", ".csv" };
    const QString ext = lowerExtension(fileName);
    // The sets are tried in this order and the first match wins. ".svg" counts as an image here,
    // though isPreviewableImage leaves it out.
    if (images.contains(ext))
        return { QStringLiteral("image"), QColor(0xFF2B50EC) };
    if (videos.contains(ext))
        return { QStringLiteral("video_file"), QColor(0xFFFF4081) };
    if (sounds.contains(ext))
        return { QStringLiteral("audio_file"), QColor(0xFFFF9800) };
    if (ext == QLatin1String(".pdf"))
        return { QStringLiteral("picture_as_pdf"), QColor(0xFFFF5252) };
    if (archives.contains(ext))
        return { QStringLiteral("folder_zip"), QColor(0xFF673AB7) };
    if (documents.contains(ext))
        return { QStringLiteral("description"), QColor(0xFF448AFF) };
    // Unknown or missing extensions get the generic file icon.
    return { QStringLiteral("insert_drive_file"), QColor(0xFF2B50EC) };
}

QVariantMap RowControl::toVariant() const
{
    // The keys match RowControl's fields, and the colour goes through ThemeColor::toVariant.
    return { { QStringLiteral("kind"), kind }, { QStringLiteral("icon"), icon }, { QStringLiteral("text"), text },
        { QStringLiteral("color"), color.toVariant() }, { QStringLiteral("tooltip"), tooltip },
        { QStringLiteral("action"), action }, { QStringLiteral("minWindowWidth"), minWindowWidth } };
}

FileRowState FileRowState::of(const FileTransfer& t, bool incomingBatch)
{
    FileRowState r;
    // Computed once and used both in the status line and in the chips further down.
    const int p = percent(t);
    switch (t.status()) {
    case TransferStatus::completed:
        r.statusText = QStringLiteral("Ready to view");
        r.statusColor = TransferColors::green;
        r.completed = true;
        break;
    case TransferStatus::inProgress:
        // No bytes of late (the provider's speed fell to 0): it waits for them.
        r.statusText = QString::number(p) + QStringLiteral("% • ")
            + (t.speed() > 0 ? t.formattedSpeed() : QStringLiteral("Waiting..."));
        r.statusColor = blueInk;
        r.showBar = true;
        r.barColor = TransferColors::blue;
        r.outlineColor = withAlpha(TransferColors::blue, 0.5);
        break;
    case TransferStatus::paused:
        // With no bytes yet, the line says only "Paused" and the bar stays hidden, since it would
        // show 0%.
        r.statusText = t.transferredBytes() < 1
            ? QStringLiteral("Paused")
            : QStringLiteral("Paused • ") + QString::number(p) + QStringLiteral("%");
        r.statusColor = TransferColors::orange;
        r.showBar = t.transferredBytes() > 0;
        r.barColor = TransferColors::orange;
        r.outlineColor = withAlpha(TransferColors::orange, 0.5);
        break;
    // Cancelled keeps the default grey text and outline; an empty message falls back to the plain
    // word.
    case TransferStatus::cancelled:
        // Who cancelled it, when the record says so.
        r.statusText
            = t.errorMessage() && !t.errorMessage()->isEmpty() ? *t.errorMessage() : QStringLiteral("Cancelled");
        break;
    case TransferStatus::failed:
        r.statusText = t.errorMessage() ? *t.errorMessage() : QStringLiteral("Failed");
        r.statusColor = TransferColors::red;
        r.outlineColor = withAlpha(TransferColors::red, 0.45);
        break;
    case TransferStatus::pending:
        r.statusText = QStringLiteral("Waiting...");
        break;
    }
    // Set for every status, so a paused or failed row's value still reflects how far the transfer
    // got.
    r.barValue = t.progress();

    const QString path = transferPath(t);
    // Active files are the ones that can still be paused or cancelled.
    const bool active = t.status() == TransferStatus::inProgress || t.status() == TransferStatus::paused
        || t.status() == TransferStatus::pending;
    const ThemeColor grey = ThemeColor::textSecondary();
    // The trailing controls: a finished file offers open and show-in-folder. A sent file that is
    // still active gets pause or resume, plus cancel. A received file only shows its state, as a
    // chip or an icon with no action.
    if (t.status() == TransferStatus::completed) {
        if (isGalleryImage(path)) {
            r.controls << RowControl { "icon", "visibility", {}, blueInk, "View file", "open" };
            // Shown only on windows at least 430 wide, per minWindowWidth.
            r.controls << RowControl { "icon", "open_in_new", {}, grey, "Open in default app", "openSystem", 430 };
        } else {
            r.controls << RowControl { "icon", "open_in_new", {}, blueInk, "Open file", "open" };
        }
        r.controls << RowControl { "icon", "folder", {}, grey, "Show in folder", "showInFolder" };
    } else if (!incomingBatch && active) {
        if (t.status() == TransferStatus::paused)
            r.controls << RowControl { "icon", "play_arrow", {}, TransferColors::orange, "Resume file", "togglePause" };
        else
            r.controls << RowControl { "icon", "pause", {}, blueInk, "Pause file", "togglePause" };
        r.controls << RowControl { "icon", "close", {}, TransferColors::red, "Cancel file", "cancel" };
    } else if (t.status() == TransferStatus::inProgress) {
        r.controls << RowControl { "chip", {}, QString::number(p) + QStringLiteral("%"), blueInk, {}, {} };
    } else if (t.status() == TransferStatus::paused) {
        r.controls << RowControl { "chip", {}, QStringLiteral("Paused"), TransferColors::orange, {}, {} };
    } else if (t.status() == TransferStatus::cancelled) {
        r.controls << RowControl { "icon", "cancel", {}, grey, {}, {} };
    } else if (t.status() == TransferStatus::failed) {
        r.controls << RowControl { "icon", "error", {}, TransferColors::red, {}, {} };
    } else {
        r.controls << RowControl { "chip", {}, QStringLiteral("Waiting"), grey, {}, {} };
    }
    return r;
}

} // namespace flurbeam
