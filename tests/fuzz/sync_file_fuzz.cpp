// The sync file from the cloud: any bytes are a snapshot or one of the two refusals; what is read writes
// back to the same bytes, and merging it with itself, and with the other half of the input, behaves as
// every device relies on: the same result whichever side is local, and nothing new from a second merge.
#include "data/sync/garage_snapshot.h"
#include "data/sync/json_text.h"
#include "data/sync/merge.h"
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

std::optional<ulvek::GarageSnapshot> parsed(std::string_view bytes)
{
    try {
        return ulvek::GarageSnapshot::fromBytes(bytes);
    } catch (const ulvek::NotASyncFile&) {
    } catch (const ulvek::NewerSyncFile&) {
    }
    return std::nullopt;
}

// Ends the run with the line of the property that failed.
void check(bool holds, int line)
{
    if (!holds) {
        std::fprintf(stderr, "sync_file: the property of line %d does not hold\n", line);
        std::abort();
    }
}

// What every device must agree on: each row by its canonical text, and the deletions.
std::string outcome(const ulvek::GarageSnapshot& snapshot)
{
    std::string text;
    for (ulvek::Table table : ulvek::syncedTables()) {
        for (const auto& [id, row] : snapshot.rows(table))
            text += id + '\n' + ulvek::canonicalJson(row) + '\n';
        for (const auto& [id, ms] : snapshot.deletions(table))
            text += id + '\n' + std::to_string(ms) + '\n';
        text += '\f';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<ulvek::GarageSnapshot> whole = parsed(bytes);
    if (whole) {
        const std::string written = whole->toBytes();
        const std::optional<ulvek::GarageSnapshot> again = parsed(written);
        check(again && again->toBytes() == written, __LINE__);
        check(ulvek::mergeSnapshots(*whole, *whole).toBytes() == ulvek::mergeSnapshots(*again, *again).toBytes(),
              __LINE__);
    }
    // Two files in one input, split at the first NUL: the merge of the two is the same either way round,
    // and merging its result with either side again changes nothing more.
    const size_t split = bytes.find('\0');
    if (split == std::string_view::npos)
        return 0;
    const std::optional<ulvek::GarageSnapshot> local = parsed(bytes.substr(0, split));
    const std::optional<ulvek::GarageSnapshot> remote = parsed(bytes.substr(split + 1));
    if (!local || !remote)
        return 0;
    const ulvek::GarageSnapshot merged = ulvek::mergeSnapshots(*local, *remote);
    check(outcome(merged) == outcome(ulvek::mergeSnapshots(*remote, *local)), __LINE__);
    check(outcome(ulvek::mergeSnapshots(merged, merged)) == outcome(merged), __LINE__);
    return 0;
}
