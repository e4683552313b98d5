#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <span>

namespace flurbeam {

// The interface texts of one language. Each language is a subclass that
// hands its table of texts (one row per text, app_localizations_<code>.cpp) to
// this class; screens read the texts through the instance of their
// localisation scope. Plain texts are read-only properties, texts with an
// argument are invokable.
//
// Adding a text: one row in each language's table, and here one Q_PROPERTY
// line with its one-line getter (or one Q_INVOKABLE line for a text with an
// argument, written "%1" in the tables). Only texts that are shown in
// every interface language belong here; every other text is written in
// English where it is shown.
class AppLocalizations : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString localeName READ localeName CONSTANT)
    // Rating dialog and network status.
    Q_PROPERTY(QString rateTitle READ rateTitle CONSTANT)
    Q_PROPERTY(QString rateBody READ rateBody CONSTANT)
    Q_PROPERTY(QString rateFeedbackButton READ rateFeedbackButton CONSTANT)
    Q_PROPERTY(QString rateStoreButton READ rateStoreButton CONSTANT)
    Q_PROPERTY(QString rateLater READ rateLater CONSTANT)
    Q_PROPERTY(QString networkWifiConnected READ networkWifiConnected CONSTANT)
    Q_PROPERTY(QString networkNoWifi READ networkNoWifi CONSTANT)
    Q_PROPERTY(QString networkDiagnosticsTitle READ networkDiagnosticsTitle CONSTANT)
    // Received files and settings.
    Q_PROPERTY(QString receivedTitle READ receivedTitle CONSTANT)
    Q_PROPERTY(QString receivedOpenFolder READ receivedOpenFolder CONSTANT)
    Q_PROPERTY(QString receivedSearchHint READ receivedSearchHint CONSTANT)
    Q_PROPERTY(QString receivedEmptyTitle READ receivedEmptyTitle CONSTANT)
    Q_PROPERTY(QString receivedEmptyText READ receivedEmptyText CONSTANT)
    Q_PROPERTY(QString receivedNoMatch READ receivedNoMatch CONSTANT)
    Q_PROPERTY(QString receivedEmptyPill READ receivedEmptyPill CONSTANT)
    Q_PROPERTY(QString receivedOpen READ receivedOpen CONSTANT)
    Q_PROPERTY(QString receivedDelete READ receivedDelete CONSTANT)
    Q_PROPERTY(QString receivedDeleteTitle READ receivedDeleteTitle CONSTANT)
    Q_PROPERTY(QString receivedCancel READ receivedCancel CONSTANT)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
    Q_PROPERTY(QString settingsNameHeading READ settingsNameHeading CONSTANT)
    Q_PROPERTY(QString settingsNameHint READ settingsNameHint CONSTANT)
    Q_PROPERTY(QString settingsLanguageHeading READ settingsLanguageHeading CONSTANT)
    Q_PROPERTY(QString settingsSystemDefault READ settingsSystemDefault CONSTANT)
    Q_PROPERTY(QString settingsLanguageSaveFailed READ settingsLanguageSaveFailed CONSTANT)
    Q_PROPERTY(QString settingsStorageHeading READ settingsStorageHeading CONSTANT)
    Q_PROPERTY(QString settingsFolderTitle READ settingsFolderTitle CONSTANT)
    Q_PROPERTY(QString settingsOpen READ settingsOpen CONSTANT)
    Q_PROPERTY(QString settingsWindowsHeading READ settingsWindowsHeading CONSTANT)
    Q_PROPERTY(QString settingsStartupTitle READ settingsStartupTitle CONSTANT)
    Q_PROPERTY(QString settingsStartupLine READ settingsStartupLine CONSTANT)
    Q_PROPERTY(QString settingsTrayTitle READ settingsTrayTitle CONSTANT)
    Q_PROPERTY(QString settingsTrayLine READ settingsTrayLine CONSTANT)
    Q_PROPERTY(QString settingsTrayBadge READ settingsTrayBadge CONSTANT)
    Q_PROPERTY(QString settingsRateTitle READ settingsRateTitle CONSTANT)
    Q_PROPERTY(QString settingsRateLine READ settingsRateLine CONSTANT)
    // The draggable file card.
    Q_PROPERTY(QString fileCardDragHint READ fileCardDragHint CONSTANT)
    Q_PROPERTY(QString fileCardDragAllHint READ fileCardDragAllHint CONSTANT)
    Q_PROPERTY(QString fileCardDrag READ fileCardDrag CONSTANT)
    Q_PROPERTY(QString fileCardDragAll READ fileCardDragAll CONSTANT)
    Q_PROPERTY(QString fileCardAdd READ fileCardAdd CONSTANT)
    Q_PROPERTY(QString homeBack READ homeBack CONSTANT)
    Q_PROPERTY(QString homeAppLanguage READ homeAppLanguage CONSTANT)
    Q_PROPERTY(QString homeSettings READ homeSettings CONSTANT)
    Q_PROPERTY(QString homeReceivedFiles READ homeReceivedFiles CONSTANT)
    Q_PROPERTY(QString homeSend READ homeSend CONSTANT)
    Q_PROPERTY(QString homeReceive READ homeReceive CONSTANT)
    Q_PROPERTY(QString homeReceiveSubtitle READ homeReceiveSubtitle CONSTANT)
    Q_PROPERTY(QString homeSendSubtitle READ homeSendSubtitle CONSTANT)
    Q_PROPERTY(QString homeReadyStatus READ homeReadyStatus CONSTANT)
    Q_PROPERTY(QString homeSearching READ homeSearching CONSTANT)
    Q_PROPERTY(QString homeQrCode READ homeQrCode CONSTANT)
    Q_PROPERTY(QString homeScanQr READ homeScanQr CONSTANT)
    Q_PROPERTY(QString homeConnectByIp READ homeConnectByIp CONSTANT)
    Q_PROPERTY(QString homeCancel READ homeCancel CONSTANT)
    Q_PROPERTY(QString homeCameraPermission READ homeCameraPermission CONSTANT)
    Q_PROPERTY(QString homeScanToConnect READ homeScanToConnect CONSTANT)
    Q_PROPERTY(QString homeIpCopied READ homeIpCopied CONSTANT)
    // A batch that ended badly behind the home screen, and the desktop that opens nothing.
    Q_PROPERTY(QString homeBatchIncompleteAction READ homeBatchIncompleteAction CONSTANT)
    Q_PROPERTY(QString homeBatchIncompleteDismiss READ homeBatchIncompleteDismiss CONSTANT)
    Q_PROPERTY(QString trayBatchIncompleteTitle READ trayBatchIncompleteTitle CONSTANT)
    Q_PROPERTY(QString openNoApplication READ openNoApplication CONSTANT)
    Q_PROPERTY(QString openFolderNoApplication READ openFolderNoApplication CONSTANT)
