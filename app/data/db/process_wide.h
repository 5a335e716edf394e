#pragma once

#include <functional>
#include <utility>

namespace ulvek {

namespace detail {
// Runs the function when the application object ends; the functions run in the reverse order of
// their registration. Without an application object it never runs.
void atApplicationEnd(std::function<void()> run);
} // namespace detail

// The one lifetime rule of the process-wide objects behind the accessors (db(), files(), the settings
// store, ...): made on first use, then kept until the application object ends, when they go in the
// reverse order of their making, so an object outlives every one made with it in hand. Asked for again
// after that, it is made anew.
template<class T, class Make>
T& processWide(T*& slot, Make&& make)
{
    if (!slot) {
        slot = make();
        detail::atApplicationEnd([&slot] { delete std::exchange(slot, nullptr); });
    }
    return *slot;
}

} // namespace ulvek
