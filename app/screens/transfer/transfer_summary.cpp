/*
 * Turns a batch's list of FileTransfer records into the facts and texts of the transfer screen's
 * summary. BatchFacts::of counts statuses, bytes and speed in one pass over the files, and
 * TransferSummary::of reads those facts to choose the title, ring, headline, subtitle, tooltip,
 * counters and buttons. failureCause picks the one reason worth showing from the files' error
 * messages, while the small helpers format percentages, speeds and the folder the files were saved
 * to. Each result is computed afresh from its arguments; no state is kept between calls.
 */
#include "screens/transfer/transfer_summary.h"

#include "services/http/file_handler.h"
#include "services/support/shown_name.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace flurbeam {

namespace {
// A batch counts as complete only once none of its files is in one of these three states.
bool isActive(TransferStatus s)
{
    return s == TransferStatus::pending || s == TransferStatus::inProgress || s == TransferStatus::paused;
}

QString percentOf(double value)
{
    // NaN and infinities show as 0%, and other values are clamped into 0..1 and then floored, so
    // 0.999 shows 99%, not 100%; the 1e-9 keeps a product such as 0.29 * 100 = 28.999… from
    // showing 28%.
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    return QString::number(int(std::floor(v * 100.0 + 1e-9))) + QStringLiteral("%");
}

// "1 failed", "1 cancelled", "2 failed, 1 cancelled": the files that did not arrive or go.
QString notDoneText(const BatchFacts& f)
{
    // BatchFacts counts every cancelled file as failed too, so the subtraction leaves only the
    // true failures: failed 3 and cancelled 1 give "2 failed, 1 cancelled". Both at zero give an
    // empty text.
    const int failedOnly = f.failed - f.cancelled;
    QStringList parts;
    if (failedOnly > 0)
        parts << QString::number(failedOnly) + QStringLiteral(" failed");
    if (f.cancelled > 0)
        parts << QString::number(f.cancelled) + QStringLiteral(" cancelled");
    return parts.join(QStringLiteral(", "));
}

// A text that says only that a file did not go, not why.
bool saysNothing(const QString& reason)
{
    return reason.isEmpty() || reason == QLatin1String("Cancelled") || reason == QLatin1String("Failed");
}

// A file given up only because an earlier one failed ("Transfer cancelled
// after connection error"): the earlier one says what happened.
bool onlyFollowed(const QString& reason)
{
    return reason.startsWith(QLatin1String("Transfer cancelled after"));
}

bool isConnectionLost(const QString& cause)
{
    return cause.startsWith(QLatin1String("Connection lost"));
}

QString asSentence(const QString& text)
{
    const QChar last = text.isEmpty() ? QChar() : text.back();
    // A text already ending in a full stop, exclamation mark, question mark or ellipsis is kept as
    // it is; any other text gets a full stop, so an empty text becomes ".".
    return last == u'.' || last == u'!' || last == u'?' || last == QChar(0x2026) ? text : text + QLatin1Char('.');
}

// failureCause returns this when one group holds several distinct reasons; the partial subtitle
// compares against it to leave it out.
const QString kMixedReasons = QStringLiteral("The files ended for different reasons; each file says why.");
} // namespace

QString failureCause(const QList<FileTransfer>& files)
{
    // The failures' own reasons first; a cancel's only when nothing failed
    // for a reason of its own.
    QStringList failed, followed, cancelled;
    for (const FileTransfer& t : files) {
        if (t.status() != TransferStatus::failed && t.status() != TransferStatus::cancelled)
            continue;
        // A missing message becomes empty, and saysNothing then skips it along with the bare
        // "Cancelled" and "Failed".
        const QString reason = t.errorMessage().value_or(QString()).trimmed();
        if (saysNothing(reason))
            continue;
        // A follow-on cancel goes into followed whatever its status, so it can never outrank a
        // reason of its own.
        QStringList& into
            = onlyFollowed(reason) ? followed : (t.status() == TransferStatus::failed ? failed : cancelled);
        // Duplicates are dropped, so ten files failing with the same text still count as one
        // reason.
        if (!into.contains(reason))
            into.append(reason);
    }
    // The first non-empty group decides, and later groups are not read. With failed {"Disk full"}
    // and cancelled {"A", "B"}, the result is "Disk full"; two distinct failure reasons give
    // kMixedReasons.
    for (const QStringList* reasons : { &failed, &cancelled, &followed }) {
        if (reasons->size() == 1)
            return reasons->first();
        if (reasons->size() > 1)
            return kMixedReasons;
    }
    // No file gave a reason that says anything.
    return {};
}

