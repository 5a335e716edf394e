// NHTSA's VIN decoding answer: anything it sends gives a result or a LookupException.
#include "data/lookup/vehicle_lookup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        ulvek::parseVinDecode(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const ulvek::LookupException&) {
    }
    return 0;
}
