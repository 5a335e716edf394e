#pragma once

#include <QFuture>
#include <QPromise>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace ulvek {

namespace detail {

template<class T>
QCoro::Task<> fulfil(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            promise->addResult(std::move(value));
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

} // namespace detail

// Runs a coroutine to its end by itself and hands its outcome, result or exception, to a future.
template<class T>
QFuture<T> toFuture(QCoro::Task<T> task)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    QCoro::Task<> running = detail::fulfil(promise, std::move(task));
    return future;
}

} // namespace ulvek
