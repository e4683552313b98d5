/*
 * Opens a QML Popup from a component over a context item's window and returns an OverlayResult.
 * The result completes once, with the popup's result property, when the popup closes.
 * OverlayOpener keeps the open popups in order and remembers what had focus before each one
 * opened. The popup's closed() signal drives overlayClosed, which completes the result, forgets
 * the popup, gives focus back when none is left open and deletes the popup later. The popup owns
 * the result while it is open. Once the result finishes, the JavaScript engine owns it, so QML can
 * still read it after the popup is gone.
 */
#include "widgets/overlay_opener.h"

#include "config/app_theme.h"
#include "l10n/localization_scope.h"
#include "services/support/log_line.h"

#include <QJSEngine>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace flurbeam {

// The future is taken from the promise before start, so future() reports the outcome from
// construction on.
OverlayResult::OverlayResult(QObject* overlay, QObject* parent)
    : QObject(parent)
    , _overlay(overlay)
    , _future(_promise.future())
{
    _promise.start();
}

OverlayResult::~OverlayResult()
{
    // Finishing here gives futures an invalid result, instead of the cancelled state an unfinished
    // QPromise falls into on destruction. Queued JS callbacks are not run.
    if (!_finished) {
        _promise.addResult(QVariant());
        _promise.finish();
    }
}

QJSValue OverlayResult::toScript(const QVariant& value) const
{
    QJSEngine* engine = qjsEngine(this);
    // With no engine, or an invalid value, callbacks get JS null, which is what a dismissed
    // overlay reports.
    if (!engine || !value.isValid())
        return QJSValue(QJSValue::NullValue);
    return engine->toScriptValue(value);
}

void OverlayResult::then(const QJSValue& callback)
{
    if (!callback.isCallable())
        return;
    // Once finished, a callback runs at once with the stored value instead of being queued.
    if (_finished) {
        QJSValue(callback).call(QJSValueList { toScript(_value) });
        return;
    }
    _callbacks.push_back(callback);
}

void OverlayResult::finish(const QVariant& value)
{
    // Finishing happens once only: later calls keep the first value.
    if (_finished)
        return;
    _finished = true;
    _value = value;
    _promise.addResult(value);
    _promise.finish();
    emit done(value);
    // Moved into a local so the list is emptied and the loop does not rely on this object's
    // members while callbacks run.
    auto callbacks = std::move(_callbacks);
    for (QJSValue& cb : callbacks)
        cb.call(QJSValueList { toScript(value) });
}

OverlayOpener* OverlayOpener::instance()
{
    // Created on the first call and never deleted, so QML and C++ share this one instance.
    static OverlayOpener* opener = new OverlayOpener;
    return opener;
}

OverlayOpener* OverlayOpener::create(QQmlEngine*, QJSEngine*)
{
    OverlayOpener* opener = instance();
    // C++ ownership keeps the QML engine from deleting the shared instance.
    QQmlEngine::setObjectOwnership(opener, QQmlEngine::CppOwnership);
    return opener;
}

