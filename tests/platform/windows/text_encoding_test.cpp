/*
 * These cases compare the Base64, UTF-8 and wide-text helpers with fixed tables and round trips.
 * Malformed Base64 must decode to an empty optional, whereas malformed UTF-8 turned into wide text
 * gets a replacement character.
 */
#include "test_runner.h"

#include "platform/windows/text_encoding.h"
#include "platform/windows/wide_text.h"

using namespace ulvek::windows;

TEST(base64MatchesTheStandardVectors)
{
    // The prefixes of "foobar" go through both padding lengths and none. The bytes fb ff split
    // into 62, 63 and 60, which brings in "+" and "/".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& [bytes, text] : cases) {
        CHECK_EQ(base64Encode(bytes), text, test::describe(bytes));
        CHECK_EQ(base64Decode(text), bytes, text);
    }
}

TEST(base64RoundTripsEveryByte)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // The lengths run 0, 37, 74 up to 222. Since 37 leaves 1 when divided by 3, they cycle through
    // all three padding forms.
    for (std::size_t length = 0; length <= bytes.size(); length += 37) {
        const std::string part = bytes.substr(256 - length);
        CHECK_EQ(base64Decode(base64Encode(part)), part, std::to_string(length));
    }
}

TEST(damagedBase64DecodesToNothing)
{
    // Several entries are a full four or eight characters long, so the alphabet and the padding
    // position must be checked as well as the length.
    const std::string cases[] = {
        "Zg=",  "Zg",   "Z===", "====", "Zg==Zg==", "Zm9v YmFy",  "Zm9v\nYmFy",
        "Zm9-", "Zm9_", "Zg=a", "=Zm9", "Zm9v=",    "\xc3\xa9Zm", std::string("Zm\0v", 4),
    };
    for (const std::string& text : cases)
        CHECK_EQ(base64Decode(text), std::nullopt, test::describe(text));
}

TEST(utf8Validation)
{
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},         // e acute
        {"\xe2\x82\xac", true},     // euro sign
        {"\xf0\x9f\x9a\x97", true}, // car, outside the basic plane
        {"\xf4\x8f\xbf\xbf", true}, // U+10FFFF
        {std::string("a\0b", 3), true},
        {"\x80", false},                 // continuation without a lead
        {"\xc3", false},                 // cut
        {"\xe2\x82", false},             // cut
        {"\xc3\x28", false},             // bad continuation
        {"\xc0\xaf", false},             // overlong "/"
        {"\xe0\x80\xaf", false},         // overlong "/"
        {"\xed\xa0\x80", false},         // surrogate
        {"\xf4\x90\x80\x80", false},     // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false}, // five-byte form
        {"\xff", false},
    };
    for (const auto& [bytes, valid] : cases)
        CHECK_EQ(isValidUtf8(bytes), valid, test::describe(bytes));
}

TEST(wideTextConvertsBothWays)
{
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f"
                             "e \xf0\x9f\x9a\x97 \xe2\x82\xac";
    // The car lies outside the basic plane and takes two UTF-16 units on Windows, so surrogate
    // pairs are covered in both directions.
    const std::wstring wide = L"Gr\u00fc\u00dfe \U0001F697 \u20ac";
    // CHECK is used because describe has no overload for wide strings, which CHECK_EQ would need.
    CHECK(toWide(utf8) == wide);
    CHECK_EQ(toUtf8(wide), utf8);
    CHECK(toWide("").empty());
    CHECK(toUtf8(L"").empty());
    // Malformed input is replaced, not dropped.
    CHECK(toWide("a\xff"
                 "b") == std::wstring(L"a\uFFFDb"));
}
