#pragma once

#include <QFuture>
#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQmlComponent;
class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace flurbeam {

// The result of one opened sheet or dialog: completes once, when it closes,
// with the value the sheet finished with (null when it was dismissed).
class OverlayResult : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool finished READ isFinished NOTIFY done)
    Q_PROPERTY(QVariant value READ value NOTIFY done)
    Q_PROPERTY(QObject* overlay READ overlay CONSTANT) // the opened Popup, while it lives
public:
    explicit OverlayResult(QObject* overlay = nullptr, QObject* parent = nullptr);
    void setOverlay(QObject* overlay) { _overlay = overlay; }
    ~OverlayResult() override;

    bool isFinished() const { return _finished; }
    QVariant value() const { return _value; }
    QObject* overlay() const { return _overlay; }
    // QML: result.then(function(value) { ... }); runs at once when already done.
    Q_INVOKABLE void then(const QJSValue& callback);
    QFuture<QVariant> future() const { return _future; }

    void finish(const QVariant& value);

signals:
    void done(const QVariant& value);

private:
    QJSValue toScript(const QVariant& value) const;
    QPointer<QObject> _overlay;
    bool _finished = false;
    QVariant _value;
    std::vector<QJSValue> _callbacks;
    QPromise<QVariant> _promise;
    QFuture<QVariant> _future;
};

// Opens sheets and dialogs (QtQuick.Controls Popup or Drawer, normally the
// kit's KitSheet or KitDialog) over the window of a context item and hands
// back their result. The overlay is made from the component, takes the theme,
// texts and layout direction in force at the context, is opened, and is
// destroyed after it closed. Its "result" property, when it has one, is the
// value the result completes with.
class OverlayOpener : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Overlays)
    QML_SINGLETON
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)
    // The overlay opened last and still open, or null.
    Q_PROPERTY(QObject* current READ current NOTIFY openCountChanged)
public:
    static OverlayOpener* instance();
    static OverlayOpener* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE flurbeam::OverlayResult* open(
        QQmlComponent* component, QQuickItem* context, const QVariantMap& properties = {});
    // Closes every open overlay (each completes with null unless it set a result).
    Q_INVOKABLE void closeAll();
    int openCount() const { return int(_open.size()); }
    QObject* current() const;

signals:
    void openCountChanged();

private slots:
    void overlayClosed();

private:
    // Private, so QML takes the shared instance from create().
    OverlayOpener() = default;
    std::vector<QPointer<QObject>> _open;
    // What had the keyboard when each overlay opened; it gets it back at the close.
    QHash<QObject*, QPointer<QQuickItem>> _focusBefore;
};

} // namespace flurbeam
