/*
 * Drives MicrosoftAccount through whole sign-ins, refreshes and sign-outs against a fake identity
 * service and a fake browser, with settings kept in a temporary folder. A sign-in first stores a
 * pending record of verifier, state and redirect address, then the browser brings back the
 * redirect parameters, and finishSignIn uses up that record and trades the code for tokens. The
 * tests look at the result from several sides: the address built, the requests the service got,
 * the settings read through the store and the raw files. Time moves only when a test changes the
 * fixture's clock, so expiry is exact and needs no waiting.
 */
#include "data/db/errors.h"
#include "data/lookup/http_client.h"
#include "data/sync/microsoft_account.h"
#include "platform/settings.h"
#include "support/async.h"
#include "support/fake_identity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// Stands in for the system's protection: what it stores is not the text, and only it reads it back.
SettingLock testLock()
{
    // The prefix tells protected text from plain text: reading back anything that does not start
    // with it gives nullopt instead of a wrong text.
    const QString prefix = QStringLiteral("sealed:");
    return {prefix,
            [prefix](const QString& text) {
                // The bytes are reversed, not the characters, so text beyond ASCII is broken up
                // while stored and is whole again after the second reversal. For example "ab"
                // becomes "ba" and is stored as "sealed:YmE=".
                QByteArray bytes = text.toUtf8();
                std::reverse(bytes.begin(), bytes.end());
                return prefix + QString::fromLatin1(bytes.toBase64());
            },
            [prefix](const QString& stored) -> std::optional<QString> {
                if (!stored.startsWith(prefix))
                    return std::nullopt;
                QByteArray bytes = QByteArray::fromBase64(stored.mid(prefix.size()).toLatin1());
                std::reverse(bytes.begin(), bytes.end());
                return QString::fromUtf8(bytes);
            }};
}

// A fixed time in milliseconds since the epoch, so expected expiries can be worked out exactly:
// 3540 seconds later is 1'765'003'540'000.
const DateTime start = DateTime::local(1'765'000'000'000);

// Gives each test its own identity service, folder, settings, clock and account. The order of the
// members matters: the account is made from the ones above it, so it has to be declared after
// them, and it is destroyed before them.
class Account : public ::testing::Test {
protected:
    FakeIdentity identity;
    QTemporaryDir folder;
    SettingsStore settings{
        SettingsFolders{folder.filePath(QStringLiteral("Documents")), folder.filePath(QStringLiteral("AppData"))},
        testLock()};
    HttpClient client;
    DateTime now = start;
    std::unique_ptr<MicrosoftAccount> account = makeAccount();

    // The time limit is for the token requests. The default leaves plenty of room, and a test that
    // wants a time-out passes a short one.
    std::unique_ptr<MicrosoftAccount> makeAccount(std::chrono::milliseconds tokenTimeout = 30s)
    {
        // The clock is handed over as a function that reads the fixture's member, so a test that
        // assigns now also moves the time for accounts made earlier.
        return std::make_unique<MicrosoftAccount>(client, settings, identity.service(tokenTimeout),
                                                  [this] { return now; });
    }

    // The whole sign-in, the fake browser going to the identity service and back.
    bool signIn()
    {
        // False can come from either half: no redirect arrived, or finishSignIn turned down what
        // arrived. A refused token request shows up as an exception instead.
        FakeBrowser browser;
        const auto parameters = awaitTask(
            openSignInPage(account->authorizationAddress(), {.waitLimit = 30s, .openBrowser = browser.opener()}));
        // Waited for even when no parameters came, because the browser is a local object and is
        // gone once this method returns.
        spinUntil([&] { return browser.done; });
        if (!parameters)
            return false;
        return awaitTask(account->finishSignIn(*parameters));
    }

