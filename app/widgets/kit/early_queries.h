#pragma once

#include "data/db/watches.h"

#include <functional>
#include <vector>

namespace ulvek {

// Keeps a screen's watches running before the screen's parts listen, so that each part gets the query's
// latest result at once instead of waiting for a run of its own. A screen makes one with itself and
// stops it when it closes; the destructor stops it too.
//
//     early_.start({
//         [&](ErrorHandler ignore) { return db.watchVehicle(id, {}, ignore); },
//         [&](ErrorHandler ignore) { return db.watchServicesForVehicle(id, {}, ignore); },
//     });
class EarlyQueries {
public:
    // Starts one watch with the handler it is given for its errors, and hands back the subscription.
    using Starter = std::function<Subscription(ErrorHandler ignoreErrors)>;

    EarlyQueries() = default;
    ~EarlyQueries() { stop(); }
    EarlyQueries(const EarlyQueries&) = delete;
    EarlyQueries& operator=(const EarlyQueries&) = delete;

    // Starts each in list order with an error handler that ignores the error (the subscription stays)
    // and keeps the subscriptions, after any kept from before. A starter that is empty or throws is
    // skipped with a line in the debug log; the others still start.
    void start(const std::vector<Starter>& starters);
    // Cancels every kept subscription in the order they were started, then forgets them. Harmless
    // when nothing is kept.
    void stop();

    std::size_t size() const { return subscriptions_.size(); }

private:
    std::vector<Subscription> subscriptions_;
};

} // namespace ulvek
