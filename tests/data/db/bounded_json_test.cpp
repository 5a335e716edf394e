/*
 * Checks that parseBoundedJson reads JSON up to a depth and a byte limit, and that its two kinds
 * of failure stay apart. Text beyond a limit must raise JsonLimitError, and malformed text must
 * raise JsonTextError. Both messages must stay short however long the input is.
 */
#include "data/db/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

using namespace ulvek;

namespace {

// With 3 levels this gives [[[1]]]. An empty inner text leaves the innermost array empty, so 2
// levels give [[]].
std::string nested(int levels, const std::string& inner = "1")
{
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

} // namespace

TEST(BoundedJson, ReadsValuesUpToTheDepthLimitInKeyOrder)
{
    // The object is one level and the array under "a" is another, so maxJsonDepth - 2 further
    // arrays land exactly on the limit. "b" is written before "a" to show that keys keep their
    // written order instead of being sorted.
    const auto json = parseBoundedJson(R"({"b": 2.0, "a": [)" + nested(maxJsonDepth - 2) + "]}", 10'000);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json.begin().key(), "b");
    EXPECT_TRUE(json["b"].is_number_float());

    const auto deepest = parseBoundedJson(nested(maxJsonDepth), 10'000);
    EXPECT_TRUE(deepest.is_array());
}

TEST(BoundedJson, RefusesTooDeepOrTooLongTextAsALimit)
{
    struct Case {
        const char* name;
        std::string text;
        // The limit is on the length of the text, whatever it holds: "[1,2]" is valid JSON but has
        // 5 bytes against a limit of 4.
        std::size_t maxBytes;
    };
    const Case cases[] = {
        {"one level too deep", nested(maxJsonDepth + 1), 10'000},
        {"objects too deep",
         [] {
             std::string text;
             // The loop includes maxJsonDepth itself, so it opens maxJsonDepth + 1 objects,
             // matching the number of closing braces below.
             for (int level = 0; level <= maxJsonDepth; ++level)
                 text += R"({"k":)";
             return text + "1" + std::string(maxJsonDepth + 1, '}');
         }(),
         10'000},
        // A damaged settings file: brackets far past any stack, then a key.
        {"100,000 brackets and a key", std::string(100'000, '[') + R"({"key": 1})", 1'000'000},
        // A value nested 10,000 deep under a key of a settings file.
        {"a value 10,000 deep under a key", R"({"access":)" + nested(10'000, "") + R"(,"refresh":null,"expires":1})",
         1'000'000},
        {"one byte too long", "[1,2]", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseBoundedJson(c.text, c.maxBytes);
            ADD_FAILURE() << "read";
        } catch (const JsonLimitError& error) {
            EXPECT_LT(std::string(error.what()).size(), 100u);
        }
    }
}

TEST(BoundedJson, NotJsonNamesThePlaceNeverTheText)
{
    const std::string longToken(50'000, 'x');
    // Besides broken syntax, this covers a control character and a bad UTF-8 byte inside strings,
    // a number too large for a double, a second value after the first, and a comment.
    const std::string cases[] = {
        "",         "{",        R"({"a": 1,})", "[" + longToken + "]", "\"" + longToken + "\x01\"",
        "\"\xff\"", "1e999999", "[1] [2]",      "// note\n{}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        try {
            parseBoundedJson(text, 1'000'000);
            ADD_FAILURE() << "read";
        } catch (const JsonLimitError&) {
            ADD_FAILURE() << "counted as a limit";
        } catch (const JsonTextError& error) {
            EXPECT_LT(std::string(error.what()).size(), 100u) << error.what();
        }
    }
}
