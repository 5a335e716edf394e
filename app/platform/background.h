#pragma once

#include <QFuture>
#include <QPromise>
#include <QtConcurrent>
#include <exception>
#include <type_traits>

namespace ulvek {

// Runs file work on the thread pool. Unlike a bare QtConcurrent::run, the future rethrows the work's own
// exception, not a wrapper around it.
template<class F>
auto inBackground(F&& work) -> QFuture<std::invoke_result_t<F&>>
{
    using Result = std::invoke_result_t<F&>;
    return QtConcurrent::run([work = std::forward<F>(work)](QPromise<Result>& promise) mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

} // namespace ulvek
