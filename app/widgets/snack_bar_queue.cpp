/*
 * Holds the current bar and a deque of waiting ones, plus a one-shot expiry timer from the
 * TimerSource. A bar leaves through advance, which drops the timer, takes the front of the queue
 * and, when its duration is positive, arms a new timer that calls hideCurrent. enqueue appends, or
 * for a replacement puts the bar in front and hides the current one.
 */
#include "widgets/snack_bar_queue.h"

#include <QQmlEngine>

#include <algorithm>

namespace flurbeam {

SnackBarQueue::SnackBarQueue(TimerSource* timers, QObject* parent)
    : QObject(parent)
    , _timers(timers)
{
}

SnackBarQueue::~SnackBarQueue() = default;

SnackBarQueue* SnackBarQueue::instance()
{
    static SnackBarQueue* queue = new SnackBarQueue(nullptr);
    return queue;
}

SnackBarQueue* SnackBarQueue::create(QQmlEngine*, QJSEngine*)
{
    SnackBarQueue* queue = instance();
    QQmlEngine::setObjectOwnership(queue, QQmlEngine::CppOwnership);
    return queue;
}

void SnackBarQueue::setTimerSource(TimerSource* timers)
{
    // The old timer is dropped and the current bar's full duration restarts on the new clock.
    _expiry.reset();
    _timers = timers;
    if (_current && _current->durationMs > 0)
        _expiry = this->timers()->singleShot(_current->durationMs, [this] { hideCurrent(); });
}

int SnackBarQueue::show(const QString& text, int durationMs, const QString& kind)
{
    auto bar = std::make_unique<Bar>();
    bar->text = text;
    bar->kind = kind;
    // show never makes a persistent bar: 0 or less becomes defaultDurationMs, while showWithAction
    // keeps the value as given.
    bar->durationMs = durationMs > 0 ? durationMs : defaultDurationMs;
    return enqueue(std::move(bar), false);
}

int SnackBarQueue::showWithAction(
    const QString& text, const QString& actionText, const QJSValue& onAction, int durationMs, const QString& kind)
{
    auto bar = std::make_unique<Bar>();
    bar->text = text;
    bar->kind = kind;
    bar->actionText = actionText;
    bar->durationMs = durationMs;
    bar->onAction = onAction;
    return enqueue(std::move(bar), false);
}

int SnackBarQueue::replaceCurrent(const QString& text, int durationMs, const QString& kind)
{
    auto bar = std::make_unique<Bar>();
    bar->text = text;
    bar->kind = kind;
    bar->durationMs = durationMs > 0 ? durationMs : defaultDurationMs;
    return enqueue(std::move(bar), true);
}

int SnackBarQueue::enqueue(std::unique_ptr<Bar> bar, bool replace)
{
    // Ids start at 1 and only grow, so 0, which currentId reports with nothing shown, never names
    // a bar.
    const int id = bar->id = _nextId++;
    if (replace) {
        _pending.push_front(std::move(bar));
        emit pendingCountChanged();
        // hideCurrent advances to the front bar, the one just pushed; with nothing showing it
        // shows it as well.
        hideCurrent();
        return id;
    }
    _pending.push_back(std::move(bar));
    emit pendingCountChanged();
    if (!_current)
        advance();
    return id;
}

void SnackBarQueue::advance()
{
    // The timer is dropped first so the leaving bar's expiry cannot hide the next one.
    _expiry.reset();
    _current.reset();
    if (!_pending.empty()) {
        _current = std::move(_pending.front());
        _pending.pop_front();
        emit pendingCountChanged();
        if (_current->durationMs > 0)
            _expiry = timers()->singleShot(_current->durationMs, [this] { hideCurrent(); });
    }
    // Emitted also when the queue is empty, so the host sees the bar leave.
    emit currentChanged();
}

void SnackBarQueue::hideCurrent()
{
    if (_current || !_pending.empty())
        advance();
}

void SnackBarQueue::dismiss(int id)
{
    if (_current && _current->id == id) {
        hideCurrent();
        return;
    }
    // An id that is neither shown nor waiting is ignored.
    const auto it = std::find_if(_pending.begin(), _pending.end(), [id](const auto& b) { return b->id == id; });
    if (it != _pending.end()) {
        _pending.erase(it);
        emit pendingCountChanged();
    }
}

void SnackBarQueue::clear()
{
    _pending.clear();
    emit pendingCountChanged();
    _expiry.reset();
    if (_current) {
        _current.reset();
        emit currentChanged();
    }
}

void SnackBarQueue::triggerAction()
{
    if (!_current)
        return;
    const int id = _current->id;
    // Action and id are copied before hideCurrent because advance destroys the current bar; the
    // action runs after the next bar is already shown.
    QJSValue action = _current->onAction;
    hideCurrent();
    if (action.isCallable())
        action.call();
    emit actionTriggered(id);
}

} // namespace flurbeam
