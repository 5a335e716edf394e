#pragma once

#include "data/sync/garage_snapshot.h"

namespace ulvek {

// Row by row, the newer "updatedAt" wins; a tie goes to the greater canonical text, so every device
// picks the same row. A deletion wins against a row not newer than it. Fields only one side knows are
// kept. Rows of deleted cars, and documents of deleted services, are dropped as deleted.
GarageSnapshot mergeSnapshots(const GarageSnapshot& local, const GarageSnapshot& remote);

// Whether mergeSnapshots would give either side unchanged: both write the same file, and neither a row
// that is also deleted nor a row of a deleted car or service is left to drop.
bool alreadyMerged(const GarageSnapshot& local, const GarageSnapshot& remote);

// After a backup restore stamped every restored row with `stampMs`: every cloud row the device lacks
// and nobody changed since is marked deleted on the device, so the merge removes it everywhere.
void dropWhatRestoreReplaced(GarageSnapshot& local, const GarageSnapshot& remote, qint64 stampMs);

} // namespace ulvek
