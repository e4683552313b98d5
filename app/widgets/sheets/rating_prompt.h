#pragma once

#include "widgets/overlay_opener.h"

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The rating prompt as the screens use it: the transfer screen's hook after a
// finished batch, the settings card's direct opening, and the dialog's answers.
class RatingPrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static RatingPrompt* instance();
    static RatingPrompt* create(QQmlEngine*, QJSEngine*);

    // Counts a finished batch and, when it is due, shows the dialog over the
    // screen 600 ms later if the screen still exists. Nobody waits for it.
    Q_INVOKABLE void recordSuccessfulTransfer(QQuickItem* screen);
    // Opens the dialog at once, without counting (the settings card).
    Q_INVOKABLE flurbeam::OverlayResult* show(QQuickItem* context);

    Q_INVOKABLE bool launchFeedbackEmail();
    Q_INVOKABLE bool launchStoreReview();
    Q_INVOKABLE bool markPostponed();

signals:
    // The dialog was opened by the counting hook (tests, diagnostics).
    void prompted();

private:
    // Private, so QML takes the shared instance from create().
    RatingPrompt() = default;
};

// The companion reading app for QML: the settings card and the received-files banner.
class EcosystemLinks : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Ecosystem)
    QML_SINGLETON
public:
    Q_INVOKABLE static bool isLumevraInstalled();
    Q_INVOKABLE static bool openLumevraStore();
};

} // namespace flurbeam
