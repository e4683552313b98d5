#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace flurbeam {

// The interface texts of one language. Each language is a subclass; screens
// read the texts through the instance of their localisation scope. Plain texts
// are read-only properties, texts with an argument are invokable.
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
public:
    enum class PluralForm { Zero, One, Two, Few, Many, Other };
    Q_ENUM(PluralForm)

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

    virtual QString localeName() const = 0;

    // Rating dialog and network status.
    virtual QString rateTitle() const = 0;
    virtual QString rateBody() const = 0;
    virtual QString rateFeedbackButton() const = 0;
    virtual QString rateStoreButton() const = 0;
    virtual QString rateLater() const = 0;
    virtual QString networkWifiConnected() const = 0;
    virtual QString networkNoWifi() const = 0;
    virtual QString networkDiagnosticsTitle() const = 0;

    Q_INVOKABLE virtual QString transferConnecting(const QString& name) const = 0;
    Q_INVOKABLE virtual QString homeConnectDirectly(const QString& name) const = 0;
    Q_INVOKABLE virtual QString receivedDeleteConfirm(const QString& name) const = 0;
    Q_INVOKABLE QString homeFilesCount(qint64 count) const;

protected:
    explicit AppLocalizations(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    // The text of a plural form, or empty when the language lacks that form.
    virtual QString filesCountForm(PluralForm form, qint64 count) const = 0;
};

} // namespace flurbeam
