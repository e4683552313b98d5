#pragma once

#include "services/support/timer_source.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace flurbeam {

// The one queue of snack bars of the window. Any screen, sheet or service asks
// for a bar here; the root's SnackBarHost shows the current one. Bars show one
// at a time in the order asked; each stays for its duration, a persistent one
// until its action is pressed or it is dismissed.
class SnackBarQueue : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SnackBars)
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(int currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY currentChanged)
    Q_PROPERTY(QString actionText READ actionText NOTIFY currentChanged)
    Q_PROPERTY(bool persistent READ persistent NOTIFY currentChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY currentChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
public:
    // How long a bar stays unless the caller says otherwise.
    static constexpr int defaultDurationMs = 4000;
    static constexpr int shortDurationMs = 1000;
    static constexpr int longDurationMs = 6000;

    // Not default-constructible, so QML takes the shared instance from create().
    explicit SnackBarQueue(TimerSource* timers, QObject* parent = nullptr);
    ~SnackBarQueue() override;

    // The process-wide queue that QML's SnackBars and C++ callers share.
    static SnackBarQueue* instance();
    static SnackBarQueue* create(QQmlEngine*, QJSEngine*);
    // Tests: a clock they move by hand (nullptr: the system one).
    void setTimerSource(TimerSource* timers);

    // kind: "info", "success" or "error" (the host's colour). Returns the bar's id.
    Q_INVOKABLE int show(
        const QString& text, int durationMs = defaultDurationMs, const QString& kind = QStringLiteral("info"));
    // A bar with an action button; durationMs <= 0 keeps it until the action
    // is pressed or it is dismissed. onAction (a function) runs on the press.
    Q_INVOKABLE int showWithAction(const QString& text, const QString& actionText,
        const QJSValue& onAction = QJSValue(), int durationMs = 0, const QString& kind = QStringLiteral("info"));
    // Replaces whatever shows now (and keeps the queue behind it).
    Q_INVOKABLE int replaceCurrent(
        const QString& text, int durationMs = defaultDurationMs, const QString& kind = QStringLiteral("info"));
    // The current bar leaves; the next one, if any, shows.
    Q_INVOKABLE void hideCurrent();
    // Removes a bar, shown or waiting.
    Q_INVOKABLE void dismiss(int id);
    Q_INVOKABLE void clear();
    // The host's action button: runs the current bar's action, then hides it.
    Q_INVOKABLE void triggerAction();

    bool showing() const { return _current != nullptr; }
    int currentId() const { return _current ? _current->id : 0; }
    QString text() const { return _current ? _current->text : QString(); }
    QString kind() const { return _current ? _current->kind : QString(); }
    QString actionText() const { return _current ? _current->actionText : QString(); }
    bool persistent() const { return _current && _current->durationMs <= 0; }
    int durationMs() const { return _current ? _current->durationMs : 0; }
    int pendingCount() const { return int(_pending.size()); }

signals:
    void currentChanged();
    void pendingCountChanged();
    void actionTriggered(int id);

private:
    struct Bar {
        int id = 0;
        QString text, kind, actionText;
        int durationMs = defaultDurationMs;
        QJSValue onAction;
    };
    int enqueue(std::unique_ptr<Bar> bar, bool replace);
    void advance();
    TimerSource* timers() const { return _timers ? _timers : TimerSource::system(); }

    TimerSource* _timers = nullptr;
    std::unique_ptr<Bar> _current;
    std::deque<std::unique_ptr<Bar>> _pending;
    std::unique_ptr<ScheduledTimer> _expiry;
    int _nextId = 1;
};

} // namespace flurbeam