    std::optional<QString> setting(const char* name) { return await(settings.load(QString::fromLatin1(name))); }
    // An absent or empty setting becomes an empty text, which the parser answers with an
    // exception, so call this only while tokens are stored.
    Json storedTokens() { return Json::parse(setting(tokensSetting).value_or(QString()).toStdString()); }
    // Writes past the account, straight into the store. The tests make a new account afterwards,
    // so that nothing it read earlier can hide the new text.
    void storeTokens(const QString& text) { await(settings.save(QString::fromLatin1(tokensSetting), text)); }
    // Reads the file without the store and its lock, so it shows the protected form. A file that
    // cannot be opened gives an empty array, in which a search for a secret finds nothing; check
    // for the "sealed:" prefix first to know that there was a file.
    QByteArray fileOnDisk(const char* name)
    {
        QFile file(folder.filePath(QStringLiteral("AppData/") + QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString token() { return awaitTask(account->accessToken()); }
    // Past the stored expiry.
    void expire() { now = DateTime::local(storedTokens()["expires"].get<qint64>()); }
};

// Keeps order and duplicates, so comparing the result with a list also catches a field that is
// missing, extra, repeated or out of place.
QList<QString> namesOf(const QList<std::pair<QString, QString>>& fields)
{
    QList<QString> names;
    for (const auto& [name, value] : fields)
        names << name;
    return names;
}

// Returns the first match. A missing field gives a null string, which compares equal to an empty
// one, so use namesOf where presence matters.
QString fieldOf(const QList<std::pair<QString, QString>>& fields, const QString& name)
{
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    return {};
}

} // namespace

// Checks the address against the pending record stored by the same beginSignIn call, since
// finishSignIn later depends on the two agreeing.
TEST_F(Account, TheAuthorizationAddressCarriesAFreshPkceSignInInOrder)
{
    const QUrl address = awaitTask(account->beginSignIn(QStringLiteral("http://localhost:50123/")));
    const QByteArray encoded = address.toEncoded();
    // Compares the encoded bytes, not decoded fields, to hold the exact spelling: the colon and
    // slashes of the redirect address are percent-encoded, and the space in the scope is a plus
    // sign.
    EXPECT_TRUE(encoded.startsWith(identity.server.base().toUtf8() +
                                   "/consumers/oauth2/v2.0/authorize?client_id=" + FakeIdentity::clientId +
                                   "&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A50123%2F"
                                   "&scope=Files.ReadWrite.AppFolder+offline_access&code_challenge="))
        << encoded.toStdString();
    const auto query = formFields(address.query(QUrl::FullyEncoded).toLatin1());
    EXPECT_EQ(namesOf(query),
              (QList<QString>{"client_id", "response_type", "redirect_uri", "scope", "code_challenge",
                              "code_challenge_method", "state", "prompt"}));
    EXPECT_EQ(fieldOf(query, "code_challenge_method"), "S256");
    EXPECT_EQ(fieldOf(query, "prompt"), "select_account");

    const Json pending = Json::parse(setting(pendingSignInSetting)->toStdString());
    // The ordered JSON type keeps the keys as they stand in the text, so the first two can be
    // checked by position and the third by name.
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending.begin().key(), "verifier");
    EXPECT_EQ(std::next(pending.begin()).key(), "state");
    EXPECT_EQ(pending["redirect"], "http://localhost:50123/");
    const QString verifier = QString::fromStdString(pending["verifier"].get<std::string>());
    const QString state = QString::fromStdString(pending["state"].get<std::string>());
    // PKCE allows a verifier of 43 to 128 characters, and 64 lies within that.
    EXPECT_EQ(verifier.size(), 64);
    EXPECT_EQ(state.size(), 22);
    EXPECT_EQ(fieldOf(query, "state"), state);
    // The challenge is worked out again from the stored verifier: SHA-256 over its characters,
    // then URL-safe Base64 without padding. The 32 bytes of the hash make 43 characters once the
    // single equals sign is dropped.
    EXPECT_EQ(fieldOf(query, "code_challenge"),
              QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    EXPECT_EQ(fieldOf(query, "code_challenge").size(), 43);
    EXPECT_FALSE(verifier.contains(u'=') || verifier.contains(u'+') || verifier.contains(u'/'));
    // The pending sign-in is private and kept protected.
    EXPECT_TRUE(fileOnDisk(pendingSignInSetting).startsWith("sealed:"));
    // Means something only together with the prefix check before it, as a missing file would not
    // contain the verifier either.
    EXPECT_FALSE(fileOnDisk(pendingSignInSetting).contains(verifier.toLatin1()));

    // A new sign-in replaces the pending one with new secrets.
    const QUrl again = awaitTask(account->beginSignIn(QStringLiteral("http://localhost:50124/")));
    const auto againQuery = formFields(again.query(QUrl::FullyEncoded).toLatin1());
    EXPECT_NE(fieldOf(againQuery, "state"), state);
    EXPECT_NE(fieldOf(againQuery, "code_challenge"), fieldOf(query, "code_challenge"));
    EXPECT_EQ(Json::parse(setting(pendingSignInSetting)->toStdString())["redirect"], "http://localhost:50124/");
}

TEST_F(Account, ASignInThroughTheBrowserStoresTheTokensProtected)
{
    // When the service refused something, its last reason is printed with the failure; the list
    // has to be checked first, because back() on an empty one is undefined.
    ASSERT_TRUE(signIn()) << (identity.refusals.empty() ? "" : identity.refusals.back().toStdString());
    EXPECT_TRUE(identity.refusals.empty());
    // An optional without a value never equals a QString, so this asks for a setting that reads as
    // empty text, not for one that reads as nothing.
    EXPECT_EQ(setting(pendingSignInSetting), QString());

    const std::vector<ServedRequest> requests = identity.tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    const ServedRequest& request = requests.front();
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    const auto form = formFields(request.body);
    EXPECT_EQ(namesOf(form),
              (QList<QString>{"client_id", "grant_type", "code", "redirect_uri", "code_verifier", "scope"}));
    EXPECT_EQ(fieldOf(form, "grant_type"), "authorization_code");
    // Looks at the raw body, because decoding the form would hide whether the space was sent as a
    // plus sign.
    EXPECT_TRUE(request.body.endsWith("&scope=Files.ReadWrite.AppFolder+offline_access"));

    const Json stored = storedTokens();
    // The eleven characters run up to the opening quote of the value, which shows that access is
    // the first key and holds a string.
    EXPECT_EQ(stored.dump().substr(0, 11), R"({"access":")");
    EXPECT_TRUE(identity.isValidAccessToken(QString::fromStdString(stored["access"].get<std::string>())));
    EXPECT_EQ(stored["refresh"], identity.lastRefreshToken().toStdString());
    // An hour less the minute that is taken off every lifetime, counted from the fixture's clock.
    EXPECT_EQ(stored["expires"], start.addSeconds(3540).msSinceEpoch);
    const QByteArray onDisk = fileOnDisk(tokensSetting);
    EXPECT_TRUE(onDisk.startsWith("sealed:"));
    EXPECT_FALSE(onDisk.contains(stored["access"].get<std::string>().c_str()));

    EXPECT_TRUE(awaitTask(account->signedIn()));
    EXPECT_EQ(token(), QString::fromStdString(stored["access"].get<std::string>()));
    // Still the one request of the sign-in: a token that has not expired is handed out without
    // asking the service.
    EXPECT_EQ(identity.tokenRequests().size(), 1u);
    // Another account over the same settings reads the same sign-in.
    EXPECT_EQ(awaitTask(makeAccount()->accessToken()), QString::fromStdString(stored["access"].get<std::string>()));
}

TEST_F(Account, ARedirectIsGoodForOneTryOnly)
{
    FakeBrowser browser;
    const auto parameters =
        awaitTask(openSignInPage(account->authorizationAddress(), {.waitLimit = 30s, .openBrowser = browser.opener()}));
    ASSERT_TRUE(parameters);
    EXPECT_TRUE(awaitTask(account->finishSignIn(*parameters)));
    // The first call used up the pending record, so the same parameters now match nothing and the
    // answer is false, without a second token request.
    EXPECT_FALSE(awaitTask(account->finishSignIn(*parameters)));
    EXPECT_EQ(identity.tokenRequests().size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return browser.done; }));
}

