#pragma once

#include <QDateTime>
#include <QString>

namespace flurbeam {

// One entry of the receive folder as the screens show it.
class LocalItem {
public:
    LocalItem(QString path, QString name, qint64 size, QDateTime modified, bool isDirectory, QString extension);

    const QString& path() const { return _path; }
    const QString& name() const { return _name; }
    qint64 size() const { return _size; }
    const QDateTime& modified() const { return _modified; }
    bool isDirectory() const { return _isDirectory; }
    // Lower case with its dot (".jpg"); empty for folders and names without one.
    const QString& extension() const { return _extension; }

    bool isImage() const;
    bool isVideo() const;
    bool isAudio() const;
    bool isDocument() const;

private:
    QString _path;
    QString _name;
    qint64 _size;
    QDateTime _modified;
    bool _isDirectory;
    QString _extension;
};

} // namespace flurbeam
