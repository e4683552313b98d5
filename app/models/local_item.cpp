/*
 * Sorts a local file or folder into image, video, audio or document by its extension, using fixed
 * sets built on first use in function-local statics. Each check lower-cases the stored extension,
 * so ".JPG" counts as an image. The sets store the leading dot, so an extension kept without it
 * matches none. No extension appears in two sets, so at most one check is true.
 */
#include "models/local_item.h"

#include <QSet>

namespace flurbeam {

namespace {
using Set = QSet<QString>;

const Set& videoExtensions()
{
    static const Set s { ".mp4", ".mkv", ".mov", ".avi", ".3gp", ".webm", ".flv" };
    return s;
}

const Set& imageExtensions()
{
    static const Set s { ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".bmp", ".svg" };
    return s;
}

const Set& audioExtensions()
{
    static const Set s { ".mp3", ".m4a", ".wav", ".flac", ".aac", ".ogg", ".opus", ".wma" };
    return s;
}

const Set& documentExtensions()
{
    // This set also holds archives, source code, CAD and design formats, so isDocument covers far
    // more than office files.
    static const Set s { ".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt", ".csv", ".rtf", ".md",
        ".json", ".xml", ".yaml", ".yml", ".html", ".epub", ".mobi", ".odt", ".ods", ".odp", ".dwg", ".dxf", ".stl",
        ".obj", ".step", ".stp", ".sldprt", ".sldasm", ".blend", ".psd", ".ai", ".py", ".dart", ".js", ".ts", ".java",
        ".kt", ".cpp", ".c", ".sql", ".zip", ".rar", ".7z", ".tar", ".gz", ".apk" };
    return s;
}
} // namespace

LocalItem::LocalItem(QString path, QString name, qint64 size, QDateTime modified, bool isDirectory, QString extension)
    : _path(std::move(path))
    , _name(std::move(name))
    , _size(size)
    , _modified(std::move(modified))
    , _isDirectory(isDirectory)
    , _extension(std::move(extension))
{
}

bool LocalItem::isImage() const
{
    return imageExtensions().contains(_extension.toLower());
}
bool LocalItem::isVideo() const
{
    return videoExtensions().contains(_extension.toLower());
}
bool LocalItem::isAudio() const
{
    return audioExtensions().contains(_extension.toLower());
}
bool LocalItem::isDocument() const
{
    return documentExtensions().contains(_extension.toLower());
}

} // namespace flurbeam
