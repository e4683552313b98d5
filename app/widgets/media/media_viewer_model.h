#pragma once

#include <QColor>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

class DesktopLauncher;

// The viewer's state: the effective list (items, else the one item), the
// shown index and everything the top bar, the centre and the hint derive
// from the current item. Opening a file the desktop would run asks first.
class MediaViewerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // LocalItems as maps: path, name, size, isDirectory, extension.
    Q_PROPERTY(QVariantMap item READ item WRITE setItem NOTIFY changed)
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY changed)
    Q_PROPERTY(int initialIndex READ initialIndex WRITE setInitialIndex NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QVariantMap current READ current NOTIFY changed)
    Q_PROPERTY(bool isImage READ isImage NOTIFY changed)
    Q_PROPERTY(bool paging READ paging NOTIFY changed)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious NOTIFY changed)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY changed)
    Q_PROPERTY(QString shownName READ shownName NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(QString kindLine READ kindLine NOTIFY changed)
    Q_PROPERTY(QString kindIcon READ kindIcon NOTIFY changed)
    Q_PROPERTY(QColor kindColor READ kindColor NOTIFY changed)
    Q_PROPERTY(QUrl currentUrl READ currentUrl NOTIFY changed)
public:
    static constexpr qreal kMinScale = 0.5;
    static constexpr qreal kMaxScale = 5.0;

    explicit MediaViewerModel(QObject* parent = nullptr);

    QVariantMap item() const { return _item; }
    void setItem(const QVariantMap& item);
    QVariantList items() const { return _items; }
    void setItems(const QVariantList& items);
    int initialIndex() const { return _initialIndex; }
    void setInitialIndex(int index);

    QVariantList effectiveItems() const;
    int currentIndex() const { return _currentIndex; }
    int count() const { return int(effectiveItems().size()); }
    QVariantMap current() const;
    bool isImage() const;
    bool paging() const { return count() > 1; }
    bool canGoPrevious() const { return _currentIndex > 0; }
    bool canGoNext() const { return _currentIndex < count() - 1; }
    QString shownName() const;
    QString counterText() const;
    QString hintText() const;
    QString sizeText() const;
    QString kindLine() const;
    QString kindIcon() const;
    QColor kindColor() const;
    QUrl currentUrl() const;

    Q_INVOKABLE void goPrevious();
    Q_INVOKABLE void goNext();
    // Opens the current file with the desktop's default application, unless
    // the desktop would run it: then openConfirmationNeeded(path) and nothing
    // is opened. Returns whether it was opened.
    Q_INVOKABLE bool openCurrent();
    // After the user confirmed.
    Q_INVOKABLE bool openConfirmed(const QString& path);
    // The question asked before such a file is opened.
    Q_INVOKABLE static QString runWarning(const QString& path);
    Q_INVOKABLE bool showCurrentInFolder();
    Q_INVOKABLE bool showInFolder(const QString& path);
    Q_INVOKABLE static qreal clampScale(qreal s);

signals:
    void changed();
    void openConfirmationNeeded(const QString& path);
    // Nothing could open the current file (folder false) or show it in its
    // folder: at once, or once the desktop's opener gave up.
    void openFailed(bool folder);

private:
    void resetIndex();
    bool watched(bool started, bool folder);
    QPointer<DesktopLauncher> _launcher;
    QMap<int, bool> _opens; // request -> a folder was asked for
    QVariantMap _item;
    QVariantList _items;
    int _initialIndex = 0;
    int _currentIndex = 0;
};

} // namespace flurbeam
