/*
 * Exposes the rating prompt and the companion-app links to QML as singletons that forward to
 * RatingService and EcosystemService. The prompt loads RateUsDialog.qml from the Sheets module in
 * the given item's QML engine and opens it through OverlayOpener.
 */
#include "widgets/sheets/rating_prompt.h"

#include "services/rating/ecosystem_service.h"
#include "services/rating/rating_service.h"
#include "services/support/log_line.h"
#include "widgets/overlay_opener.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace flurbeam {

RatingPrompt* RatingPrompt::instance()
{
    // Created on first use and never deleted; create marks it C++-owned so no QML engine deletes
    // it.
    static RatingPrompt* prompt = new RatingPrompt;
    return prompt;
}

RatingPrompt* RatingPrompt::create(QQmlEngine*, QJSEngine*)
{
    RatingPrompt* p = instance();
    QQmlEngine::setObjectOwnership(p, QQmlEngine::CppOwnership);
    return p;
}

void RatingPrompt::recordSuccessfulTransfer(QQuickItem* screen)
{
    // The callback may run later; the QPointer lets it do nothing when the prompt is gone, and its
    // context is cast to QQuickItem, which show accepts as null.
    QPointer<RatingPrompt> self(this);
    RatingService::recordSuccessfulTransfer(screen, [self](QObject* context) {
        if (!self)
            return;
        self->show(qobject_cast<QQuickItem*>(context));
        emit self->prompted();
    });
}

OverlayResult* RatingPrompt::show(QQuickItem* context)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    // With no item or no engine, no component is built and OverlayOpener is asked with a null
    // component and context, so the caller still gets a result object.
    if (!engine) {
        logLine(QStringLiteral("[RatingPrompt] show: the screen has no QML engine"));
        return OverlayOpener::instance()->open(nullptr, nullptr);
    }
    QQmlComponent component(
        engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Flurbeam/Sheets/RateUsDialog.qml")));
    return OverlayOpener::instance()->open(&component, context);
}

bool RatingPrompt::launchFeedbackEmail()
{
    return RatingService::launchFeedbackEmail();
}

bool RatingPrompt::launchStoreReview()
{
    return RatingService::launchStoreReview();
}

bool RatingPrompt::markPostponed()
{
    return RatingService::markPostponed();
}

bool EcosystemLinks::isLumevraInstalled()
{
    return EcosystemService::isLumevraInstalled();
}

bool EcosystemLinks::openLumevraStore()
{
    return EcosystemService::openLumevraStore();
}

} // namespace flurbeam
