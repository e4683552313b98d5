#pragma once

#include "config/theme_color.h"
#include "models/file_transfer.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace flurbeam {

// The signal colours of the transfer screen.
namespace TransferColors {
inline const QColor blue { 0xFF2B50EC };
inline const QColor green { 0xFF159960 };
inline const QColor orange { 0xFFE68A00 };
inline const QColor red { 0xFFE04F3E };
inline const QColor cyan { 0xFF00B8D9 };
} // namespace TransferColors

// What a list of batch files says about the batch as a whole.
struct BatchFacts {
    int total = 0; // N
    int completed = 0; // C
    int failed = 0; // failed or cancelled
    int cancelled = 0;
    bool complete = false;
    bool paused = false;
    bool incoming = false;
    double speed = 0;
    double progress = 0;
    qint64 totalBytes = 0;
    QString peer;

    // speed: the batch's own (what moved lately across its files); absent:
    // the first running file's.
    static BatchFacts of(const QList<FileTransfer>& files, bool incomingBatch, const QString& peerName,
        std::optional<double> speed = std::nullopt);
};

enum class RingCase { cancelled, failed, partial, paused, running, done };

// One action button under the summary. Buttons with the same row sit side by side.
struct SummaryButton {
    QString action; // pauseResume, cancelAll, minimize, openFolder, receivedLibrary, closeAll
    QString label;
    QString icon;
    ThemeColor color;
    QString style; // tinted, neutral, surface, mainGreen, mainBlue
    int row = 0;

    QVariantMap toVariant() const;
};

// Everything the summary pane shows, decided from the batch.
struct TransferSummary {
    bool empty = true;
    QString title;
    RingCase ringCase = RingCase::running;
    QString ringIcon;
    QColor ringColor;
    double ringValue = 0;
    QString percentText;
    QString headline;
    bool speedPill = false; // the subtitle is the speed pill
    QString speedText; // the pill's speed, without the peer
    QString subtitle;
    ThemeColor subtitleColor = ThemeColor::textSecondary();
    QString closeTooltip;
    QString filesCounter;
    QString totalSizeText;
    QList<SummaryButton> buttons;

    static TransferSummary of(const QList<FileTransfer>& files, bool incomingBatch, const QString& peerName,
        std::optional<double> speed = std::nullopt);
};

// Why the files that did not go or arrive ended: their one reason, the
// first cause when the others only followed it ("Transfer cancelled after
// ..."), a general text when they ended for different reasons, empty when
// none says why (a plain "Cancelled").
QString failureCause(const QList<FileTransfer>& files);
// "512 B/s", "1.5 KB/s", "2.0 MB/s"; no bidi isolate.
QString speedPillText(double bytesPerSecond);
// A file's path: where it was saved, else where it was sent from; empty for none.
QString transferPath(const FileTransfer& file);
// The folder the completed files were stored in, for "Saved to ...": under the
// home folder relative to it ("Downloads/Flurbeam"), else the full path; empty
// when no completed file has a saved path.
QString savedFolderText(const QList<FileTransfer>& files, const QString& homePath);

} // namespace flurbeam
