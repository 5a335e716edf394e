#pragma once

#include "support/printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace ulvek::test {

// Spins the event loop until the future is done, then gives its result (or throws its exception). The
// cap only ends a hang: a busy machine under wine may take long over a large write.
template<class T>
T await(QFuture<T> future)
{
    QDeadlineTimer deadline(120000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!future.isFinished())
        throw std::runtime_error("timed out waiting for a future");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

namespace detail {

template<class T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
template<>
struct TaskOutcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template<class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome->value.emplace(co_await task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

bool spinUntil(const std::function<bool()>& condition, int limitMs = 10000);

// Spins the event loop until the task is done, then gives its result or throws its exception.
// (QCoro::waitFor never returns from a task that throws.)
template<class T>
T awaitTask(QCoro::Task<T> task, int limitMs = 60000)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    QCoro::Task<> running = detail::settle(std::move(task), outcome);
    if (!spinUntil([&] { return outcome->done; }, limitMs))
        throw std::runtime_error("timed out waiting for a task");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Spins the event loop until the condition holds or a generous limit passes; gives whether it held.
// A condition that held once counts, even when it no longer holds a moment later.
inline bool spinUntil(const std::function<bool()>& condition, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Lets queued deliveries arrive: spins for a short while with nothing expected.
inline void settle(int ms = 150)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Collects what a watch delivers.
template<class T>
struct Deliveries {
    std::vector<T> values;
    std::vector<std::exception_ptr> errors;

    auto onData()
    {
        return [this](const T& value) { values.push_back(value); };
    }
    auto onError()
    {
        return [this](std::exception_ptr error) { errors.push_back(error); };
    }
    bool waitFor(std::size_t count)
    {
        return spinUntil([&] { return values.size() >= count; });
    }
    const T& last() const { return values.back(); }
};

} // namespace ulvek::test
