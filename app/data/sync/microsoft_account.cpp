/*
 * Signs the user in to a Microsoft account with the OAuth authorization code flow and PKCE, and
 * hands out access tokens. beginSignIn saves a verifier and a state and returns the address to
 * open; finishSignIn checks the redirect against them and trades its code for tokens. accessToken
 * then serves the stored token until it expires and renews it with the refresh token. Tokens are
 * held in tokens_ and in the settings, and load and save are the way to both, so the two stay in
 * step. Both token requests go through postForm.
 */
#include "data/sync/microsoft_account.h"
#include "data/db/bounded_json.h"

#include "build_settings.h"
#include "data/db/errors.h"
#include "data/lookup/http_client.h"
#include "platform/settings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <cmath>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

using Json = nlohmann::ordered_json;

// Sent with the sign-in address and with both token requests. Without offline_access the service
// would give no refresh token, and each expiry would mean a new sign-in.
const QString scope = QStringLiteral("Files.ReadWrite.AppFolder offline_access");
// The "consumers" part of the path admits personal Microsoft accounts only.
constexpr char authorizePath[] = "/consumers/oauth2/v2.0/authorize";
constexpr char tokenPath[] = "/consumers/oauth2/v2.0/token";
// Enough of an error answer to tell what went wrong.
constexpr qsizetype quotedBodyLength = 300;

