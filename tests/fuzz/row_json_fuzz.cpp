// A row's JSON form, read as every row type. A text that reads as a row must survive its own writing:
// what toJson writes reads back, reading it again writes the same JSON, and equal rows hash equally.
// The text is parsed as every row from outside is (the sync file's), with the bounded parse.
#include "data/db/bounded_json.h"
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
    Json json;
    try {
        json = parseBoundedJson(std::string_view(reinterpret_cast<const char*>(data), size), std::size_t(1) << 20);
    } catch (const JsonTextError&) {
        return 0; // not JSON, or beyond what any reader of the program takes
    }
#define ULVEK_READ_AS(Row) readAs<Row>(json);
    ULVEK_FOR_EACH_ROW_RECORD(ULVEK_READ_AS)
    return 0;
}
