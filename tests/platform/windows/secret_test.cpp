/*
 * Each case sends text through WindowsSecret::protect and checks what unprotect makes of the
 * stored form. Undamaged forms opened with the same entropy must give back the exact text. Other
 * entropy, damage, a changed prefix or bytes that are not UTF-8 must give an empty optional
 * instead of an exception or partial text. Where a case alters a stored form, it splits off the
 * six-character prefix, changes the Base64 text or the decoded blob, and joins the parts again.
 */
#include "test_runner.h"

#include "platform/windows/text_encoding.h"
#include "platform/windows/windows_secret.h"

#include <algorithm>

using ulvek::windows::base64Decode;
using ulvek::windows::base64Encode;
using ulvek::windows::WindowsSecret;

namespace {

// The program's own entropy, from the same build setting the application uses.
constexpr std::string_view entropy = ULVEK_DATA_PROTECTION_ENTROPY;

// Checked here without the production decoder, so a fault shared by encoder and decoder shows.
bool looksLikeBase64(std::string_view text)
{
    // Base64 text comes in groups of four characters, so any other length is refused before the
    // padding is examined.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    const std::size_t body = text.find_first_of('=');
    // Without an equals sign the body is the whole text. In "Zg==" the body ends at 2, leaving two
    // padding characters, the most that are allowed.
    const std::size_t end = body == std::string_view::npos ? text.size() : body;
    if (text.size() - end > 2 || text.find_first_not_of('=', end) != std::string_view::npos)
        return false;
    return text.substr(0, end).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") ==
        std::string_view::npos;
}

std::string protectedBytes(const std::string& stored)
{
    // Text that does not decode becomes an empty blob, which then fails the size check in the blob
    // test. The stored form must be at least as long as the prefix, or substr throws.
    return base64Decode(std::string_view(stored).substr(WindowsSecret::prefix.size())).value_or("");
}

} // namespace

TEST(entropyIsThirteenCharacters)
{
    CHECK_EQ(entropy.size(), std::size_t{13});
}

TEST(protectThenUnprotectGivesTheTextBack)
{
    // The literal with non-ASCII text is split after \x9f because a hex escape would also take in
    // the following "e". The text with a NUL gives its length, 10, since it would otherwise end
    // after "nul".
    const std::string texts[] = {
        "",
        "x",
        "Dark",
        R"({"refreshToken":"0.AXkA-abc","expiresAt":"2024-05-01T10:00:00.000Z"})",
        "Gr\xc3\xbc\xc3\x9f"
        "e aus Troms\xc3\xb8 \xf0\x9f\x9a\x97",
        std::string("nul\0inside", 10),
        std::string(100000, 'k'),
    };
    for (const std::string& text : texts) {
        const std::string stored = WindowsSecret::protect(text, entropy);
        CHECK_EQ(WindowsSecret::unprotect(stored, entropy), text, test::describe(text));
    }
}

TEST(storedFormIsPrefixAndBase64OfADataProtectionBlob)
{
    const std::string token = "secret-refresh-token-value";
    const std::string stored = WindowsSecret::protect(token, entropy);
    CHECK(stored.starts_with("dpapi:"), stored);
    CHECK(looksLikeBase64(std::string_view(stored).substr(6)), stored);

    const std::string blob = protectedBytes(stored);
    // A data protection blob opens with its format version, 1, and is larger than what it hides.
    CHECK(blob.size() > token.size() && blob.starts_with(std::string("\x01\x00\x00\x00", 4)),
          test::describe(blob.substr(0, 24)));
    // Size and version alone would also fit a header put in front of readable text, so the token
    // itself is searched for.
    CHECK(blob.find(token) == std::string::npos, "the plain text must not show in the blob");
}

TEST(protectingTheSameTextTwiceGivesDifferentForms)
{
    // Salted per call: equal values must not be recognisable as equal on disk.
    CHECK(WindowsSecret::protect("Dark", entropy) != WindowsSecret::protect("Dark", entropy));
}