OverlayResult* OverlayOpener::open(QQmlComponent* component, QQuickItem* context, const QVariantMap& properties)
{
    // Every path returns a result, so callers can always call then(). A failure finishes the
    // result at once with an invalid value, which callbacks see as null.
    auto* result = new OverlayResult(nullptr);
    QQmlEngine::setObjectOwnership(result, QQmlEngine::JavaScriptOwnership);
    if (!component || !context || !context->window()) {
        logLine(QStringLiteral("[Overlays] open: no component or no window to open it in"));
        result->finish(QVariant());
        return result;
    }
    // The context item's QML context comes first, so the popup resolves names as seen from where
    // it was opened. The component's creation context is the fallback.
    QQmlContext* ctx = QQmlEngine::contextForObject(context);
    if (!ctx)
        ctx = component->creationContext();
    QVariantMap initial = properties;

    // Without a parent from the caller, the popup is parented to the window's content item.
    if (!initial.contains(QStringLiteral("parent")))
        initial.insert(QStringLiteral("parent"), QVariant::fromValue<QObject*>(context->window()->contentItem()));
    QObject* overlay = component->createWithInitialProperties(initial, ctx);
    if (!overlay) {
        logLine(QStringLiteral("[Overlays] open: ") + component->errorString().trimmed());
        result->finish(QVariant());
        return result;
    }
    // The opener, not the JS engine, owns the popup while it is open, and overlayClosed deletes
    // it.
    QQmlEngine::setObjectOwnership(overlay, QQmlEngine::CppOwnership);
    overlay->setParent(this);
    // Only popups that declare backdropItem get one: the context's ancestor just below the
    // window's content item.
    if (overlay->metaObject()->indexOfProperty("backdropItem") >= 0) {
        // Sheets that blur what lies behind them see the screen, not the overlay layer.
        QQuickItem* top = context;
        while (top->parentItem() && top->parentItem() != context->window()->contentItem())
            top = top->parentItem();
        overlay->setProperty("backdropItem", QVariant::fromValue<QQuickItem*>(top));
    }
    // The popup's items live under the window's overlay layer, outside the
    // context's tree: hand them, and the popup itself, the context's theme and texts.
    // Each hand-over runs the popup's bindings, which may delete items: look again after each.
    std::vector<QPointer<QObject>> targets { overlay };
    // The content item's parent is themed when it has one, otherwise the content item itself.
    if (auto* content = qvariant_cast<QQuickItem*>(overlay->property("contentItem")))
        targets.emplace_back(content->parentItem() ? content->parentItem() : content);
    ThemeData* theme = AppTheme::of(context);
    AppLocalizations* texts = AppLocalizations::of(context);
    for (const QPointer<QObject>& target : targets) {
        if (!target)
            continue;
        // With create set to true, qmlAttachedPropertiesObject makes the attached object when it
        // is absent.
        if (auto* t = qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(target, true)))
            t->setTheme(theme);
        // target is checked again because setting the theme may have deleted it.
        if (texts && target)
            if (auto* l = qobject_cast<LocalizationAttached*>(qmlAttachedPropertiesObject<Localization>(target, true)))
                l->setLocalizations(texts);
    }
    result->setOverlay(overlay);
    // Parenting the result to the popup lets overlayClosed find it as a direct child. C++
    // ownership stops the engine from collecting it meanwhile.
    result->setParent(overlay);
    QQmlEngine::setObjectOwnership(result, QQmlEngine::CppOwnership);
    _open.push_back(overlay);
    // Stored as a QPointer, so a focus item deleted while the popup is open reads as null at the
    // close.
    _focusBefore.insert(overlay, context->window()->activeFocusItem());
    emit openCountChanged();

    const int closedIndex = overlay->metaObject()->indexOfSignal("closed()");
    // Without closed() the popup could never report back, so everything is undone. The result goes
    // to the engine and is finished, the bookkeeping is reverted and the object is deleted.
    if (closedIndex < 0) {
        logLine(QStringLiteral("[Overlays] open: the component is not a Popup"));
        result->setParent(nullptr);
        QQmlEngine::setObjectOwnership(result, QQmlEngine::JavaScriptOwnership);
        result->finish(QVariant());
        std::erase(_open, QPointer<QObject>(overlay));
        _focusBefore.remove(overlay);
        emit openCountChanged();
        overlay->deleteLater();
        return result;
    }
    // Connected by signature because the popup's type is only known at run time.
    connect(overlay, overlay->metaObject()->method(closedIndex), this,
        metaObject()->method(metaObject()->indexOfSlot("overlayClosed()")));
    QMetaObject::invokeMethod(overlay, "open");
    return result;
}

namespace {

// Nobody holds the keyboard, or the closed overlay still does.
bool keyboardLeftWith(QObject* overlay, QQuickWindow* window)
{
    QQuickItem* holder = window ? window->activeFocusItem() : nullptr;
    // No window, no focus holder, or the content item holding focus all count as the keyboard
    // being free.
    if (!holder || holder == window->contentItem())
        return true;
    auto* content = qvariant_cast<QQuickItem*>(overlay->property("contentItem"));
    QQuickItem* popupItem = content && content->parentItem() ? content->parentItem() : content;
    // Walks up from the holder. If the holder sits inside the popup's item, the closed popup still
    // has focus and it may be taken back.
    for (QQuickItem* item = holder; item; item = item->parentItem())
        if (item == popupItem)
            return true;
    return false;
}

} // namespace

void OverlayOpener::overlayClosed()
{
    // sender() is the popup whose closed() fired. It is null when the slot is called directly.
    QObject* overlay = sender();
    if (!overlay)
        return;
    // A JS value is turned into a plain variant and JS null into an invalid one, so a dismissal
    // and a null result both finish as null.
    QVariant value = overlay->property("result");
    if (value.canConvert<QJSValue>() && value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    if (value.metaType() == QMetaType::fromType<std::nullptr_t>())
        value = QVariant();
    if (auto* result = overlay->findChild<OverlayResult*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The result outlives the overlay; QML that still holds it may read it.
        result->setParent(nullptr);
        QQmlEngine::setObjectOwnership(result, QQmlEngine::JavaScriptOwnership);
        result->finish(value.isValid() ? value : QVariant());
    }
    // Dead pointers are dropped along with this overlay.
    std::erase_if(_open, [overlay](const QPointer<QObject>& p) { return !p || p == overlay; });
    const QPointer<QQuickItem> focusBefore = _focusBefore.take(overlay);
    emit openCountChanged();
    // Disconnected so that another closed() from the same popup before its deletion does nothing.
    disconnect(overlay, nullptr, this, nullptr);
    // The overlay held the keyboard while open; with none left open, the
    // screen behind it takes it back (its Escape and shortcuts work again),
    // unless something else took it meanwhile (a screen pushed at the close).
    if (!current() && focusBefore && focusBefore->isVisible() && keyboardLeftWith(overlay, focusBefore->window()))
        focusBefore->forceActiveFocus(Qt::PopupFocusReason);
    // Deleted later because the popup is still inside its closed() emission into this slot.
    overlay->deleteLater();
}

QObject* OverlayOpener::current() const
{
    // Walks from the newest entry, so the last-opened popup that is still alive is returned.
    for (auto it = _open.rbegin(); it != _open.rend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}

void OverlayOpener::closeAll()
{
    // Copied first because each close() may run overlayClosed at once and erase from _open during
    // the walk.
    const auto open = _open;
    for (const QPointer<QObject>& p : open)
        if (p)
            QMetaObject::invokeMethod(p, "close");
}

} // namespace flurbeam
