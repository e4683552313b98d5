#pragma once

#include "models/local_item.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The received-files screen's list: the files of the receive folder (listed
// off the event loop, folders left out, newest first), the search, the count
// and total, the banner's condition, and what opening or deleting a file does.
class ReceivedFilesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // Empty: the receive folder. Tests and the benchmark point it elsewhere.
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY itemsChanged)
    Q_PROPERTY(QString totalSizeText READ totalSizeText NOTIFY itemsChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownChanged)
    // "": the list; "noFiles": nothing received; "noMatch": the search finds nothing.
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY shownChanged)
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY itemsChanged)
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
        ShownNameRole, // the name as the card shows it: cleaned and isolated
        SizeTextRole,
        DateTextRole,
        ExtensionRole,
        IsImageRole,
        ThumbnailRole, // a picture or a video: shown by its thumbnail
        FallbackIconRole,
        FallbackColorRole, // invalid: the secondary text colour on the subtle fill
        SizeRole,
    };

    explicit ReceivedFilesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_shown.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString folder() const { return _folder; }
    void setFolder(const QString& folder);
    bool loading() const { return _loading; }
    QString query() const { return _query; }
    void setQuery(const QString& text);
    int count() const { return int(_items.size()); }
    qint64 totalBytes() const { return _totalBytes; }
    QString totalSizeText() const;
    int shownCount() const { return int(_shown.size()); }
    QString emptyState() const;
    bool hasDocument() const;

    // Lists the folder again; the answer of an older listing is dropped.
    Q_INVOKABLE void reload();
    // The shown row as {path, name, size, modified, isDirectory, extension}.
    Q_INVOKABLE QVariantMap itemAt(int row) const;
    // What opening the shown row does: {action: "viewer", item} for a picture,
    // {action: "confirm", path} for a file that would run, {action: "opened"}
    // once another file went to the desktop, {action: "failed", path} when the
    // desktop could not open it, {action: "none"} for no row.
    Q_INVOKABLE QVariantMap open(int row);
    Q_INVOKABLE bool showInFolder(const QString& path);
    // The receive folder in the file manager.
    Q_INVOKABLE bool openReceiveFolder();
    // Deletes the file when it is there and reloads; the error text on failure
    // (the list is then not reloaded), else empty.
    Q_INVOKABLE QString deleteFile(const QString& path);

    // "5/3/2026 09:07" in local time.
    static QString formatDate(const QDateTime& modified);

signals:
    void folderChanged();
    void loadingChanged();
    void queryChanged();
    void itemsChanged();
    void shownChanged();
    // A listing has been applied.
    void loaded();

private:
    void applyListing(QList<LocalItem> items);
    void filter();

    QString _folder;
    bool _loading = true;
    QString _query;
    QList<LocalItem> _items;
    QList<int> _shown;
    qint64 _totalBytes = 0;
    quint64 _generation = 0;
    bool _started = false;
};

} // namespace flurbeam