TEST(valueProtectedWithOtherEntropyGivesNothing)
{
    const std::string text = R"({"account":"someone@example.com"})";
    const std::string_view others[] = {"Ulvek.Garage2", "ulvek.garage1", "Ulvek.Garage", "", "Ulvek.Garage1 "};
    for (const std::string_view other : others) {
        const std::string theirs = WindowsSecret::protect(text, other);
        // Opening the value with its own entropy first shows that the form is sound, so the
        // refusal on the next line comes from the entropy alone.
        CHECK_EQ(WindowsSecret::unprotect(theirs, other), text, test::describe(other));
        CHECK_EQ(WindowsSecret::unprotect(theirs, entropy), std::nullopt, test::describe(other));
        const std::string ours = WindowsSecret::protect(text, entropy);
        CHECK_EQ(WindowsSecret::unprotect(ours, other), std::nullopt, test::describe(other));
    }
}

TEST(damagedStoredFormGivesNothing)
{
    const std::string stored = WindowsSecret::protect("a value worth keeping", entropy);
    // The undamaged form must open, or every refusal below would prove nothing.
    CHECK(WindowsSecret::unprotect(stored, entropy).has_value());
    const std::string body = stored.substr(6);
    const std::string blob = protectedBytes(stored);

    std::string flipped = blob;
    // One bit changes and the length stays the same, so only a check of the blob's content can
    // notice it. The cast is needed because the exclusive or yields an int.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    std::string lastFlipped = blob;
    lastFlipped.back() = static_cast<char>(lastFlipped.back() ^ 0x80);

    // Some entries break the Base64 text and others re-encode a damaged blob as valid Base64, so
    // that the damage is met only after decoding. The inserted "====" and the replaced "*" keep
    // the length a multiple of four, so a length check alone would let them through.
    const std::pair<const char*, std::string> cases[] = {
        {"prefix only", "dpapi:"},
        {"not base64", "dpapi:!!!!"},
        {"last character cut", "dpapi:" + body.substr(0, body.size() - 1)},
        {"character outside the alphabet", "dpapi:" + body.substr(0, 8) + "*" + body.substr(9)},
        {"white space inside", "dpapi:" + body.substr(0, 8) + " " + body.substr(8)},
        {"padding inside", "dpapi:" + body.substr(0, 8) + "====" + body.substr(8)},
        {"trailing line break", stored + "\n"},
        {"leading white space", "dpapi: " + body},
        {"blob cut in half", "dpapi:" + base64Encode(blob.substr(0, blob.size() / 2))},
        {"blob with a bit flipped inside", "dpapi:" + base64Encode(flipped)},
        {"blob with its last byte changed", "dpapi:" + base64Encode(lastFlipped)},
        {"empty blob", "dpapi:" + base64Encode("")},
        {"short garbage", "dpapi:" + base64Encode("not a blob at all")},
    };
    for (const auto& [name, text] : cases)
        CHECK_EQ(WindowsSecret::unprotect(text, entropy), std::nullopt, name);
}

TEST(textWithoutThePrefixGivesNothing)
{
    const std::string stored = WindowsSecret::protect("Dark", entropy);
    // The body stays valid in the cases built from it, which leaves the altered or absent prefix
    // as the reason for refusal.
    const std::string body = stored.substr(6);
    const std::string cases[] = {
        "", "Dark", R"({"refreshToken":"abc"})", "DPAPI:" + body, " " + stored, "dpapi" + body, "dpapi;" + body, body,
    };
    for (const std::string& text : cases)
        CHECK_EQ(WindowsSecret::unprotect(text, entropy), std::nullopt, test::describe(text));
}

TEST(protectedBytesThatAreNotUtf8GiveNothing)
{
    // In order: a byte that UTF-8 never uses, a cut sequence, a bad continuation byte, an encoded
    // surrogate and an overlong "/". The stored form and entropy are sound here, so the refusal
    // has to come from the decrypted bytes.
    const std::string cases[] = {"\xff", "ok\xc3", "\xc3\x28", "\xed\xa0\x80", "\xc0\xaf"};
    for (const std::string& bytes : cases) {
        const std::string stored = WindowsSecret::protect(bytes, entropy);
        CHECK_EQ(WindowsSecret::unprotect(stored, entropy), std::nullopt, test::describe(bytes));
    }
}
