/*
 * Builds an in-memory batch from QML maps, so the transfer screen can be shown with made-up files.
 */
#include "screens/transfer/transfer_batch_source.h"

#include <QVariantMap>

namespace flurbeam {

void MemoryBatchSource::setFiles(const QVariantList& files, bool incoming, const QString& peer)
{
    QList<FileTransfer> list;
    QStringList peers;
    bool ownPeers = false;
    for (const QVariant& v : files) {
        const QVariantMap m = v.toMap();
        // One map with a "peer" key is enough to keep the per-file list; the other files take the
        // batch's peer.
        ownPeers = ownPeers || m.contains(QStringLiteral("peer"));
        peers << m.value(QStringLiteral("peer"), peer).toString();
        FileTransferOptions o;
        o.transferredBytes = m.value(QStringLiteral("transferredBytes")).toLongLong();
        o.speed = m.value(QStringLiteral("speed")).toDouble();
        if (m.contains(QStringLiteral("errorMessage")))
            o.errorMessage = m.value(QStringLiteral("errorMessage")).toString();
        if (m.contains(QStringLiteral("savedPath")))
            o.savedPath = m.value(QStringLiteral("savedPath")).toString();
        if (m.contains(QStringLiteral("filePath")))
            o.filePath = m.value(QStringLiteral("filePath")).toString();
        // Out-of-range status numbers are clamped into 0..5 before the cast, so TransferStatus
        // gets no other integer from here.
        const int status = std::clamp(m.value(QStringLiteral("status")).toInt(), 0, 5);
        list << FileTransfer(m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("fileName")).toString(),
            m.value(QStringLiteral("fileSize")).toLongLong(), TransferStatus(status),
            m.value(QStringLiteral("isIncoming"), incoming).toBool(), o);
    }
    // An empty list tells readers that every file belongs to the batch peer.
    setBatch(list, incoming, peer, ownPeers ? peers : QStringList());
}

} // namespace flurbeam
