#pragma once

#include "data/db/query.h"

namespace ulvek {

inline constexpr int schemaVersion = 11;

// Brings the open file to the current schema: creates it when its user version is 0, upgrades it
// otherwise. The steps and the version update run in one transaction, so a step that fails leaves the
// file exactly as it was.
void migrate(Executor& executor);

} // namespace ulvek
