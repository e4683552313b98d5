#pragma once

// Small coroutine helpers for the webcam backend, so its steps read in order
// while every wait goes back to the event loop: Task<T> (started at once,
// awaitable, with a completion callback), sleepFor() and runOn() (work on a
// thread pool, resumed on the loop).
//
// Not services/support/coro.h, on purpose: a finished Task resumes its waiters
// at once (coro.h resumes them later, from the event loop), and a frame that
// dies unfinished with its context destroys the frames waiting on it instead
// of waking them with CancelledWait, so the camera and the detector they hold
// are released without running any more of their steps.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace flurbeam::airtask {

struct Unit { };

// What waits for a task: resumed when it finishes, abandoned when its frame is
// destroyed unfinished (its context went away), so waiting frames go too and
// nothing they hold leaks.
struct Waiter {
    std::function<void()> resume;
    std::function<void()> abandon;
};

template <typename T> struct TaskState {
    bool done = false;
    bool completed = false; // the body ran to its end
    bool abandoned = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<Waiter> waiters;

    void finish()
    {
        done = true;
        auto w = std::move(waiters);
        for (auto& f : w)
            f.resume();
    }
    void abandon()
    {
        abandoned = true;
        auto w = std::move(waiters);
        for (auto& f : w)
            if (f.abandon)
                f.abandon();
    }
};

// Resumes a suspended coroutine once, or destroys its frame when the object
// it waits on is deleted first (a timer or watcher that died with its
// context), so the locals it holds are released.
class Resumption {
public:
    explicit Resumption(std::coroutine_handle<> h)
        : _h(h)
    {
    }
    ~Resumption()
    {
        if (_h)
            std::exchange(_h, nullptr).destroy();
    }
    Resumption(const Resumption&) = delete;
    Resumption& operator=(const Resumption&) = delete;
    void resume()
    {
        if (_h)
            std::exchange(_h, nullptr).resume();
    }

private:
    std::coroutine_handle<> _h;
};

template <typename T> class Task;

template <typename T> struct TaskPromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

    // A frame destroyed before it finished (see Resumption).
    ~TaskPromiseBase()
    {
        if (!state->completed)
            state->abandon();
    }

    std::suspend_never initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept
    {
        struct Final {
            bool await_ready() noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) noexcept
            {
                auto st = state;
                st->completed = true;
                h.destroy();
                st->finish();
            }
            void await_resume() noexcept { }
            std::shared_ptr<TaskState<T>> state;
        };
        return Final { state };
    }
    void unhandled_exception() { state->error = std::current_exception(); }
};

template <typename T> struct TaskPromise : TaskPromiseBase<T> {
    Task<T> get_return_object();
    void return_value(T v) { this->state->value = std::move(v); }
};

template <> struct TaskPromise<void> : TaskPromiseBase<Unit> {
    Task<void> get_return_object();
    void return_void() { state->value = Unit {}; }
};

template <typename T> class Task {
    using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

public:
    using promise_type = TaskPromise<T>;

    explicit Task(std::shared_ptr<TaskState<Stored>> s)
        : _state(std::move(s))
    {
    }

    bool isDone() const { return _state->done; }

    // Calls f once the task has finished (at once if it has).
    void onDone(std::function<void()> f) const
    {
        if (_state->done)
            f();
        else
            _state->waiters.push_back({ std::move(f), {} });
    }

    // The result; rethrows the task's exception.
    T result() const
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>)
            return *_state->value;
    }

    bool await_ready() const noexcept { return _state->done; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        _state->waiters.push_back({ [h] { h.resume(); }, [h] { h.destroy(); } });
    }
    T await_resume() const { return result(); }

    // A QFuture that finishes with the task.
    QFuture<T> toFuture() const
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> f = promise->future();
        auto st = _state;
        if (!_state->done)
            _state->waiters.push_back({ [] {}, [promise] { promise->finish(); } });
        onDone([promise, st] {
            if constexpr (std::is_void_v<T>) {
                promise->finish();
            } else {
                if (st->value)
                    promise->addResult(*st->value);
                promise->finish();
            }
        });
        return f;
    }

private:
    std::shared_ptr<TaskState<Stored>> _state;
};

template <typename T> Task<T> TaskPromise<T>::get_return_object()
{
    return Task<T>(this->state);
}

inline Task<void> TaskPromise<void>::get_return_object()
{
    return Task<void>(state);
}

// Resumes after ms on the event loop of context; if context goes first, the
// waiting frame is destroyed instead.
struct sleepFor {
    QObject* context;
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        // The timer dies with context; the resumption it holds then
        // destroys the waiting frame.
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, resumption = std::make_shared<Resumption>(h)] {
            timer->deleteLater();
            resumption->resume();
        });
        timer->start(ms);
    }
    void await_resume() const noexcept { }
};

// Runs fn on pool and resumes on context's loop with its result; an exception
// thrown by fn is rethrown at the co_await.
template <typename F> auto runOn(QObject* context, QThreadPool* pool, F fn)
{
    using R = std::invoke_result_t<F>;
    using Stored = std::conditional_t<std::is_void_v<R>, Unit, R>;
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    struct Awaiter {
        QObject* context;
        QThreadPool* pool;
        F fn;
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            auto* watcher = new QFutureWatcher<void>(context);
            QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher,
                [watcher, resumption = std::make_shared<Resumption>(h)] {
                    watcher->deleteLater();
                    resumption->resume();
                });
            auto out = outcome;
            watcher->setFuture(QtConcurrent::run(pool, [out, f = std::move(fn)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        f();
                        out->value = Unit {};
                    } else {
                        out->value = f();
                    }
                } catch (...) {
                    out->error = std::current_exception();
                }
            }));
        }
        R await_resume()
        {
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            if constexpr (!std::is_void_v<R>)
                return std::move(*outcome->value);
        }
    };
    return Awaiter { context, pool, std::move(fn) };
}

// Waits for a QFuture on context's loop; gives the result, or nothing when the
// future finished without one. If context goes first, the waiting frame is
// destroyed instead.
template <typename T> struct awaitFuture {
    QObject* context;
    QFuture<T> future;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto* watcher = new QFutureWatcher<T>(context);
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher, [watcher, resumption = std::make_shared<Resumption>(h)] {
                watcher->deleteLater();
                resumption->resume();
            });
        watcher->setFuture(future);
    }
    auto await_resume()
    {
        if constexpr (std::is_void_v<T>)
            return;
        else
            return future.resultCount() > 0 ? std::optional<T>(future.result()) : std::nullopt;
    }
};

// A suspension that some callback ends: resume() continues the frame once;
// if context is deleted first, the frame is destroyed. For callbacks that
// may never come, the holder is a child of context.
class CallbackResumption : public QObject {
public:
    CallbackResumption(QObject* context, std::coroutine_handle<> h)
        : QObject(context)
        , _resumption(h)
    {
    }
    void resume()
    {
        deleteLater();
        _resumption.resume();
    }

private:
    Resumption _resumption;
};

} // namespace flurbeam::airtask
