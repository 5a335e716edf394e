#pragma once

#include "data/db/date_time.h"

#include <ostream>

namespace ulvek {

// Readable failure messages for values GoogleTest would otherwise print as bytes.
inline void PrintTo(const DateTime& value, std::ostream* out)
{
    *out << value.debugText().toStdString() << " (" << value.msSinceEpoch << " ms)";
}

} // namespace ulvek
