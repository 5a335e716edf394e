#pragma once

#include "data/db/query.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>

namespace ulvek {

// Where and how a records database is opened.
struct DatabaseConnection {
    // Gives the database file's path; throws when it cannot be found.
    std::function<QString()> path;
    // Gives the folder SQLite puts its temporary files in, set once per process before the first
    // connection that has one; throws when there is none.
    std::function<QString()> temporaryDirectory;
};

// Runs a database's jobs one at a time in the order posted, on one background thread. The first job
// opens and migrates the connection; jobs receive the executor, or the opening's failure.
class DatabaseWorker {
public:
    using Job = std::function<void(Executor*, std::exception_ptr)>;
    // Called on the receiver's thread after each job whose writes were committed.
    using CommitListener = std::function<void(TableSet)>;

    DatabaseWorker(DatabaseConnection connection, QObject* receiver, CommitListener onCommit);
    ~DatabaseWorker();

    void post(Job job);

    // Runs the callable with the executor on the worker and gives its result (or exception).
    template<class F>
    auto run(F&& body) -> QFuture<std::invoke_result_t<F&, Executor&>>;

    // Closes the connection and ends the thread; later jobs fail.
    QFuture<void> close();

private:
    struct Session;
    void runJob(const Job& job);

    DatabaseConnection connection_;
    QObject* receiver_; // outlives the thread, which its owner joins first
    CommitListener onCommit_;
    QThread thread_;
    QObject* context_ = nullptr; // lives on thread_
    std::unique_ptr<Session> session_;
    bool closed_ = false;
};

template<class F>
auto DatabaseWorker::run(F&& body) -> QFuture<std::invoke_result_t<F&, Executor&>>
{
    using Result = std::invoke_result_t<F&, Executor&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    post([promise, body = std::forward<F>(body)](Executor* executor, std::exception_ptr failure) mutable {
        try {
            if (failure)
                std::rethrow_exception(failure);
            if constexpr (std::is_void_v<Result>)
                body(*executor);
            else
                promise->addResult(body(*executor));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace ulvek
