#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The state behind MediaThumbnail: what kind of preview one receive-folder
// entry gets, and the video still on show. Stale results are dropped by the
// generation: a row reused for another video shows that video's still only.
class MediaThumbnailState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // A LocalItem as a map: path, name, size, isDirectory, extension.
    Q_PROPERTY(QVariantMap item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(int size READ size WRITE setSize NOTIFY itemChanged)
    // "folder", "video", "picture" (decoded by the view), "async-picture"
    // (a content:// picture: asked of the service) or "other".
    Q_PROPERTY(QString kind READ kind NOTIFY itemChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl NOTIFY itemChanged)
    Q_PROPERTY(QByteArray bytes READ bytes NOTIFY bytesChanged)
    Q_PROPERTY(bool hasBytes READ hasBytes NOTIFY bytesChanged)
    Q_PROPERTY(int generation READ generation NOTIFY itemChanged)
public:
    explicit MediaThumbnailState(QObject* parent = nullptr);
    ~MediaThumbnailState() override;

    QVariantMap item() const { return _item; }
    void setItem(const QVariantMap& item);
    int size() const { return _size; }
    void setSize(int size);
    QString kind() const;
    QUrl fileUrl() const;
    QByteArray bytes() const { return _bytes; }
    bool hasBytes() const { return !_bytes.isNull(); }
    int generation() const { return _generation; }

    void classBegin() override { _complete = false; }
    void componentComplete() override;

    static QString kindOf(const QString& path, const QString& extension, bool isDirectory);
    static bool needsAsyncThumbnail(const QString& kind);

signals:
    void itemChanged();
    void bytesChanged();

private:
    void syncOrLoadThumbnail();
    QString path() const;
    QString extension() const;
    bool isDirectory() const;

    QVariantMap _item;
    int _size = 160;
    QByteArray _bytes;
    int _generation = 0;
    bool _complete = false;
    // Guards the completion callbacks against a destroyed view.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// A JPEG still cropped to fill its box, with optional rounded corners.
class MediaStillView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool decoded READ decoded NOTIFY bytesChanged)
public:
    explicit MediaStillView(QQuickItem* parent = nullptr);
    QByteArray bytes() const { return _bytes; }
    void setBytes(const QByteArray& b);
    qreal radius() const { return _radius; }
    void setRadius(qreal r);
    bool decoded() const { return !_image.isNull(); }
    void paint(QPainter* painter) override;

signals:
    void bytesChanged();
    void radiusChanged();

private:
    QByteArray _bytes;
    QImage _image;
    qreal _radius = 0;
};

} // namespace flurbeam