public:
    enum class PluralForm { Zero, One, Two, Few, Many, Other };
    Q_ENUM(PluralForm)

    // One row of a language's table.
    struct TextRow {
        const char* key;
        const char* text; // UTF-8
    };

    // The four supported languages by canonical code, in this order.
    static const QStringList& supportedLanguages();
    // The canonical language code of a locale tag ("fr-CA" -> "fr", "iw" -> "he");
    // empty when the tag names no language.
    static QString canonicalLanguage(const QString& tag);
    // One of the supported codes for a chosen or system locale tag: same
    // language code, else English.
    static QString resolveLanguage(const QString& tag);
    // The table of one supported language; a code that is not supported is an
    // internal error and gets English. Instances live for the whole process.
    static AppLocalizations* lookupAppLocalizations(const QString& languageCode);
    // The texts of the nearest localisation scope around a component; nullptr
    // outside any scope.
    static AppLocalizations* of(const QObject* context);
    // The CLDR plural category of a count in a language.
    static PluralForm cldrPluralForm(const QString& localeName, qint64 count);

    QString localeName() const { return _localeName; }
    // The keys of this language's table.
    QStringList textKeys() const { return _texts.keys(); }
    // The text of a key; a key this language lacks gets the English text
    // (and one log line), so a missing row never shows an empty label.
    QString text(const char* key) const;

    // Rating dialog and network status.
    QString rateTitle() const { return text("rateTitle"); }
    QString rateBody() const { return text("rateBody"); }
    QString rateFeedbackButton() const { return text("rateFeedbackButton"); }
    QString rateStoreButton() const { return text("rateStoreButton"); }
    QString rateLater() const { return text("rateLater"); }
    QString networkWifiConnected() const { return text("networkWifiConnected"); }
    QString networkNoWifi() const { return text("networkNoWifi"); }
    QString networkDiagnosticsTitle() const { return text("networkDiagnosticsTitle"); }
    // Received files and settings.
    QString receivedTitle() const { return text("receivedTitle"); }
    QString receivedOpenFolder() const { return text("receivedOpenFolder"); }
    QString receivedSearchHint() const { return text("receivedSearchHint"); }
    QString receivedEmptyTitle() const { return text("receivedEmptyTitle"); }
    QString receivedEmptyText() const { return text("receivedEmptyText"); }
    QString receivedNoMatch() const { return text("receivedNoMatch"); }
    QString receivedEmptyPill() const { return text("receivedEmptyPill"); }
    QString receivedOpen() const { return text("receivedOpen"); }
    QString receivedDelete() const { return text("receivedDelete"); }
    QString receivedDeleteTitle() const { return text("receivedDeleteTitle"); }
    QString receivedCancel() const { return text("receivedCancel"); }
    QString settingsTitle() const { return text("settingsTitle"); }
    QString settingsNameHeading() const { return text("settingsNameHeading"); }
    QString settingsNameHint() const { return text("settingsNameHint"); }
    QString settingsLanguageHeading() const { return text("settingsLanguageHeading"); }
    QString settingsSystemDefault() const { return text("settingsSystemDefault"); }
    QString settingsLanguageSaveFailed() const { return text("settingsLanguageSaveFailed"); }
    QString settingsStorageHeading() const { return text("settingsStorageHeading"); }
    QString settingsFolderTitle() const { return text("settingsFolderTitle"); }
    QString settingsOpen() const { return text("settingsOpen"); }
    QString settingsWindowsHeading() const { return text("settingsWindowsHeading"); }
    QString settingsStartupTitle() const { return text("settingsStartupTitle"); }
    QString settingsStartupLine() const { return text("settingsStartupLine"); }
    QString settingsTrayTitle() const { return text("settingsTrayTitle"); }
    QString settingsTrayLine() const { return text("settingsTrayLine"); }
    QString settingsTrayBadge() const { return text("settingsTrayBadge"); }
    QString settingsRateTitle() const { return text("settingsRateTitle"); }
    QString settingsRateLine() const { return text("settingsRateLine"); }
    // The draggable file card.
    QString fileCardDragHint() const { return text("fileCardDragHint"); }
    QString fileCardDragAllHint() const { return text("fileCardDragAllHint"); }
    QString fileCardDrag() const { return text("fileCardDrag"); }
    QString fileCardDragAll() const { return text("fileCardDragAll"); }
    QString fileCardAdd() const { return text("fileCardAdd"); }
    // The home screen.
    QString homeBack() const { return text("homeBack"); }
    QString homeAppLanguage() const { return text("homeAppLanguage"); }
    QString homeSettings() const { return text("homeSettings"); }
    QString homeReceivedFiles() const { return text("homeReceivedFiles"); }
    QString homeSend() const { return text("homeSend"); }
    QString homeReceive() const { return text("homeReceive"); }
    QString homeReceiveSubtitle() const { return text("homeReceiveSubtitle"); }
    QString homeSendSubtitle() const { return text("homeSendSubtitle"); }
    QString homeReadyStatus() const { return text("homeReadyStatus"); }
    QString homeSearching() const { return text("homeSearching"); }
    QString homeQrCode() const { return text("homeQrCode"); }
    QString homeScanQr() const { return text("homeScanQr"); }
    QString homeConnectByIp() const { return text("homeConnectByIp"); }
    QString homeCancel() const { return text("homeCancel"); }
    QString homeCameraPermission() const { return text("homeCameraPermission"); }
    QString homeScanToConnect() const { return text("homeScanToConnect"); }
    QString homeIpCopied() const { return text("homeIpCopied"); }
    QString homeBatchIncompleteAction() const { return text("homeBatchIncompleteAction"); }
    QString homeBatchIncompleteDismiss() const { return text("homeBatchIncompleteDismiss"); }
    QString trayBatchIncompleteTitle() const { return text("trayBatchIncompleteTitle"); }
    QString openNoApplication() const { return text("openNoApplication"); }
    QString openFolderNoApplication() const { return text("openFolderNoApplication"); }

    Q_INVOKABLE QString transferConnecting(const QString& name) const { return text("transferConnecting").arg(name); }
    Q_INVOKABLE QString homeConnectDirectly(const QString& name) const { return text("homeConnectDirectly").arg(name); }
    // A tap or a drop for a device that has left since its card was shown.
    Q_INVOKABLE QString homeDeviceGone(const QString& name) const { return text("homeDeviceGone").arg(name); }
    Q_INVOKABLE QString receivedDeleteConfirm(const QString& name) const
    {
        return text("receivedDeleteConfirm").arg(name);
    }
    Q_INVOKABLE QString homeFilesCount(qint64 count) const;
    // How many files of a batch were not transferred ("... 2 files ...").
    Q_INVOKABLE QString homeBatchIncomplete(qint64 count) const
    {
        return text("homeBatchIncomplete").arg(homeFilesCount(count));
    }
    // The tray's notification of such a batch.
    Q_INVOKABLE QString trayBatchIncompleteMessage(qint64 count) const
    {
        return text("trayBatchIncompleteMessage").arg(homeFilesCount(count));
    }
    // Names given on a command line that name no file: the one, or how many
    // and the first three (cleaned and isolated as outside text).
    Q_INVOKABLE QString homeFilesNotFound(const QStringList& names) const;

protected:
    AppLocalizations(const QString& localeName, std::span<const TextRow> texts, QObject* parent = nullptr);

private:
    // The text of a plural form ("homeFilesCount.one"), or empty when the
    // language lacks that form.
    QString pluralText(const char* key, PluralForm form, qint64 count) const;

    QString _localeName;
    QHash<QString, QString> _texts;
};

} // namespace flurbeam
