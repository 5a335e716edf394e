// A row's JSON form, read as every row type. A text that reads as a row must survive its own writing:
// what toJson writes reads back, reading it again writes the same JSON, and equal rows hash equally.
#include "data/db/record_json.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

using namespace ulvek;

template<RowRecord R>
void readAs(const Json& json)
{
    R row;
    try {
        row = fromJson<R>(json);
    } catch (const std::exception&) {
        return; // refused with an error: what a bad row must get
    }
    const Json written = toJson(row);
    R again;
    try {
        again = fromJson<R>(written);
    } catch (const std::exception&) {
        std::abort(); // a row that was read could not be read back from its own JSON
    }
    // Read back, it writes the same JSON; and equal rows hash equally.
    if (toJson(again) != written || (again == row && qHash(again) != qHash(row)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
#define ULVEK_READ_AS(Row) readAs<Row>(json);
    ULVEK_FOR_EACH_ROW_RECORD(ULVEK_READ_AS)
    return 0;
}
