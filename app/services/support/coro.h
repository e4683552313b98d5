#pragma once

// The one way this code writes coroutines.
//
// Tasks: a function returning QFuture<T> is a coroutine that may co_await any
// QFuture and co_return its value (this header). The services' operations
// return QFuture, so callers, tests and QML glue wait for them the same way.
// The body runs at once up to its first wait that is not ready; it resumes on
// the event loop (through a QFutureWatcher) when the awaited future ends.
//
// Why our own task type and not QCoro::Task: a member coroutine of a QObject
// is tied to its object here: if the object is gone when a wait ends, the
// coroutine is dropped instead of resumed (QCoro::Task would resume into a
// deleted `this`). That guard is all this header adds.
//
// Awaiting anything else (signals, timers, network replies, sockets): QCoro
// 0.8 (QCoro::Core, QCoro::Network; linked through flurbeam_support), brought
// into a task through coro::wait(), which turns a QCoro awaitable into a
// QFuture, so the owner guard above still applies:
//
//     #include <QCoroSignal>
//     #include <QCoroTimer>
//
//     QFuture<bool> Pairing::confirm()              // Pairing is a QObject
//     {
//         auto answered = coro::wait(qCoro(_dialog, &Dialog::answered));
//         const auto answer = co_await answered;    // dropped here if Pairing is gone
//         auto pause = coro::wait(QCoro::sleepFor(std::chrono::milliseconds(200)));
//         co_await pause;
//         auto sent = _client->postAnswer(*answer); // a QFuture<bool>
//         co_return co_await sent;
//     }
//
// The g++ 12 rule: name the awaited future (or awaitable) in a local first
// and co_await the local, as above, never a temporary (co_await f(x)): g++ 12
// mis-destroys temporaries of a co_await expression in some frames. Keep the
// local alive until the wait is over (it is, in the coroutine's frame).
//
// Awaiting a future that ends without a result (cancelled) throws
// CancelledWait; an exception stored in the future is rethrown.

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <coroutine>
#include <exception>
#include <stdexcept>
#include <type_traits>

namespace flurbeam::coro {

struct CancelledWait : std::runtime_error {
    CancelledWait()
        : std::runtime_error("the awaited operation was cancelled")
    {
    }
};

template <typename T> QFuture<T> ready(T value)
{
    QPromise<T> p;
    QFuture<T> f = p.future();
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return f;
}

inline QFuture<void> ready()
{
    QPromise<void> p;
    QFuture<void> f = p.future();
    p.start();
    p.finish();
    return f;
}

// The owning object of a member coroutine, when it is a QObject.
struct ContextHolder {
    QPointer<QObject> context;
    bool guarded = false;

    ContextHolder() = default;
    template <typename Self, typename... Rest>
    requires std::is_base_of_v<QObject, std::remove_cvref_t<Self>>
    explicit ContextHolder(Self& self, Rest&...)
        : context(&self)
        , guarded(true)
    {
    }
};

template <typename T> struct PromiseBase : ContextHolder {
    PromiseBase() = default;
    template <typename Self, typename... Rest>
    explicit PromiseBase(Self& self, Rest&... rest)
        : ContextHolder(self, rest...)
    {
    }
    QPromise<T> promise;

    QFuture<T> get_return_object()
    {
        QFuture<T> f = promise.future();
        promise.start();
        return f;
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception()
    {
        promise.setException(std::current_exception());
        promise.finish();
    }
};

template <typename T> struct Promise : PromiseBase<T> {
    Promise() = default;
    template <typename Self, typename... Rest>
    requires std::is_base_of_v<QObject, std::remove_cvref_t<Self>>
    explicit Promise(Self& self, Rest&... rest)
        : PromiseBase<T>(self, rest...)
    {
    }
    void return_value(T value)
    {
        this->promise.addResult(std::move(value));
        this->promise.finish();
    }
};

template <> struct Promise<void> : PromiseBase<void> {
    Promise() = default;
    template <typename Self, typename... Rest>
    requires std::is_base_of_v<QObject, std::remove_cvref_t<Self>>
    explicit Promise(Self& self, Rest&... rest)
        : PromiseBase<void>(self, rest...)
    {
    }
    void return_void() { this->promise.finish(); }
};

template <typename T> struct FutureAwaiter {
    QFuture<T> future;

    bool await_ready() const { return future.isFinished(); }

    template <typename P> void await_suspend(std::coroutine_handle<P> handle)
    {
        QPointer<QObject> context;
        bool guarded = false;
        if constexpr (std::is_base_of_v<ContextHolder, P>) {
            context = handle.promise().context;
            guarded = handle.promise().guarded;
        }
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle, context, guarded]() {
            watcher->disconnect();
            watcher->deleteLater();
            if (guarded && !context) {
                handle.destroy();
                return;
            }
            handle.resume();
        });
        watcher->setFuture(future);
    }

    T await_resume()
    {
        future.waitForFinished(); // rethrows a stored exception
        if constexpr (std::is_void_v<T>) {
            if (future.isCanceled())
                throw CancelledWait();
        } else {
            if (future.resultCount() == 0)
                throw CancelledWait();
            return future.result();
        }
    }
};

} // namespace flurbeam::coro

template <typename T> flurbeam::coro::FutureAwaiter<T> operator co_await(QFuture<T> future)
{
    return { std::move(future) };
}

template <typename T, typename... Args> struct std::coroutine_traits<QFuture<T>, Args...> {
    using promise_type = flurbeam::coro::Promise<T>;
};

namespace flurbeam::coro {

// A QCoro awaitable (qCoro(object, &Class::signal), QCoro::sleepFor(...), a
// QCoro::Task, qCoro(reply).waitForFinished(), ...) as a QFuture of what it
// yields. Not tied to an owner itself; the task that awaits the future is.
template <typename Awaitable>
auto wait(Awaitable awaitable) -> QFuture<QCoro::detail::awaitable_return_type_t<Awaitable>>
{
    if constexpr (std::is_void_v<QCoro::detail::awaitable_return_type_t<Awaitable>>) {
        co_await awaitable;
    } else {
        co_return co_await awaitable;
    }
}

} // namespace flurbeam::coro