TEST_F(Account, ARedirectThatIsNotThisSignInsSendsNoTokenRequest)
{
    // STATE is a placeholder, as the real state is only known after beginSignIn has run inside the
    // loop.
    struct Case {
        const char* name;
        RedirectParameters parameters;
    };
    const Case cases[] = {
        {"no code", {{"state", "STATE"}}},
        {"cancelled", {{"error", "access_denied"}, {"state", "STATE"}}},
        {"another state", {{"code", "M.C5-1"}, {"state", "forged"}}},
        {"no state", {{"code", "M.C5-1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a sign-in of its own, because the turned-down redirect before it has
        // already emptied the pending record.
        const QUrl address = awaitTask(account->beginSignIn(QStringLiteral("http://localhost:50123/")));
        const QString state = fieldOf(formFields(address.query(QUrl::FullyEncoded).toLatin1()), "state");
        RedirectParameters parameters = c.parameters;
        // The count comes first because indexing would add an empty state to the "no state" case
        // and turn it into a different one.
        if (parameters.count("state") && parameters["state"] == "STATE")
            parameters["state"] = state;
        EXPECT_FALSE(awaitTask(account->finishSignIn(parameters)));
        // Even a redirect that is turned down ends the pending sign-in; it cannot be tried again
        // with better parameters.
        EXPECT_EQ(setting(pendingSignInSetting), QString());
    }
    // Nothing pending at all.
    EXPECT_FALSE(awaitTask(account->finishSignIn({{"code", "M.C5-1"}, {"state", "x"}})));
    EXPECT_TRUE(identity.tokenRequests().empty());
    EXPECT_FALSE(awaitTask(account->signedIn()));
}

TEST_F(Account, TheUserCancellingAtTheServiceEndsInFalse)
{
    // The user saying no is an ordinary outcome: false rather than an exception, and no code that
    // could be redeemed.
    identity.userCancels = true;
    EXPECT_FALSE(signIn());
    EXPECT_TRUE(identity.tokenRequests().empty());
    EXPECT_FALSE(awaitTask(account->signedIn()));
}

TEST_F(Account, ADamagedPendingSignInIsAFormatError)
{
    // The first text breaks off in the middle. The second is well-formed JSON with a verifier that
    // is 10000 arrays deep, so it has to be turned down by its shape and not by a syntax error.
    const QString cases[] = {
        QStringLiteral("{\"verifier\":"),
        // nested deeper than any real file under a key: copying such a value would overflow the stack
        QStringLiteral(R"({"verifier":)") + QString(10000, QLatin1Char('[')) + QString(10000, QLatin1Char(']')) +
            QStringLiteral(R"(,"state":"s","redirect":"http://localhost:50123/"})"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.left(40).toStdString());
        await(settings.save(QString::fromLatin1(pendingSignInSetting), text));
        // Unlike a redirect that does not match, a record that cannot be read is reported as an
        // exception, before a request is sent.
        EXPECT_THROW(awaitTask(account->finishSignIn({{"code", "c"}, {"state", "s"}})), FormatError);
        EXPECT_TRUE(identity.tokenRequests().empty());
    }
}

TEST_F(Account, TheTokensExpireAMinuteBeforeTheServiceSays)
{
    struct Case {
        const char* name;
        FakeIdentity::TokenMode mode;
        int expiresIn;
        qint64 seconds;
    };
    // The last column is the service's lifetime less 60 seconds: 3600 gives 3540 and 90 gives 30.
    // An answer without a lifetime is taken as an hour, so it gives 3540 too.
    const Case cases[] = {
        {"3600", FakeIdentity::TokenMode::normal, 3600, 3540},
        {"absent", FakeIdentity::TokenMode::noExpiresIn, 0, 3540},
        {"short", FakeIdentity::TokenMode::normal, 90, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identity.tokenMode = c.mode;
        identity.expiresIn = c.expiresIn;
        ASSERT_TRUE(signIn());
        EXPECT_EQ(storedTokens()["expires"], now.addSeconds(c.seconds).msSinceEpoch);
    }
}

TEST_F(Account, WithoutARefreshTokenTheSignInEndsAtExpiryWithoutARequest)
{
    identity.tokenMode = FakeIdentity::TokenMode::noRefreshToken;
    ASSERT_TRUE(signIn());
    // The key is still written, with null as its value. The reader depends on that, as stored
    // tokens with no refresh key at all count as unreadable.
    EXPECT_TRUE(storedTokens()["refresh"].is_null());
    const QString access = token();
    // Checks both sides of the limit: at 3539 seconds the token is still handed out, and at 3540,
    // the stored expiry itself, it no longer is.
    now = now.addSeconds(3539);
    EXPECT_EQ(token(), access);
    now = now.addSeconds(1);
    EXPECT_THROW(token(), SignInNeeded);
    EXPECT_EQ(identity.tokenRequests().size(), 1u);
    // signedIn tells whether readable tokens are stored, not whether they still work, so it stays
    // true here while accessToken throws.
    EXPECT_TRUE(awaitTask(account->signedIn()));
}

TEST_F(Account, AnExpiredTokenIsRefreshedAndTheTurnedOverRefreshTokenKept)
{
    ASSERT_TRUE(signIn());
    const QString first = token();
    const QString firstRefresh = identity.lastRefreshToken();
    // Sets the clock exactly to the stored expiry, which already counts as expired.
    expire();
    const QString second = token();
    EXPECT_NE(second, first);
    EXPECT_TRUE(identity.isValidAccessToken(second));
    // One request for the sign-in and one for the refresh.
    ASSERT_EQ(identity.tokenRequests().size(), 2u);
    const auto form = formFields(identity.tokenRequests().back().body);
    EXPECT_EQ(namesOf(form), (QList<QString>{"client_id", "grant_type", "refresh_token", "scope"}));
    EXPECT_EQ(fieldOf(form, "refresh_token"), firstRefresh);
    EXPECT_EQ(storedTokens()["refresh"], identity.lastRefreshToken().toStdString());
    EXPECT_NE(identity.lastRefreshToken(), firstRefresh);
    // The new lifetime counts from the moved clock, so it ends 7080 seconds after start, not 3540.
    EXPECT_EQ(storedTokens()["expires"], now.addSeconds(3540).msSinceEpoch);
    EXPECT_EQ(token(), second);
    EXPECT_EQ(identity.tokenRequests().size(), 2u);
}

// RFC 6749, section 6: a refresh answer may leave the refresh token out, and the old one stays good.
TEST_F(Account, ARefreshAnswerWithoutARefreshTokenKeepsTheOldOne)
{
    ASSERT_TRUE(signIn());
    const QString refresh = identity.lastRefreshToken();
    expire();
    // Switched only after the sign-in, which had to bring the refresh token that is kept here.
    identity.tokenMode = FakeIdentity::TokenMode::noRefreshToken;
    token();
    EXPECT_EQ(storedTokens()["refresh"], refresh.toStdString());
    identity.tokenMode = FakeIdentity::TokenMode::normal;
    // A second refresh shows that the kept token is not just stored but still accepted: three
    // requests in all, none refused.
    expire();
    EXPECT_TRUE(identity.isValidAccessToken(token()));
    EXPECT_EQ(identity.tokenRequests().size(), 3u);
    EXPECT_TRUE(identity.refusals.empty());
}

TEST_F(Account, AFailedRefreshEitherEndsTheRefreshTokenOrKeepsEverything)
{
    struct Case {
        const char* name;
        FakeIdentity::TokenMode mode;
        bool signInNeeded;
        const char* message;
    };
    // An invalid_grant or a 401 means the refresh token is finished, and the user has to sign in
    // again. Other answers say nothing about the token, so it is kept for a later try.
    const Case cases[] = {
        {"invalid_grant", FakeIdentity::TokenMode::invalidGrant, true, nullptr},
        {"401", FakeIdentity::TokenMode::unauthorized, true, nullptr},
        {"another 400", FakeIdentity::TokenMode::otherError, false, "Microsoft sign-in answered 400"},
        {"500", FakeIdentity::TokenMode::serverError, false, "Microsoft sign-in answered 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the service failing, and the sign-in below needs a normal answer.
        identity.tokenMode = FakeIdentity::TokenMode::normal;
        account = makeAccount();
        ASSERT_TRUE(signIn());
        const Json before = storedTokens();
        expire();
        identity.tokenMode = c.mode;
        if (c.signInNeeded) {
            EXPECT_THROW(token(), SignInNeeded);
            // Only the refresh token is cleared. The access token and its expiry stay as they
            // were, so the record remains readable.
            const Json after = storedTokens();
            EXPECT_EQ(after["access"], before["access"]);
            EXPECT_EQ(after["expires"], before["expires"]);
            EXPECT_TRUE(after["refresh"].is_null());
            // Without a refresh token nothing more is asked.
            const std::size_t requests = identity.tokenRequests().size();
            EXPECT_THROW(token(), SignInNeeded);
            EXPECT_EQ(identity.tokenRequests().size(), requests);
        } else {
            try {
                token();
                ADD_FAILURE() << "expected a failure";
            } catch (const SignInFailed& error) {
                // Compares the whole message, so nothing may follow the status code in these
                // cases.
                EXPECT_STREQ(error.what(), c.message);
            }
            EXPECT_EQ(storedTokens(), before);
        }
    }
}

TEST_F(Account, ARefreshThatTakesTooLongIsATimeOutAndKeepsTheTokens)
{
    // The short limit also holds for the sign-in's own token request, so the service is told to
    // stall only after that has succeeded.
    account = makeAccount(300ms);
    ASSERT_TRUE(signIn());
    const Json before = storedTokens();
    expire();
    identity.tokenMode = FakeIdentity::TokenMode::stall;
    try {
        token();
        ADD_FAILURE() << "expected a time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::TimedOut);
    }
    // A time-out does not show that the refresh token is bad, so the stored tokens have to stay
    // exactly as they were.
    EXPECT_EQ(storedTokens(), before);
}

// The service's answer is quoted for the user, but never a token in it, and never at length.
TEST_F(Account, AFailedCodeExchangeQuotesTheAnswerShortAndWithoutTokens)
{
    // All three token values contain the word "secret", so one search of the message covers them
    // all.
    const std::string secret = "EwB-secret-access-token-that-must-not-show";
    const Json body{
        {"error", "invalid_grant"},
        {"error_description", "AADSTS70008: The provided authorization code has expired. " + std::string(600, 'x')},
        {"access_token", secret},
        {"refresh_token", secret + "-refresh"},
        {"id_token", secret + "-id"}};
    // Answers the token address with a fixed body. The error fields come first in it, so they are
    // what a shortened quote still shows.
    identity.server.route("POST", "/consumers/oauth2/v2.0/token",
                          Answer::json(QByteArray::fromStdString(body.dump()), 400));
    try {
        signIn();
        ADD_FAILURE() << "expected a failure";
    } catch (const SignInFailed& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.statusCode(), 400);
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for the beginning of the message.
        EXPECT_EQ(
            message.rfind(
                "Microsoft sign-in answered 400: {\"error\":\"invalid_grant\",\"error_description\":\"AADSTS70008", 0),
            0u)
            << message;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        // The description alone is longer than 600 characters, so a message below 400 must have
        // been cut.
        EXPECT_LT(message.size(), 400u);
    }
    // The pending record is used up although the exchange failed; another try has to begin a new
    // sign-in.
    EXPECT_EQ(setting(pendingSignInSetting), QString());
    EXPECT_FALSE(awaitTask(account->signedIn()));
}

TEST_F(Account, StoredTokensThatCannotBeReadCountAsSignedOut)
{
    // Each text breaks one rule: it must be a JSON object, access a string, refresh present and
    // either a string or null, and expires a whole number. The last text is well-formed and has
    // the right types, but its padding of 2,097,152 characters makes it too large.
    const QString cases[] = {
        QString(),
        QStringLiteral("not json"),
        QStringLiteral("[]"),
        QStringLiteral(R"({"access":1,"refresh":null,"expires":1})"),
        QStringLiteral(R"({"access":"a","expires":1})"),
        QStringLiteral(R"({"access":"a","refresh":7,"expires":1})"),
        QStringLiteral(R"({"access":"a","refresh":null,"expires":"soon"})"),
        QStringLiteral(R"({"access":"a","refresh":null,"expires":1.5})"),
        // nested deeper than any real file: copying such a value would overflow the stack
        QString(100000, QLatin1Char('[')) + QStringLiteral("1") + QString(100000, QLatin1Char(']')),
        QStringLiteral(R"({"access":)") + QString(10000, QLatin1Char('[')) + QString(10000, QLatin1Char(']')) +
            QStringLiteral(R"(,"refresh":null,"expires":1})"),
        QStringLiteral(R"({"access":"a","refresh":null,"expires":1,"pad":")") + QString(2 << 20, QLatin1Char('x')) +
            QStringLiteral("\"}"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.left(60).toStdString());
        storeTokens(text);
        account = makeAccount();
        // This is the check that tells unreadable from expired: several texts have an expiry of 1,
        // for which accessToken would throw even if they had been read.
        EXPECT_FALSE(awaitTask(account->signedIn()));
        EXPECT_THROW(token(), SignInNeeded);
    }
    // The counterpart: the same shape with an expiry ten seconds ahead of the clock is accepted,
    // so the texts above fail for their flaws and not for being written by hand.
    storeTokens(QStringLiteral(R"({"access":"a","refresh":null,"expires":%1})").arg(start.addSeconds(10).msSinceEpoch));
    account = makeAccount();
    EXPECT_TRUE(awaitTask(account->signedIn()));
    EXPECT_EQ(token(), QStringLiteral("a"));
}

TEST_F(Account, SigningOutForgetsTheTokensAtOnce)
{
    ASSERT_TRUE(signIn());
    awaitTask(account->signOut());
    EXPECT_EQ(setting(tokensSetting), QString());
    EXPECT_FALSE(awaitTask(account->signedIn()));
    EXPECT_THROW(token(), SignInNeeded);
    // A new account has only the settings to go by, so this shows that the sign-out was stored and
    // not just remembered by the first one.
    EXPECT_FALSE(awaitTask(makeAccount()->signedIn()));
}

// The browser's ways back: a page icon first or another page's forged redirect still end in a sign-in;
// no browser, or a user who never comes back, end in nothing and no token request.
TEST_F(Account, EveryWayTheBrowserComesBackOrNot)
{
    struct Case {
        const char* name;
        FakeBrowser::Mode mode;
        bool signedIn;
        // The answers the browser got from the local redirect address, in order, without the
        // identity service's own answer before them.
        std::vector<int> loopbackStatuses;
    };
    const Case cases[] = {
        {"straight back", FakeBrowser::Mode::follow, true, {200}},
        {"page icon first", FakeBrowser::Mode::faviconFirst, true, {404, 200}},
        {"forged state first", FakeBrowser::Mode::forgedState, true, {400, 200}},
        {"never returns", FakeBrowser::Mode::neverReturns, false, {}},
        {"no browser", FakeBrowser::Mode::cannotOpen, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the tokens of an earlier case would make signedIn true in the cases that
        // must end signed out.
        awaitTask(account->signOut());
        // The service keeps counting across the cases, so each compares with the count at its own
        // start.
        const std::size_t tokenRequests = identity.tokenRequests().size();
        FakeBrowser browser(c.mode);
        // Cases that come back get a generous limit; those that never do have a short one, so that
        // the wait ends soon.
        const auto parameters =
            awaitTask(openSignInPage(account->authorizationAddress(),
                                     {.waitLimit = c.signedIn ? 30000ms : 300ms, .openBrowser = browser.opener()}));
        if (c.mode != FakeBrowser::Mode::cannotOpen) {
            ASSERT_TRUE(spinUntil([&] { return browser.done; }));
        }
        EXPECT_EQ(parameters.has_value(), c.signedIn);
        if (parameters) {
            EXPECT_TRUE(awaitTask(account->finishSignIn(*parameters)));
        }
        EXPECT_EQ(awaitTask(account->signedIn()), c.signedIn);
        EXPECT_EQ(identity.tokenRequests().size(), tokenRequests + (c.signedIn ? 1 : 0));
        std::vector<int> statuses;
        // Starts at 1 because the first visit is the one to the identity service. With the page
        // icon first, the visits 302, 404, 200 give 404, 200; with no visits the loop does not
        // run.
        for (std::size_t i = 1; i < browser.visits.size(); ++i)
            statuses.push_back(browser.visits[i].status);
        EXPECT_EQ(statuses, c.loopbackStatuses);
        if (!browser.visits.empty()) {
            EXPECT_EQ(browser.visits.front().status, 302); // the identity service sent the browser back
        }
    }
}

// The service redeems a code only with the verifier of its challenge and for its redirect address; a
// pending sign-in that was tampered with gets its refusal, quoted.
TEST_F(Account, TheCodeIsRedeemedOnlyWithItsVerifierAndRedirect)
{
    struct Case {
        const char* name;
        const char* field;
        std::string value;
        const char* refusal;
    };
    const Case cases[] = {
        {"another verifier", "verifier", std::string(64, 'v'), "code_verifier"},
        {"another redirect", "redirect", "http://localhost:1/", "redirect_uri"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBrowser browser;
        const auto parameters = awaitTask(
            openSignInPage(account->authorizationAddress(), {.waitLimit = 30s, .openBrowser = browser.opener()}));
        ASSERT_TRUE(spinUntil([&] { return browser.done; }));
        ASSERT_TRUE(parameters);
        // Changed between the redirect and finishSignIn. The state is left alone, so the redirect
        // still counts as this sign-in's and the token request is really sent.
        Json pending = Json::parse(setting(pendingSignInSetting)->toStdString());
        pending[c.field] = c.value;
        await(settings.save(QString::fromLatin1(pendingSignInSetting), QString::fromStdString(pending.dump())));
        try {
            awaitTask(account->finishSignIn(*parameters));
            ADD_FAILURE() << "expected a refusal";
        } catch (const SignInFailed& error) {
            // In a code exchange an invalid_grant is a SignInFailed with the answer quoted, while
            // the same error in a refresh becomes SignInNeeded.
            EXPECT_EQ(error.statusCode(), 400);
            EXPECT_TRUE(QString::fromUtf8(error.what())
                            .startsWith(QStringLiteral("Microsoft sign-in answered 400: {\"error\":\"invalid_grant\"")))
                << error.what();
        }
        ASSERT_FALSE(identity.refusals.empty());
        // Both cases get the same error code, so only the service's own note shows which check
        // turned the code down. Notes pile up over the cases, and the last one belongs to this
        // case.
        EXPECT_TRUE(identity.refusals.back().contains(QLatin1String(c.refusal)))
            << identity.refusals.back().toStdString();
        EXPECT_FALSE(awaitTask(account->signedIn()));
    }
}
