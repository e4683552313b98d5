#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace flurbeam {

// Index order is part of the contract (0..5).
enum class TransferStatus { pending = 0, inProgress = 1, completed = 2, failed = 3, cancelled = 4, paused = 5 };

struct FileTransferOptions {
    qint64 transferredBytes = 0;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> createdAt; // none: the moment of construction
    std::optional<QString> savedPath;
    std::optional<QString> filePath;
    double speed = 0.0;
};

// One file of an outgoing or incoming batch. Immutable.
class FileTransfer {
public:
    using Options = FileTransferOptions;

    // id, fileName and createdAt stay; a field left out keeps its value.
    struct Changes {
        std::optional<qint64> fileSize;
        std::optional<qint64> transferredBytes;
        std::optional<TransferStatus> status;
        std::optional<QString> errorMessage;
        std::optional<QString> savedPath;
        std::optional<QString> filePath;
        std::optional<double> speed;
        std::optional<bool> isIncoming;
    };

    FileTransfer(
        QString id, QString fileName, qint64 fileSize, TransferStatus status, bool isIncoming, Options options = {});

    const QString& id() const { return _id; }
    const QString& fileName() const { return _fileName; }
    qint64 fileSize() const { return _fileSize; }
    qint64 transferredBytes() const { return _transferredBytes; }
    TransferStatus status() const { return _status; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    const QDateTime& createdAt() const { return _createdAt; }
    const std::optional<QString>& savedPath() const { return _savedPath; }
    const std::optional<QString>& filePath() const { return _filePath; }
    double speed() const { return _speed; }
    bool isIncoming() const { return _isIncoming; }

    FileTransfer copyWith(const Changes& changes) const;

    // transferred / size clamped to 0..1; 0 for an empty file.
    double progress() const;
    // "512 B/s", "1.5 KB/s", "2.0 MB/s", in a left-to-right isolate.
    QString formattedSpeed() const;

    static QString formatSpeed(double bytesPerSecond);

private:
    QString _id;
    QString _fileName;
    qint64 _fileSize;
    qint64 _transferredBytes;
    TransferStatus _status;
    std::optional<QString> _errorMessage;
    QDateTime _createdAt;
    std::optional<QString> _savedPath;
    std::optional<QString> _filePath;
    double _speed;
    bool _isIncoming;
};

} // namespace flurbeam