// base64url without padding of that many bytes from the system's cryptographically secure source.
QString randomText(int bytes)
{
    // Rounded up to whole 32-bit words, of which the first `bytes` bytes are used. The 48 bytes of
    // a verifier take 12 words and become 64 characters, within the 43 to 128 that PKCE allows.
    QList<quint32> words((bytes + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char*>(words.constData()), bytes);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The S256 form of PKCE: the hash is taken over the verifier's text, not over the random bytes
// behind it. The verifier is base64url, so toLatin1 loses nothing.
QString codeChallenge(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Far above any token file or answer of the sign-in service.
constexpr std::size_t maxSignInJson = 1 << 20;

// What the text holds, or nothing when it is not JSON or too large or deep to read.
std::optional<Json> jsonIn(const QByteArray& text)
{
    // Only JsonTextError means unreadable text; another exception passes on to the caller.
    try {
        return parseBoundedJson(std::string_view(text.constData(), std::size_t(text.size())), maxSignInJson);
    } catch (const JsonTextError&) {
        return std::nullopt;
    }
}

// Throws FormatError without quoting the text: it may hold a token.
Json parseJson(const QByteArray& text, const char* what)
{
    std::optional<Json> json = jsonIn(text);
    if (!json)
        throw FormatError(std::string(what) + " is not JSON");
    return std::move(*json);
}

// get throws for a value that is not a text, so callers check the type first.
QString textOf(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// An error answer as it may be shown: token fields dropped, cut short.
QString quotedBody(const QByteArray& body)
{
    QByteArray shown = body;
    std::optional<Json> json = jsonIn(body);
    if (json && json->is_object()) {
        for (auto field = json->begin(); field != json->end();) {
            // Matches a part of the name in any case, so access_token, refresh_token and id_token
            // are all dropped. erase returns the next field, hence the loop without a step of its
            // own.
            if (QString::fromStdString(field.key()).contains(QLatin1String("token"), Qt::CaseInsensitive))
                field = json->erase(field);
            else
                ++field;
        }
        // Bytes that are not valid UTF-8 are replaced, as dump would otherwise throw while an
        // error is being reported.
        shown = QByteArray::fromStdString(json->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    QString text = QString::fromUtf8(shown);
    if (text.size() > quotedBodyLength)
        text = text.left(quotedBodyLength) + QStringLiteral("…");
    return text;
}

HttpHeaders formHeaders()
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8")}};
}

// Does not return, so a coroutine can end with it and needs no co_return after it. The status
// travels in the exception beside the message.
[[noreturn]] void failWith(const HttpResponse& response, bool quoteBody)
{
    QString message = QStringLiteral("Microsoft sign-in answered %1").arg(response.status);
    if (quoteBody)
        message += QStringLiteral(": ") + quotedBody(response.body);
    throw SignInFailed(response.status, message);
}

// A refresh token that the service no longer takes.
bool isInvalidGrant(const HttpResponse& response)
{
    if (response.status != 400)
        return false;
    try {
        // An answer that cannot be read counts as another failure, so accessToken does not give up
        // the refresh token over it.
        const QByteArray text = bodyText(response).toUtf8();
        const std::optional<Json> json = jsonIn(text);
        return json && json->is_object() && json->value("error", Json()) == "invalid_grant";
    } catch (const std::exception&) {
        return false;
    }
}

// What finishSignIn needs from beginSignIn. It is kept in the settings and not in the object, as
// the redirect comes back through a separate call. The redirect address is included because the
// token request has to repeat it exactly.
struct PendingSignIn {
    QString verifier;
    QString state;
    QString redirect;
};

// The field names must match those that pendingSignInOf reads.
QString pendingSignInText(const PendingSignIn& pending)
{
    const Json json{{"verifier", pending.verifier.toStdString()},
                    {"state", pending.state.toStdString()},
                    {"redirect", pending.redirect.toStdString()}};
    return QString::fromStdString(json.dump());
}

PendingSignIn pendingSignInOf(const QString& text)
{
    const Json json = parseJson(text.toUtf8(), "The pending sign-in");
    // value throws on anything but an object, so that is tested first. A missing field comes back
    // as null and fails the same test as one of the wrong type.
    if (!json.is_object() || !json.value("verifier", Json()).is_string() || !json.value("state", Json()).is_string() ||
        !json.value("redirect", Json()).is_string())
        throw FormatError("The pending sign-in is not a sign-in");
    return {textOf(json["verifier"]), textOf(json["state"]), textOf(json["redirect"])};
}

} // namespace

SignInService SignInService::standard()
{
    return {QUrl(QStringLiteral("https://") + QString::fromUtf8(build::identityHost)),
            QString::fromUtf8(build::signInClientId)};
}

MicrosoftAccount::MicrosoftAccount(HttpClient& client, SettingsStore& settings, SignInService service,
                                   std::function<DateTime()> clock)
    : client_(client), settings_(settings), service_(std::move(service)), clock_(std::move(clock))
{
}

// Each call saves under the same name, so only the latest address can be finished.
QCoro::Task<QUrl> MicrosoftAccount::beginSignIn(QString redirect)
{
    const QString verifier = randomText(48);
    const QString state = randomText(16);
    // Arguments of an awaited call are named first: GCC 12 mishandles temporaries in a co_await.
    const QString name = QString::fromLatin1(pendingSignInSetting);
    const QString text = pendingSignInText(PendingSignIn{verifier, state, redirect});
    // Saved before the address is handed out, so a redirect cannot arrive before there is
    // something to check it against.
    co_await settings_.save(name, text);
    QUrl address = service_.base;
    address.setPath(QString::fromLatin1(authorizePath));
    // Only the hash of the verifier goes into the address; the verifier itself follows in the
    // token request. select_account makes the service ask which account to use even when one is
    // already signed in. formBody has encoded the query, so StrictMode takes it without the
    // corrections of the tolerant mode.
    address.setQuery(QString::fromLatin1(formBody({{QStringLiteral("client_id"), service_.clientId},
                                                   {QStringLiteral("response_type"), QStringLiteral("code")},
                                                   {QStringLiteral("redirect_uri"), redirect},
                                                   {QStringLiteral("scope"), scope},
                                                   {QStringLiteral("code_challenge"), codeChallenge(verifier)},
                                                   {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                                   {QStringLiteral("state"), state},
                                                   {QStringLiteral("prompt"), QStringLiteral("select_account")}})),
                     QUrl::StrictMode);
    co_return address;
}

AuthorizationAddress MicrosoftAccount::authorizationAddress()
{
    // The function holds `this`, so the account must outlive it.
    return [this](QString redirect) { return beginSignIn(std::move(redirect)); };
}

// Gives false when no sign-in is pending or the redirect does not fit it, and throws when the
// service refuses the code or its answer cannot be used.
QCoro::Task<bool> MicrosoftAccount::finishSignIn(RedirectParameters parameters)
{
    const QString pendingName = QString::fromLatin1(pendingSignInSetting);
    const std::optional<QString> text = co_await settings_.load(pendingName);
    if (!text || text->isEmpty())
        co_return false;
    const PendingSignIn pending = pendingSignInOf(*text);
    // Whatever follows, a redirect is good for one try.
    const QString cleared;
    co_await settings_.save(pendingName, cleared);
    const auto code = parameters.find(QStringLiteral("code"));
    const auto state = parameters.find(QStringLiteral("state"));
    // The state ties the redirect to the sign-in begun here. A redirect without a code, as after
    // the user declines, ends here too.
    if (code == parameters.end() || state == parameters.end() || state->second != pending.state)
        co_return false;

    // The service hashes code_verifier and compares it with the challenge sent earlier, so a code
    // is of no use without the saved verifier.
    const QByteArray body = formBody({{QStringLiteral("client_id"), service_.clientId},
                                      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                      {QStringLiteral("code"), code->second},
                                      {QStringLiteral("redirect_uri"), pending.redirect},
                                      {QStringLiteral("code_verifier"), pending.verifier},
                                      {QStringLiteral("scope"), scope}});
    const HttpResponse response = co_await postForm(body);
    if (response.status != 200)
        failWith(response, true);
    Tokens tokens = tokensFromResponse(response.body);
    co_await save(std::move(tokens));
    co_return true;
}

// Throws SignInNeeded when only a new sign-in can help, and SignInFailed for another bad answer
// from the service.
QCoro::Task<QString> MicrosoftAccount::accessToken()
{
    const std::optional<Tokens> tokens = co_await load();
    if (!tokens)
        throw SignInNeeded();
    // The stored time is already a minute early, so no margin is needed here.
    if (clock_().msSinceEpoch < tokens->expires.msSinceEpoch)
        co_return tokens->access;
    if (!tokens->refresh)
        throw SignInNeeded();

    const QByteArray body = formBody({{QStringLiteral("client_id"), service_.clientId},
                                      {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                      {QStringLiteral("refresh_token"), *tokens->refresh},
                                      {QStringLiteral("scope"), scope}});
    const HttpResponse response = co_await postForm(body);
    if (response.status == 200) {
        Tokens renewed = tokensFromResponse(response.body);
        // The service may keep the refresh token as it is and send none (RFC 6749, section 6).
        if (!renewed.refresh)
            renewed.refresh = tokens->refresh;
        // Copied before `renewed` is moved into save, which leaves it empty.
        const QString access = renewed.access;
        co_await save(std::move(renewed));
        co_return access;
    }
    if (isInvalidGrant(response) || response.status == 401) {
        // Only the refresh token is dropped. Later calls then stop at the check above without
        // asking the service again, while signedIn still reports true.
        Tokens withoutRefresh{tokens->access, std::nullopt, tokens->expires};
        co_await save(std::move(withoutRefresh));
        throw SignInNeeded();
    }
    // Another answer, such as a 500, leaves the stored tokens as they are, so a later call can try
    // again.
    failWith(response, false);
}

// True while tokens are stored, even expired ones or ones without a refresh token; only
// accessToken finds out whether they still serve.
QCoro::Task<bool> MicrosoftAccount::signedIn()
{
    co_return (co_await load()).has_value();
}

// Saving no tokens clears the cache and writes a text that load reads as signed out.
QCoro::Task<void> MicrosoftAccount::signOut()
{
    std::optional<Tokens> none;
    co_await save(std::move(none));
}

// Checks each field before using it and stores nothing; the callers save the result.
MicrosoftAccount::Tokens MicrosoftAccount::tokensFromResponse(const QByteArray& body) const
{
    const Json json = parseJson(body, "The sign-in answer");
    if (!json.is_object())
        throw TypeError("The sign-in answer is not an object");
    const Json access = json.value("access_token", Json());
    if (!access.is_string())
        throw TypeError("The sign-in answer has no access token");
    // A missing field and an explicit null both arrive as null and are accepted as no refresh
    // token.
    const Json refresh = json.value("refresh_token", Json());
    if (!refresh.is_null() && !refresh.is_string())
        throw TypeError("The sign-in answer's refresh token is not a text");
    const Json expiresIn = json.value("expires_in", Json());
    if (!expiresIn.is_null() && !expiresIn.is_number())
        throw TypeError("The sign-in answer's lifetime is not a number");
    // An hour when the answer gives no lifetime. A fraction is cut: 3599.7 becomes 3599, and the
    // token expires here after 3539 seconds.
    const double seconds = expiresIn.is_null() ? 3600.0 : std::trunc(expiresIn.get<double>());
    // The bound keeps the cast to qint64 below in range. A lifetime under a minute is allowed and
    // gives a time already past, so the next accessToken renews at once.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12)
        throw TypeError("The sign-in answer's lifetime is out of range");
    // A minute early, so a token is never sent in its last moments.
    return Tokens{textOf(access), refresh.is_string() ? std::optional(textOf(refresh)) : std::nullopt,
                  clock_().toLocal().addSeconds(static_cast<qint64>(seconds) - 60)};
}

// Reads the settings only while the cache is empty. Being signed out is not cached, so each call
// then asks the settings again.
QCoro::Task<std::optional<MicrosoftAccount::Tokens>> MicrosoftAccount::load()
{
    // Copies: QCoro's co_return moves from any lvalue it is given, the cache included.
    if (tokens_)
        co_return std::optional<Tokens>(tokens_);
    const QString name = QString::fromLatin1(tokensSetting);
    const std::optional<QString> text = co_await settings_.load(name);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    // Stored tokens that cannot be read count as signed out.
    tokens_ = storedTokensOf(*text);
    co_return std::optional<Tokens>(tokens_);
}

// Takes the tokens by value, so the coroutine owns them across its wait.
QCoro::Task<void> MicrosoftAccount::save(std::optional<Tokens> tokens)
{
    // The cache is set before the wait, so a call that runs during the write already sees the new
    // tokens.
    tokens_ = tokens;
    const QString text = tokens ? storedTokensText(*tokens) : QString();
    const QString name = QString::fromLatin1(tokensSetting);
    co_await settings_.save(name, text);
}

// "refresh" is written even when there is none, as null, because storedTokensOf turns down a text
// without that field.
QString MicrosoftAccount::storedTokensText(const Tokens& tokens)
{
    const Json json{{"access", tokens.access.toStdString()},
                    {"refresh", tokens.refresh ? Json(tokens.refresh->toStdString()) : Json(nullptr)},
                    {"expires", tokens.expires.msSinceEpoch}};
    return QString::fromStdString(json.dump());
}

// Gives nothing for a text that does not fit, where pendingSignInOf throws.
std::optional<MicrosoftAccount::Tokens> MicrosoftAccount::storedTokensOf(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const std::optional<Json> parsed = jsonIn(bytes);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& json = *parsed;
    const Json access = json.value("access", Json());
    const auto refresh = json.find("refresh");
    const Json expires = json.value("expires", Json());
    // A null refresh token is accepted but a missing one is not. is_number_integer also holds for
    // unsigned numbers, which is how a parsed positive time is kept.
    if (!access.is_string() || refresh == json.end() || !(refresh->is_null() || refresh->is_string()) ||
        !expires.is_number_integer())
        return std::nullopt;
    return Tokens{textOf(access), refresh->is_string() ? std::optional(textOf(*refresh)) : std::nullopt,
                  DateTime::local(expires.get<qint64>())};
}

// Returns the answer whatever its status; the callers judge it.
QCoro::Task<HttpResponse> MicrosoftAccount::postForm(QByteArray body)
{
    QUrl address = service_.base;
    address.setPath(QString::fromLatin1(tokenPath));
    // Starts from the client's own limits and changes only the timeout, so the others still hold
    // for sign-in.
    HttpLimits limits = client_.defaults();
    limits.timeout = service_.tokenTimeout;
    HttpRequest request{
        .method = QByteArrayLiteral("POST"), .url = address, .headers = formHeaders(), .body = std::move(body)};
    co_return co_await client_.send(std::move(request), limits);
}

} // namespace ulvek
