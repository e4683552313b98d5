#pragma once

#include "models/file_transfer.h"
#include "screens/transfer/transfer_batch_source.h"
#include "screens/transfer/transfer_summary.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The rows of the transfer screen's file list, one per file of the batch.
// Progress steps change only the rows whose file changed. The folders of the
// pictures are watched: a picture moved away shows its kind's icon instead.
class TransferRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        FileIdRole = Qt::UserRole + 1,
        FileNameRole,
        ShownNameRole, // the name as the row shows it: cleaned and isolated
        SizeTextRole,
        ExtensionLabelRole,
        StatusTextRole,
        StatusColorRole,
        ShowBarRole,
        BarValueRole,
        BarColorRole,
        OutlineColorRole,
        CompletedRole,
        PathRole,
        PreviewRole, // a picture the row decodes itself: previewable and on disk
        PreviewUrlRole,
        CategoryIconRole,
        CategoryColorRole,
        ControlsRole,
        SenderTextRole, // "From <name>" while the batch has files of more than one peer
    };
    explicit TransferRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_files.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // senders: a text per row, or empty.
    void update(const QList<FileTransfer>& files, bool incoming, const QStringList& senders = {});
    // A picture's file may have come or gone: its rows read the disk again.
    void recheckPictures(const QString& folder = {});

signals:
    void picturesRechecked();

private:
    void _watchPictureFolders();

    QList<FileTransfer> _files;
    QStringList _senders;
    bool _incoming = false;
    QFileSystemWatcher _folders;
    QStringList _wanted; // the pictures' folders
    QStringList _watched; // those of them that exist
};

// The transfer screen's decisions: the summary, the rows, and what a tap on a
// file does. QML lays them out. A large batch is refreshed once its burst of
// changes is over (at most once per frame), not once per file event.
class TransferScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(flurbeam::TransferBatchSource* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVariantMap summary READ summary NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
    Q_PROPERTY(bool incoming READ incoming NOTIFY changed)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY changed)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY changed)
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY changed)
    Q_PROPERTY(QString listSubtitle READ listSubtitle NOTIFY changed)
    Q_PROPERTY(bool showGallery READ showGallery NOTIFY changed)
    Q_PROPERTY(QVariantMap spotlight READ spotlight NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
    // What the screen says when the desktop opens nothing.
    Q_PROPERTY(QString cannotOpenFileText READ cannotOpenFileText CONSTANT)
    Q_PROPERTY(QString cannotOpenFolderText READ cannotOpenFolderText CONSTANT)
public:
    explicit TransferScreenModel(QObject* parent = nullptr);
    ~TransferScreenModel() override;

    TransferBatchSource* source() const { return _source; }
    void setSource(TransferBatchSource* source);

    QVariantMap summary() const { return _summaryMap; }
    bool empty() const { return _summary.empty; }
    bool complete() const { return _facts.complete; }
    bool incoming() const { return _facts.incoming; }
    int fileCount() const { return _facts.total; }
    int completedCount() const { return _facts.completed; }
    QString listTitle() const;
    QString listSubtitle() const;
    bool showGallery() const { return _facts.completed >= 1 && _facts.total >= 2; }
    // The one-file view of a finished one-file batch (empty map otherwise).
    QVariantMap spotlight() const;
    QAbstractItemModel* rows() { return &_rows; }
    const TransferSummary& summaryRecord() const { return _summary; }

    // What opening a file does: {action: "snack", text} for a file gone from
    // disk, {action: "viewer", items, index} for a picture, {action: "confirm",
    // path} for a file that would run, {action: "opened"} otherwise.
    Q_INVOKABLE QVariantMap openFile(const QString& fileId, bool forceSystemApp = false);
    static QString cannotOpenFileText() { return QStringLiteral("No application can open this file"); }
    static QString cannotOpenFolderText() { return QStringLiteral("No application can open this folder"); }
    Q_INVOKABLE QVariantMap openGallery();
    Q_INVOKABLE bool showInFolder(const QString& fileId);
    // The summary's "OPEN FOLDER": the folder of the first completed file.
    Q_INVOKABLE bool openFolder();
    // The viewer items (path, name, size, modified, isDirectory, extension) of
    // the completed files that are still on disk.
    Q_INVOKABLE QVariantList completedItems() const;

    Q_INVOKABLE void togglePauseAll();
    Q_INVOKABLE void cancelAll();
    Q_INVOKABLE void togglePauseFile(const QString& fileId);
    Q_INVOKABLE void cancelFile(const QString& fileId);
    Q_INVOKABLE void closeSession();
    Q_INVOKABLE void setScreenVisible(bool visible);

    // Tests: forget which batches the rating hook counted.
    static void resetRatingMemory();

    // From this many files on, changes are gathered for one refresh.
    static constexpr int kGatherFromFiles = 1000;
    static constexpr int kFrameMs = 16;

signals:
    void sourceChanged();
    void changed();
    // A complete batch with at least one file done is on screen for the first
    // time in this process: count it for the rating prompt.
    void successfulBatch();

private:
    void refresh();
    void _sourceChanged();
    const FileTransfer* find(const QString& fileId) const;

    QPointer<TransferBatchSource> _source;
    QList<FileTransfer> _files;
    BatchFacts _facts;
    TransferSummary _summary;
    QVariantMap _summaryMap;
    TransferRowsModel _rows;
    bool _visible = false;
    QTimer _gathered;
    qint64 _refreshCostMs = 0;
    QElapsedTimer _sinceRefresh;
};

// A LocalItem-shaped map of a file on disk for the viewer; empty when it is gone.
QVariantMap viewerItemOf(const QString& path, qint64 size, const QDateTime& modified);

} // namespace flurbeam
