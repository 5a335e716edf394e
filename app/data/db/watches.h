#pragma once

#include "data/db/database_worker.h"

#include <QObject>
#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace ulvek {

using ErrorHandler = std::function<void(std::exception_ptr)>;

// A watch's result as the query made it: shared by every listener and never changed, so a listener that
// keeps the latest result holds the query's one copy instead of copying the list.
template<class T>
using Shared = std::shared_ptr<const T>;

// A listener's data handler: takes the result by reference, or keeps it as a Shared.
template<class F, class T>
concept KeepsResult = std::invocable<F&, Shared<T>>;
template<class F, class T>
concept ReadsResult = !KeepsResult<F, T> && std::invocable<F&, const T&>;

template<class T>
class DataHandler {
public:
    DataHandler() = default;
    DataHandler(std::nullptr_t) { }
    template<KeepsResult<T> F>
    DataHandler(F handler) : deliver_(std::move(handler))
    {
    }
    template<ReadsResult<T> F>
    DataHandler(F handler)
        : deliver_([handler = std::move(handler)](const Shared<T>& result) mutable { handler(*result); })
    {
    }

    explicit operator bool() const { return bool(deliver_); }
    void operator()(const Shared<T>& result) const { deliver_(result); }

private:
    std::function<void(const Shared<T>&)> deliver_;
};

// A listener's hold on a watch; the listener stops when it goes away.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> release) : release_(std::move(release)) { }
    Subscription(Subscription&& other) noexcept : release_(std::exchange(other.release_, {})) { }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel();
    bool active() const { return bool(release_); }

private:
    std::function<void()> release_;
};

// The running queries behind the watches, on the UI thread. Listeners of the same select with the same
// values share one query and its latest result; a committed change to the table a query reads runs it
// again, at most one run in flight and one more queued however many changes arrive meanwhile.
class WatchRegistry {
public:
    WatchRegistry(DatabaseWorker& worker, QObject* context);
    ~WatchRegistry();

    template<class T>
    Subscription watch(Table table, std::string sql, std::vector<SqlValue> args,
                       std::function<T(Executor&, std::span<const SqlValue>)> query, DataHandler<T> onData,
                       ErrorHandler onError);

    void tablesChanged(TableSet tables);

    // How many times a query has been run, for measuring how well changes coalesce.
    quint64 queryRuns() const;

private:
    using Result = std::shared_ptr<const void>;
    using Query = std::function<Result(Executor&, std::span<const SqlValue>)>;
    struct Listener {
        std::function<void(const Result&)> onData;
        ErrorHandler onError;
        quint64 seen = 0;
    };
    struct Key {
        std::type_index type;
        std::string sql;
        std::vector<SqlValue> args;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Entry;
    struct State;

    Subscription subscribe(Key key, Table table, Query query, Listener listener);

    std::shared_ptr<State> state_;
};

template<class T>
Subscription WatchRegistry::watch(Table table, std::string sql, std::vector<SqlValue> args,
                                  std::function<T(Executor&, std::span<const SqlValue>)> query, DataHandler<T> onData,
                                  ErrorHandler onError)
{
    Key key{std::type_index(typeid(T)), std::move(sql), std::move(args)};
    Query erased = [query = std::move(query)](Executor& executor, std::span<const SqlValue> values) -> Result {
        return std::make_shared<const T>(query(executor, values));
    };
    // A listener without a data handler only keeps the query running.
    Listener listener{[onData = std::move(onData)](const Result& result) {
                          if (onData)
                              onData(std::static_pointer_cast<const T>(result));
                      },
                      std::move(onError)};
    return subscribe(std::move(key), table, std::move(erased), std::move(listener));
}

} // namespace ulvek
