#pragma once

// Small coroutine helpers for the webcam backend, so its steps read in order
// while every wait goes back to the event loop: Task<T> (started at once,
// awaitable, with a completion callback), sleepFor() and runOn() (work on a
// thread pool, resumed on the loop).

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
#include <vector>

namespace flurbeam::airtask {

struct Unit { };

template <typename T> struct TaskState {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::function<void()>> waiters;

    void finish()
    {
        done = true;
        auto w = std::move(waiters);
        for (auto& f : w)
            f();
    }
};

template <typename T> class Task;

template <typename T> struct TaskPromiseBase {
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

    std::suspend_never initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept
    {
        struct Final {
            bool await_ready() noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) noexcept
            {
                auto st = state;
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
        : m_state(std::move(s))
    {
    }

    bool isDone() const { return m_state->done; }

    // Calls f once the task has finished (at once if it has).
    void onDone(std::function<void()> f) const
    {
        if (m_state->done)
            f();
        else
            m_state->waiters.push_back(std::move(f));
    }

    // The result; rethrows the task's exception.
    T result() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }

    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        m_state->waiters.push_back([h] { h.resume(); });
    }
    T await_resume() const { return result(); }

    // A QFuture that finishes with the task.
    QFuture<T> toFuture() const
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> f = promise->future();
        auto st = m_state;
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
    std::shared_ptr<TaskState<Stored>> m_state;
};

template <typename T> Task<T> TaskPromise<T>::get_return_object()
{
    return Task<T>(this->state);
}

inline Task<void> TaskPromise<void>::get_return_object()
{
    return Task<void>(state);
}

// Resumes after ms on the event loop of context; never resumes if context is gone.
struct sleepFor {
    QObject* context;
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QTimer::singleShot(ms, context, [h] { h.resume(); });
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
            QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, h] {
                watcher->deleteLater();
                h.resume();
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

} // namespace flurbeam::airtask
