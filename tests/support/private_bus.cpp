#include "support/private_bus.h"

namespace ulvek::test {

PrivateBus& privateBus()
{
    static PrivateBus instance;
    return instance;
}

namespace {

// Started before main, so before Qt first reaches for the session bus.
[[maybe_unused]] const PrivateBus& startedFirst = privateBus();

} // namespace

} // namespace ulvek::test
