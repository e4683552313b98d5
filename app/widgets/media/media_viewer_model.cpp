/*
 * Holds the viewer's list and shown index, and derives every text, icon, colour and URL the view
 * shows from the current entry's map. Each setter clamps the index again from initialIndex and
 * emits changed, so item, items and initialIndex can be set in any order and still end on the same
 * index. Opening goes through DesktopLauncher. A file it would run raises openConfirmationNeeded
 * first. Each started open or folder request is kept by its request number, so a later openEnded
 * failure can still raise openFailed.
 */
#include "widgets/media/media_viewer_model.h"

#include "models/local_item.h"
#include "services/http/file_handler.h"
#include "services/launcher/desktop_launcher.h"
#include "services/support/shown_name.h"

#include <QUrl>

namespace flurbeam {

namespace {

// Builds a LocalItem so its type tests can be reused. The modification time is left null and the
// extension is lowered, so "JPG" and "jpg" are classed alike.
LocalItem toLocalItem(const QVariantMap& m)
{
    return LocalItem(m.value(QStringLiteral("path")).toString(), m.value(QStringLiteral("name")).toString(),
        m.value(QStringLiteral("size")).toLongLong(), QDateTime(), m.value(QStringLiteral("isDirectory")).toBool(),
        m.value(QStringLiteral("extension")).toString().toLower());
}

QVariantMap toMap(const QVariant& v)
{
    return v.toMap();
}

} // namespace

MediaViewerModel::MediaViewerModel(QObject* parent)
    : QObject(parent)
{
}

void MediaViewerModel::setItem(const QVariantMap& item)
{
    _item = item;
    resetIndex();
}

void MediaViewerModel::setItems(const QVariantList& items)
{
    _items = items;
    resetIndex();
}

void MediaViewerModel::setInitialIndex(int index)
{
    _initialIndex = index;
    resetIndex();
}

void MediaViewerModel::resetIndex()
{
    // The upper bound is kept at 0 or more, so an empty list gives index 0 instead of a reversed
    // clamp range. For example, initialIndex 7 with 3 items gives 2, and -1 gives 0.
    _currentIndex = std::clamp(_initialIndex, 0, std::max(0, count() - 1));
    emit changed();
}

QVariantList MediaViewerModel::effectiveItems() const
{
    // A non-empty items list wins over item. Item alone makes a one-entry list, and with neither
    // the list is empty.
    if (!_items.isEmpty())
        return _items;
    return _item.isEmpty() ? QVariantList {} : QVariantList { _item };
}

QVariantMap MediaViewerModel::current() const
{
    const QVariantList list = effectiveItems();
    if (list.isEmpty())
        return {};
    // Clamped again, so a read never indexes outside the list.
    return toMap(list.at(std::clamp(_currentIndex, 0, int(list.size()) - 1)));
}

bool MediaViewerModel::isImage() const
{
    const QVariantMap c = current();
    return !c.isEmpty() && toLocalItem(c).isImage();
}

QString MediaViewerModel::counterText() const
{
    // One-based for display: index 0 of 3 reads "1 / 3".
    return QString::number(_currentIndex + 1) + QStringLiteral(" / ") + QString::number(count());
}

QString MediaViewerModel::hintText() const
{
    return paging() ? QStringLiteral("Pinch or scroll to zoom • Use arrows to browse")
                    : QStringLiteral("Pinch or scroll to zoom");
}

QString MediaViewerModel::sizeText() const
{
    const QVariantMap c = current();
    // Folders and an empty current entry get no size text.
    if (c.isEmpty() || c.value(QStringLiteral("isDirectory")).toBool())
        return {};
    return FileHandler::formatFileSize(c.value(QStringLiteral("size")).toLongLong());
}

QString MediaViewerModel::kindLine() const
{
    // Upper-cased with dots removed, so ".mp4" shows as "MP4" before the separator and the size
    // text.
    QString ext = current().value(QStringLiteral("extension")).toString().toUpper();
    ext.remove(QLatin1Char('.'));
    return ext + QStringLiteral(" • ") + sizeText();
}

QString MediaViewerModel::kindIcon() const
{
    // Video, audio and document are tested in that order, so the first match decides. An entry
    // matching none of them gets the generic icon.
    const LocalItem i = toLocalItem(current());
    if (i.isVideo())
        return QStringLiteral("video_file");
    if (i.isAudio())
        return QStringLiteral("audio_file");
    if (i.isDocument())
        return QStringLiteral("description");
    return QStringLiteral("file");
}

QColor MediaViewerModel::kindColor() const
{
    const LocalItem i = toLocalItem(current());
    if (i.isVideo())
        return QColor::fromRgba(0xFFFF4081); // pink accent
    if (i.isAudio())
        return QColor::fromRgba(0xFFFFC107); // amber
    if (i.isDocument())
        return QColor::fromRgba(0xFF448AFF); // blue accent
    return QColor::fromRgba(0xFF2B50EC);
}

QUrl MediaViewerModel::currentUrl() const
{
    const QString path = current().value(QStringLiteral("path")).toString();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void MediaViewerModel::goPrevious()
{
    // Stops at the first entry without wrapping, and emits nothing when it cannot move.
    if (_currentIndex <= 0)
        return;
    --_currentIndex;
    emit changed();
}

void MediaViewerModel::goNext()
{
    // count() - 1 is -1 on an empty list, so this test also stops any move in an empty list.
    if (_currentIndex >= count() - 1)
        return;
    ++_currentIndex;
    emit changed();
}

bool MediaViewerModel::openCurrent()
{
    const QString path = current().value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        return false;
    // A file the desktop would execute is not opened here. The view must ask the user, then call
    // openConfirmed with the same path.
    if (DesktopLauncher::fileWouldRunWhenOpened(path)) {
        emit openConfirmationNeeded(path);
        return false;
    }
    return openConfirmed(path);
}

bool MediaViewerModel::openConfirmed(const QString& path)
{
    if (path.isEmpty())
        return false;
    // folder false tells openFailed that the file itself failed to open, not its folder.
    return watched(DesktopLauncher::instance()->openFile(path), false);
}

QString MediaViewerModel::shownName() const
{
    return shownPeerName(current().value(QStringLiteral("name")).toString());
}

QString MediaViewerModel::runWarning(const QString& path)
{
    return DesktopLauncher::runWarning(path);
}

bool MediaViewerModel::showCurrentInFolder()
{
    return showInFolder(current().value(QStringLiteral("path")).toString());
}

bool MediaViewerModel::showInFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    return watched(DesktopLauncher::instance()->showInFolder(path), true);
}

bool MediaViewerModel::watched(bool started, bool folder)
{
    // started false means the launcher refused at once, so the failure is reported right away.
    if (!started) {
        emit openFailed(folder);
        return false;
    }
    DesktopLauncher* launcher = DesktopLauncher::instance();
    // The openEnded connection is made once per launcher instance. When the instance changes, the
    // old connection is cut and its pending requests are dropped with it.
    if (launcher != _launcher) {
        if (_launcher)
            disconnect(_launcher, nullptr, this, nullptr);
        _opens.clear();
        _launcher = launcher;
        // Events for requests not in the map are ignored, whether they belong to others or were
        // evicted. A success only forgets the request.
        connect(launcher, &DesktopLauncher::openEnded, this, [this](int request, bool opened) {
            const auto it = _opens.find(request);
            if (it == _opens.end())
                return;
            const bool folder = it.value();
            _opens.erase(it);
            if (!opened)
                emit openFailed(folder);
        });
    }
    // QMap keeps keys in ascending order, so the eviction below removes the lowest request numbers
    // first.
    _opens.insert(launcher->lastRequest(), folder);
    // Openers end within seconds; only the last few can still give up.
    while (_opens.size() > 8)
        _opens.erase(_opens.begin());
    return true;
}

qreal MediaViewerModel::clampScale(qreal s)
{
    // Keeps a zoom factor between 0.5 and 5.0. For example, 7 becomes 5.0 and 0.1 becomes 0.5.
    return std::clamp(s, kMinScale, kMaxScale);
}

} // namespace flurbeam
