#pragma once

#include "models/file_transfer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace flurbeam {

// The transfer state as the transfer screen sees it: the batch on screen and
// the user's controls. The real one wraps TransferProvider; tests use a fake.
class TransferBatchSource : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    virtual QList<FileTransfer> batchTransfers() const = 0;
    // How many files batchTransfers() holds, without copying them.
    virtual int batchSize() const = 0;
    virtual bool isIncomingBatch() const = 0;
    virtual QString peerName() const = 0;
    // The peer of each file of batchTransfers(), in its order; empty: every
    // file is peerName()'s.
    virtual QStringList batchPeers() const { return {}; }
    // The batch's speed in bytes per second; absent: the summary takes the
    // first running file's.
    virtual std::optional<double> batchSpeed() const { return std::nullopt; }

    virtual void togglePauseAll() = 0;
    virtual void cancelAll() = 0;
    virtual void togglePauseFile(const QString& fileId) = 0;
    virtual void cancelFile(const QString& fileId) = 0;
    virtual void closeSession() = 0;
    virtual void setTransferScreenVisible(bool visible) = 0;

signals:
    void changed();
};

// A batch held in memory: the stand-in while no transfer state is wired, and
// the tests' fake. Records the controls it was asked for.
class MemoryBatchSource : public TransferBatchSource {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList calls READ calls NOTIFY changed)
public:
    using TransferBatchSource::TransferBatchSource;

    QList<FileTransfer> batchTransfers() const override { return _files; }
    int batchSize() const override { return int(_files.size()); }
    bool isIncomingBatch() const override { return _incoming; }
    QString peerName() const override { return _peer; }
    QStringList batchPeers() const override { return _peers; }
    void setBatch(const QList<FileTransfer>& files, bool incoming, const QString& peer, const QStringList& peers = {})
    {
        _files = files, _incoming = incoming, _peer = peer, _peers = peers;
        emit changed();
    }

    void togglePauseAll() override { _calls << QStringLiteral("togglePauseAll"); }
    void cancelAll() override { _calls << QStringLiteral("cancelAll"); }
    void togglePauseFile(const QString& id) override { _calls << QStringLiteral("togglePauseFile:") + id; }
    void cancelFile(const QString& id) override { _calls << QStringLiteral("cancelFile:") + id; }
    void closeSession() override
    {
        _calls << QStringLiteral("closeSession");
        _files.clear();
        _peer.clear();
        _peers.clear();
        emit changed();
    }
    void setTransferScreenVisible(bool visible) override { _visible = visible; }

    // The batch from QML: maps with id, fileName, fileSize, status (the
    // TransferStatus index), transferredBytes, speed, errorMessage, savedPath,
    // filePath, isIncoming, and peer (the file's own peer, when it has one).
    Q_INVOKABLE void setFiles(const QVariantList& files, bool incoming, const QString& peer);

    QStringList calls() const { return _calls; }
    bool screenVisible() const { return _visible; }

private:
    QList<FileTransfer> _files;
    bool _incoming = false;
    QString _peer;
    QStringList _peers;
    QStringList _calls;
    bool _visible = false;
};

} // namespace flurbeam
