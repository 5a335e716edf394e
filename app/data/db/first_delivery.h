#pragma once

#include "data/db/app_database.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ulvek {

// One of the database's watches of a car's records.
template<class T>
using CarWatch = Subscription (AppDatabase::*)(const QString&, DataHandler<T>, ErrorHandler);

// The first list a car's watch delivers, for work that needs the records once rather than following
// them; the watch stops once it has it. Fails as the watch's first delivery fails.
template<class T>
QCoro::Task<T> firstDelivery(AppDatabase& database, CarWatch<T> watch, QString vehicleId)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> first = promise->future();
    Subscription subscription = (database.*watch)(
        vehicleId,
        [promise](const T& list) {
            if (promise->future().isFinished())
                return;
            promise->addResult(list);
            promise->finish();
        },
        [promise](std::exception_ptr error) {
            if (promise->future().isFinished())
                return;
            promise->setException(error);
            promise->finish();
        });
    co_return co_await first;
}

} // namespace ulvek
