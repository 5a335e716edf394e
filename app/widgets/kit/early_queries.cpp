#include "widgets/kit/early_queries.h"
#include "data/db/logging.h"

#include <QDebug>

namespace ulvek {

void EarlyQueries::start(const std::vector<Starter>& starters)
{
    const ErrorHandler ignore = [](std::exception_ptr) {};
    for (const Starter& starter : starters) {
        if (!starter) {
            qCWarning(logWidgets) << "An early query without a starter was skipped";
            continue;
        }
        try {
            subscriptions_.push_back(starter(ignore));
        } catch (...) {
            logFailure(logWidgets, QStringLiteral("An early query failed to start"));
        }
    }
}

void EarlyQueries::stop()
{
    // Moved out first, so that a release that starts or stops queries finds a consistent list.
    std::vector<Subscription> kept = std::move(subscriptions_);
    subscriptions_.clear();
    for (Subscription& subscription : kept)
        subscription.cancel();
}

} // namespace ulvek
