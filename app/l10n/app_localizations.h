#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <span>

namespace flurbeam {

// The interface texts of one language. Each language is a subclass; screens
// read the texts through the instance of their localisation scope. Plain texts
// are read-only properties, texts with an argument are invokable.
// The interface texts of one language. Each language is a subclass that
// hands its table of texts (one row per text, app_localizations_<code>.cpp) to
// this class; screens read the texts through the instance of their
// localisation scope. Plain texts are read-only properties, texts with an
// argument are invokable.
//
// Adding a text: one row in each language's table, and here one Q_PROPERTY
// line with its one-line getter (or one Q_INVOKABLE line for a text with an
// argument, written "%1" in the tables).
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
    // The draggable file card.
    Q_PROPERTY(QString fileCardDragHint READ fileCardDragHint CONSTANT)
    Q_PROPERTY(QString fileCardDragAllHint READ fileCardDragAllHint CONSTANT)
    Q_PROPERTY(QString fileCardDrag READ fileCardDrag CONSTANT)
    Q_PROPERTY(QString fileCardDragAll READ fileCardDragAll CONSTANT)
    Q_PROPERTY(QString fileCardAdd READ fileCardAdd CONSTANT)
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
    // The draggable file card.
    QString fileCardDragHint() const { return text("fileCardDragHint"); }
    QString fileCardDragAllHint() const { return text("fileCardDragAllHint"); }
    QString fileCardDrag() const { return text("fileCardDrag"); }
    QString fileCardDragAll() const { return text("fileCardDragAll"); }
    QString fileCardAdd() const { return text("fileCardAdd"); }

    Q_INVOKABLE QString transferConnecting(const QString& name) const { return text("transferConnecting").arg(name); }
    Q_INVOKABLE QString homeConnectDirectly(const QString& name) const { return text("homeConnectDirectly").arg(name); }
    Q_INVOKABLE QString receivedDeleteConfirm(const QString& name) const
    {
        return text("receivedDeleteConfirm").arg(name);
    }
    Q_INVOKABLE QString homeFilesCount(qint64 count) const;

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