BatchFacts BatchFacts::of(
    const QList<FileTransfer>& files, bool incomingBatch, const QString& peerName, std::optional<double> speed)
{
    BatchFacts f;
    f.total = int(files.size());
    f.peer = peerName;
    f.incoming = incomingBatch;
    int active = 0, pausedActive = 0;
    qint64 transferred = 0;
    // A speed passed in wins; otherwise the speed of the first in-progress file is taken.
    bool speedTaken = speed.has_value();
    if (speed)
        f.speed = *speed;
    for (const FileTransfer& t : files) {
        switch (t.status()) {
        case TransferStatus::completed:
            ++f.completed;
            break;
        case TransferStatus::failed:
            ++f.failed;
            break;
        case TransferStatus::cancelled:
            // A cancelled file raises both counters, so failed always includes cancelled.
            ++f.failed;
            ++f.cancelled;
            break;
        default:
            break;
        }
        if (isActive(t.status())) {
            ++active;
            if (t.status() == TransferStatus::paused)
                ++pausedActive;
        }
        if (!speedTaken && t.status() == TransferStatus::inProgress) {
            f.speed = t.speed();
            speedTaken = true;
        }
        // The incoming flag can only be raised here: an incoming file, or one saved with no source
        // path, marks the whole batch as incoming.
        if (t.isIncoming() || (t.savedPath() && !t.filePath()))
            f.incoming = true;
        f.totalBytes += t.fileSize();
        // A completed file counts its full size even if its transferred bytes lag behind.
        transferred += t.status() == TransferStatus::completed ? t.fileSize() : t.transferredBytes();
    }
    // An empty batch is never complete. The batch counts as paused only when every active file is
    // paused, so two paused files and one pending file are not.
    f.complete = f.total > 0 && active == 0;
    f.paused = active > 0 && active == pausedActive;
    // With zero total bytes (only empty files), progress jumps from 0 to 1 when the batch
    // completes.
    if (f.totalBytes > 0)
        f.progress = std::clamp(double(transferred) / double(f.totalBytes), 0.0, 1.0);
    else
        f.progress = f.complete ? 1.0 : 0.0;
    return f;
}

QVariantMap SummaryButton::toVariant() const
{
    return { { QStringLiteral("action"), action }, { QStringLiteral("label"), label }, { QStringLiteral("icon"), icon },
        { QStringLiteral("color"), color.toVariant() }, { QStringLiteral("style"), style },
        { QStringLiteral("row"), row } };
}

QString speedPillText(double bps)
{
    // The negated test also sends NaN here. Below 1024 the rate is rounded to whole bytes, and NaN
    // and negative values show "0 B/s"; 1536 gives "1.5 KB/s" and 1048576 gives "1.0 MB/s".
    if (!(bps >= 1024.0))
        return QString::number(std::isfinite(bps) ? std::max(0.0, std::round(bps)) : 0.0, 'f', 0)
            + QStringLiteral(" B/s");
    if (bps >= 1048576.0)
        return QString::number(bps / 1048576.0, 'f', 1) + QStringLiteral(" MB/s");
    return QString::number(bps / 1024.0, 'f', 1) + QStringLiteral(" KB/s");
}

QString transferPath(const FileTransfer& file)
{
    // An empty saved path falls through to the source path.
    if (file.savedPath() && !file.savedPath()->isEmpty())
        return *file.savedPath();
    if (file.filePath())
        return *file.filePath();
    return {};
}

QString savedFolderText(const QList<FileTransfer>& files, const QString& homePath)
{
    // Only the first completed file with a saved path decides the folder.
    for (const FileTransfer& t : files) {
        if (t.status() != TransferStatus::completed || !t.savedPath() || t.savedPath()->isEmpty())
            continue;
        const QString folder = QFileInfo(*t.savedPath()).absolutePath();
        const QString home = QDir::cleanPath(homePath);
        // Adding '/' keeps /home/u from matching /home/u2. With home /home/u, /home/u/Downloads
        // gives "Downloads"; home set to "/" is never stripped, and folders outside home get
        // native separators.
        if (!home.isEmpty() && home != QStringLiteral("/") && folder.startsWith(home + QLatin1Char('/')))
            return folder.mid(home.size() + 1);
        return QDir::toNativeSeparators(folder);
    }
    return {};
}

