#include "data/db/bounded_json.h"

#include <string>

namespace ulvek {

nlohmann::ordered_json parseBoundedJson(std::string_view text, std::size_t maxBytes)
{
    using Json = nlohmann::ordered_json;
    if (text.size() > maxBytes)
        throw JsonLimitError("JSON text of " + std::to_string(text.size()) + " bytes is longer than the " +
                             std::to_string(maxBytes) + " allowed");
    // The depth is that of the enclosing value, so the top level opens at 0.
    const auto refuseDeep = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= maxJsonDepth)
            throw JsonLimitError("JSON text nests deeper than " + std::to_string(maxJsonDepth) + " levels");
        return true;
    };
    try {
        return Json::parse(text.data(), text.data() + text.size(), refuseDeep);
    } catch (const Json::parse_error& error) {
        // The library's own message quotes the token it stopped at, which may be any length.
        throw JsonTextError("not JSON: reading stopped at byte " + std::to_string(error.byte));
    } catch (const Json::out_of_range&) {
        throw JsonTextError("not JSON: a number is out of range");
    }
}

} // namespace ulvek
