#pragma once

#include "brands.h"
#include "data/db/app_database.h"
#include "support/async.h"
#include "support/kit_frame.h"
#include "support/temp_garage.h"
#include "widgets/kit/navigator.h"

#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>

namespace ulvek::test {

// A record form over a real garage with one car, in a window with a route stack: the form is pushed as
// a page and the result it closes with is kept.
class FormPageFixture : public ::testing::Test {
protected:
    FormPageFixture(DateTime now, VehiclesCompanion carToAdd) : database(folder.open([now] { return now; }))
    {
        frame.window->resize(1280, 720);
        car = await(database->addVehicle(std::move(carToAdd)));
    }

    template<class F>
    auto run(F&& body)
    {
        return await(database->run(std::forward<F>(body)));
    }

    // The car's carmaker from the built-in list.
    Brand brand() const
    {
        for (const Brand& known : brands()) {
            if (known.id == car.brandId)
                return known;
        }
        return {};
    }

    template<class Page>
    Page* push(Page* form)
    {
        Route* route = frame.navigator->pushPage(form);
        QObject::connect(route, &Route::finished, [this](const QVariant& result) { closedWith = result; });
        settle(20);
        return form;
    }

    TempGarage folder;
    std::unique_ptr<AppDatabase> database;
    KitFrame frame;
    std::optional<QVariant> closedWith;
    Vehicle car;
};

} // namespace ulvek::test
