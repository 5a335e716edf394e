#pragma once

#include "data/db/app_database.h"
#include "support/async.h"

#include <QFuture>
#include <QSemaphore>
#include <memory>

namespace ulvek::test {

// Holds the records worker until released, so a write stays under way while the test acts.
struct WorkerHold {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    QFuture<void> held;
    explicit WorkerHold(AppDatabase& database)
    {
        held = database.run([gate = gate](Executor&) { gate->acquire(); });
    }
    void release()
    {
        gate->release();
        await(held);
    }
};

} // namespace ulvek::test
