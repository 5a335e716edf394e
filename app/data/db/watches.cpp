/*
 * Runs queries on a database worker, hands their results to listeners and runs them again when
 * their table changes. Subscriptions with equal keys share one entry and so one run. A result
 * travels from the worker through a queued call to the context's thread, where finished stores it
 * and deliver passes it on. The shared state has no lock, so subscribing, cancelling and reporting
 * changes belong on that thread too.
 */
#include "data/db/watches.h"
#include "data/db/logging.h"

#include "data/db/errors.h"

#include <QDebug>

namespace ulvek {

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        release_ = std::exchange(other.release_, {});
    }
    return *this;
}

void Subscription::cancel()
{
    // Emptied before the call, so a second cancel, even one made from inside the release, does
    // nothing.
    if (auto release = std::exchange(release_, {}))
        release();
}

struct WatchRegistry::Entry {
    Key key;
    Table table;
    Query query;
    // Ordered by id, so listeners are told in the order they subscribed.
    std::map<quint64, Listener> listeners;
    Result latest;
    std::exception_ptr failure;
    // Goes up by one per finished run; 0 means that no run has ended yet. A listener whose seen
    // has reached it is up to date.
    quint64 version = 0; // of the latest result or failure
    bool running = false;
    // Set when the table changes during a run. Five changes in that time still cause one more run,
    // not five.
    bool runAgain = false;
};

struct WatchRegistry::State : std::enable_shared_from_this<State> {
    DatabaseWorker& worker;
    QObject* context;
    std::unordered_map<Key, std::shared_ptr<Entry>, KeyHash> entries;
    quint64 nextListener = 1;
    quint64 runs = 0;

    State(DatabaseWorker& w, QObject* c) : worker(w), context(c) { }

    void start(const std::shared_ptr<Entry>& entry)
    {
        entry->running = true;
        ++runs;
        // Weak, so a run in progress does not keep a dropped entry or registry alive. The query
        // and its arguments are copied, so the worker does not touch the entry.
        std::weak_ptr<State> weakState = weak_from_this();
        std::weak_ptr<Entry> weakEntry = entry;
        worker.post([weakState, weakEntry, query = entry->query, args = entry->key.args,
                     context = context](Executor* executor, std::exception_ptr failure) {
            Result result;
            // A failure handed in by the worker skips the query and reaches the listeners as the
            // query's own exception would.
            if (!failure) {
                try {
                    result = query(*executor, args);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            QMetaObject::invokeMethod(
                context,
                [weakState, weakEntry, result, failure] {
                    const auto liveState = weakState.lock();
                    const auto liveEntry = weakEntry.lock();
                    if (liveState && liveEntry)
                        liveState->finished(liveEntry, result, failure);
                },
                Qt::QueuedConnection);
        });
    }

    void finished(const std::shared_ptr<Entry>& entry, const Result& result, std::exception_ptr failure)
    {
        entry->running = false;
        entry->latest = result;
        entry->failure = failure;
        ++entry->version;
        // The running query may have read the table before the change, so it is run again. Its own
        // result is still delivered now, and the newer one follows.
        if (std::exchange(entry->runAgain, false))
            start(entry);
        // Listeners may subscribe or cancel while being told, which would upset a loop over the
        // map. deliver looks each id up again and skips those that are gone.
        std::vector<quint64> ids;
        for (const auto& [id, listener] : entry->listeners)
            ids.push_back(id);
        for (quint64 id : ids)
            deliver(*entry, id);
    }

    // Gives a listener the entry's newest result or failure, unless it has it already.
    void deliver(Entry& entry, quint64 id)
    {
        const auto found = entry.listeners.find(id);
        if (found == entry.listeners.end() || found->second.seen >= entry.version)
            return;
        // Marked before the call, so that a delivery already queued for the same version is
        // skipped.
        found->second.seen = entry.version;
        // Copies, so that a listener may end its own subscription from inside the call.
        const Result result = entry.latest;
        if (entry.failure) {
            const ErrorHandler onError = found->second.onError;
            if (onError)
                onError(entry.failure);
            else
                logFailure(logData, QStringLiteral("Watch failed with no one to tell"), entry.failure);
        } else {
            const auto onData = found->second.onData;
            onData(result);
        }
    }

    void release(const Key& key, quint64 id)
    {
        const auto found = entries.find(key);
        if (found == entries.end())
            return;
        found->second->listeners.erase(id);
        // Without listeners the entry goes, and the result of a run still under way is discarded.
        // A later subscription with this key starts afresh.
        if (found->second->listeners.empty())
            entries.erase(found);
    }
};

size_t WatchRegistry::KeyHash::operator()(const Key& key) const
{
    size_t seed = key.type.hash_code() ^ std::hash<std::string>()(key.sql);
    for (const SqlValue& value : key.args) {
        // Multiplying makes the order of the arguments count, and the index mixes in the type.
        // NULL has index 0 and adds no hash of its own.
        seed = seed * 31u + value.index();
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, QString>)
                    seed ^= qHash(v);
                else if constexpr (!std::is_same_v<V, std::monostate>)
                    seed ^= std::hash<V>()(v);
            },
            value);
    }
    return seed;
}

WatchRegistry::WatchRegistry(DatabaseWorker& worker, QObject* context)
    : state_(std::make_shared<State>(worker, context))
{
}

WatchRegistry::~WatchRegistry() = default;

quint64 WatchRegistry::queryRuns() const
{
    return state_->runs;
}

void WatchRegistry::tablesChanged(TableSet tables)
{
    for (auto& [key, entry] : state_->entries) {
        if (!tables.contains(entry->table))
            continue;
        // At most one run per entry is under way, so results cannot overtake each other.
        if (entry->running)
            entry->runAgain = true;
        else
            state_->start(entry);
    }
}

Subscription WatchRegistry::subscribe(Key key, Table table, Query query, Listener listener)
{
    State& state = *state_;
    const quint64 id = state.nextListener++;
    auto [found, added] = state.entries.try_emplace(key);
    // A later subscriber's query is dropped in favour of the first one, so equal keys must stand
    // for the same query.
    if (added)
        found->second = std::make_shared<Entry>(Entry{key, table, std::move(query), {}, {}, {}, 0, false, false});
    const std::shared_ptr<Entry> entry = found->second;
    entry->listeners.emplace(id, std::move(listener));
    // When an existing entry is still at version 0, nothing is posted: its first run is under way,
    // and finished will reach this listener too.
    if (added) {
        state.start(entry);
    } else if (entry->version > 0) {
        // The latest result, without a fresh run; posted so that no listener is called from inside
        // the call that makes its subscription.
        std::weak_ptr<Entry> weakEntry = entry;
        std::weak_ptr<State> weakState = state_;
        QMetaObject::invokeMethod(
            state.context,
            [weakState, weakEntry, id] {
                const auto liveEntry = weakEntry.lock();
                if (const auto liveState = weakState.lock(); liveState && liveEntry)
                    liveState->deliver(*liveEntry, id);
            },
            Qt::QueuedConnection);
    }
    std::weak_ptr<State> weakState = state_;
    // Holds the state weakly, so a subscription may outlive the registry; cancelling it then does
    // nothing.
    return Subscription([weakState, key = std::move(key), id] {
        if (const auto liveState = weakState.lock())
            liveState->release(key, id);
    });
}

} // namespace ulvek
