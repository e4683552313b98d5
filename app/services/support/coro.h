#pragma once

// C++20 coroutines over QFuture, so the services can be written as the
// sequence of waits they are: a function returning QFuture<T> may use
// co_await on any QFuture and co_return its value.
//
//   QFuture<bool> NearbyService::startX() { auto ok = co_await other(); co_return ok; }
//
// The body runs at once up to its first wait that is not ready; it resumes
// on the event loop (through a QFutureWatcher) when the awaited future ends.
// A member coroutine of a QObject is tied to its object: if the object is
// gone when a wait ends, the coroutine is dropped instead of resumed.
// Awaiting a future that ends without a result (cancelled) throws
// CancelledWait; an exception stored in the future is rethrown.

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