TransferSummary TransferSummary::of(
    const QList<FileTransfer>& files, bool incomingBatch, const QString& peerName, std::optional<double> speed)
{
    const BatchFacts f = BatchFacts::of(files, incomingBatch, peerName, speed);
    TransferSummary s;
    s.empty = f.total == 0;
    // An empty batch returns early with fixed texts and 0%; the ring and buttons keep their
    // defaults.
    if (s.empty) {
        s.title = QStringLiteral("Transfer");
        s.headline = QStringLiteral("No active transfers");
        s.percentText = percentOf(0);
        s.closeTooltip.clear();
        return s;
    }
    // F includes X, so F == N also holds when all files were cancelled; that is why the
    // all-cancelled checks come first.
    const int N = f.total, C = f.completed, F = f.failed, X = f.cancelled;
    // Partial means finished with at least one success and at least one failure or cancel.
    const bool partial = f.complete && C >= 1 && F >= 1;
    const QString sentWord = f.incoming ? QStringLiteral("Received") : QStringLiteral("Sent");

    // Title.
    if (f.complete && X == N)
        s.title = QStringLiteral("Transfer Cancelled");
    else if (f.complete && F == N)
        s.title = QStringLiteral("Transfer Failed");
    else if (partial)
        s.title = QStringLiteral("%1 of %2 %3").arg(C).arg(N).arg(sentWord);
    else if (f.complete)
        s.title = QStringLiteral("Transfer Complete");
    else if (f.paused)
        s.title = QStringLiteral("Transfer Paused");
    else if (f.incoming)
        s.title = QStringLiteral("Receiving Files...");
    else
        s.title = QStringLiteral("Sending Files...");

    // Ring.
    if (f.complete && C == 0 && X == N) {
        s.ringCase = RingCase::cancelled, s.ringIcon = QStringLiteral("cancel"), s.ringColor = TransferColors::orange;
    } else if (f.complete && C == 0 && F > 0) {
        // A finished batch with no success that mixes cancels and failures lands here as failed.
        s.ringCase = RingCase::failed, s.ringIcon = QStringLiteral("error"), s.ringColor = TransferColors::red;
    } else if (partial) {
        s.ringCase = RingCase::partial, s.ringIcon = QStringLiteral("warning"), s.ringColor = TransferColors::orange;
    } else if (!f.complete && f.paused) {
        s.ringCase = RingCase::paused, s.ringIcon = QStringLiteral("pause_circle_filled");
        s.ringColor = TransferColors::orange;
    } else if (!f.complete) {
        s.ringCase = RingCase::running, s.ringIcon = QStringLiteral("sync"), s.ringColor = TransferColors::blue;
    } else {
        s.ringCase = RingCase::done, s.ringIcon = QStringLiteral("check_circle"), s.ringColor = TransferColors::green;
    }
    if (partial) {
        // The ring counts files here: the bytes of a failed file say nothing.
        s.ringValue = double(C) / double(N);
        // Three of five files done shows a ring at 0.6 and "3/5", whatever the bytes say.
        s.percentText = QStringLiteral("%1/%2").arg(C).arg(N);
    } else {
        // A finished batch with no failures shows a full ring even if its byte count fell short.
        s.ringValue = f.complete && F == 0 ? 1.0 : f.progress;
        s.percentText = percentOf(s.ringValue);
    }

    // Headline.
    if (f.complete && X == N)
        s.headline = N <= 1 ? QStringLiteral("Transfer Cancelled") : QStringLiteral("%1 Files Cancelled").arg(N);
    else if (f.complete && F == N)
        s.headline = N <= 1 ? QStringLiteral("Transfer Failed") : QStringLiteral("%1 Files Failed").arg(F);
    else if (partial)
        s.headline = QStringLiteral("%1 of %2 Files %3").arg(C).arg(N).arg(sentWord);
    else if (f.complete && N == 1)
        s.headline = f.incoming ? QStringLiteral("File Received") : QStringLiteral("File Sent");
    else if (f.complete)
        s.headline = QStringLiteral("%1 Files %2").arg(N).arg(sentWord);
    else if (N == 1)
        s.headline = shownPeerName(files.first().fileName());
    else if (f.paused)
        s.headline = QStringLiteral("Transfer Paused");
    else
        s.headline = QStringLiteral("%1 %2 of %3...")
                         .arg(f.incoming ? QStringLiteral("Receiving") : QStringLiteral("Sending"))
                         .arg(std::clamp(C + 1, 1, N))
                         .arg(N);

    // Subtitle.
    const QString peerSuffix
        = f.peer.isEmpty() ? QString() : (f.incoming ? QStringLiteral(" • From ") : QStringLiteral(" • To ")) + f.peer;
    // Only completed files with a saved path give a folder, shortened relative to home.
    const QString folder = savedFolderText(files, QDir::homePath());
    const QString savedTo = folder.isEmpty() ? QString() : QStringLiteral("Saved to ") + folder;
    if (f.complete && F == 0) {
        if (f.incoming)
            s.subtitle = savedTo.isEmpty() ? QStringLiteral("Received successfully!") : savedTo;
        else
            s.subtitle = QStringLiteral("Sent successfully!");
        s.subtitle += peerSuffix;
        s.subtitleColor = TransferColors::green;
    } else if (partial) {
        s.subtitle = notDoneText(f);
        // A single reason is appended; mixed reasons are left to the rows.
        if (const QString why = failureCause(files); !why.isEmpty() && why != kMixedReasons)
            s.subtitle += QStringLiteral(" • ") + why;
        if (f.incoming && !savedTo.isEmpty())
            s.subtitle += QStringLiteral(" • ") + savedTo;
        s.subtitle += peerSuffix;
        s.subtitleColor = TransferColors::orange;
    } else if (f.complete && X == N) {
        const QString why = failureCause(files);
        // A reason from the files is shown as a sentence; with none, a fixed text is used.
        s.subtitle = why.isEmpty() ? QStringLiteral("Transfer was cancelled.") : asSentence(why);
        s.subtitleColor = TransferColors::orange;
    } else if (f.complete) {
        // What happened, from the files; the advice about the connection
        // where the connection failed, or where no file says what did.
        const QString why = failureCause(files);
        // A lost connection, or no reason at all, gets the generic advice instead of the raw text.
        if (why.isEmpty() || isConnectionLost(why))
            s.subtitle = QStringLiteral("Transfer failed. Check connection and try again.");
        else
            s.subtitle = asSentence(why);
        s.subtitleColor = TransferColors::red;
    } else if (f.paused) {
        s.subtitle = QStringLiteral("Transfer paused");
        s.subtitleColor = TransferColors::orange;
    } else if (f.speed > 0) {
        s.speedPill = true;
        s.speedText = speedPillText(f.speed);
        s.subtitle = s.speedText + (f.peer.isEmpty() ? QString() : QStringLiteral(" • ") + f.peer);
        s.subtitleColor = ThemeColor::named("primaryText");
    } else if (!f.peer.isEmpty()) {
        s.subtitle = (f.incoming ? QStringLiteral("Receiving from ") : QStringLiteral("Sending to ")) + f.peer;
    } else {
        s.subtitle = QStringLiteral("Keep both devices nearby until finished");
    }

    s.closeTooltip
        = f.complete ? QStringLiteral("Close all & return to main menu") : QStringLiteral("Minimize to background");
    // For example, "3 / 5" with three of five files done.
    s.filesCounter = QStringLiteral("%1 / %2").arg(C).arg(N);
    s.totalSizeText = FileHandler::formatFileSize(f.totalBytes);

    // Buttons.
    const QString cancelLabel = N <= 1 ? QStringLiteral("CANCEL") : QStringLiteral("CANCEL ALL");
    const SummaryButton cancel { QStringLiteral("cancelAll"), cancelLabel, QStringLiteral("close"), TransferColors::red,
        QStringLiteral("tinted"), 0 };
    const SummaryButton minimize { QStringLiteral("minimize"), QStringLiteral("MINIMIZE"), QString(),
        ThemeColor::textPrimary(), QStringLiteral("neutral"), 0 };
    // While running, the sender gets pause or resume and cancel on row 0 and minimize on row 1;
    // the receiver gets minimize and cancel, both on row 0.
    if (!f.complete) {
        if (!f.incoming) {
            s.buttons << (f.paused ? SummaryButton { QStringLiteral("pauseResume"), QStringLiteral("RESUME"),
                              QStringLiteral("play_arrow"), TransferColors::blue, QStringLiteral("tinted"), 0 }
                                   : SummaryButton { QStringLiteral("pauseResume"), QStringLiteral("PAUSE"),
                                       QStringLiteral("pause"), TransferColors::orange, QStringLiteral("tinted"), 0 });
            s.buttons << cancel;
            SummaryButton m = minimize;
            m.row = 1;
            s.buttons << m;
        } else {
            // The receiving side may stop the whole batch too.
            s.buttons << minimize << cancel;
        }
    } else {
        int row = 0;
        // The folder buttons appear only for a received batch with at least one file done, and
        // they push the close button down to row 2.
        if (f.incoming && C >= 1) {
            s.buttons << SummaryButton { QStringLiteral("openFolder"), QStringLiteral("OPEN FOLDER"),
                QStringLiteral("folder"), TransferColors::blue, QStringLiteral("surface"), 0 };
            s.buttons << SummaryButton { QStringLiteral("receivedLibrary"), QStringLiteral("RECEIVED LIBRARY"),
                QStringLiteral("folder_special"), TransferColors::blue, QStringLiteral("surface"), 1 };
            row = 2;
        }
        // The close button is green when no file failed or was cancelled, and blue otherwise.
        s.buttons << SummaryButton { QStringLiteral("closeAll"),
            N <= 1 ? QStringLiteral("DONE · MAIN MENU") : QStringLiteral("CLOSE ALL & MAIN MENU"),
            QStringLiteral("home"), QColor(Qt::white),
            F == 0 ? QStringLiteral("mainGreen") : QStringLiteral("mainBlue"), row };
    }
    return s;
}

} // namespace flurbeam
