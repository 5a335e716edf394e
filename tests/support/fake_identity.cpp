/*
 * Plays both the sign-in service and the browser that carries a user between it and the
 * application's loopback address. The authorize endpoint checks the request and issues a code tied
 * to the redirect address and the PKCE challenge; the token endpoint exchanges that code, or a
 * refresh token, for new tokens and remembers them for later checks. Requests that break a rule
 * are noted in refusals as well as answered with an error. The browser fetches the authorize
 * address, reads where it is sent, and then calls that address itself, with detours that depend on
 * its mode.
 */
#include "support/fake_identity.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace ulvek::test {

namespace {

using Json = nlohmann::ordered_json;

constexpr char authorizePath[] = "/consumers/oauth2/v2.0/authorize";
constexpr char tokenPath[] = "/consumers/oauth2/v2.0/token";

// The first field with the name wins. A missing field gives nullopt, which differs from any
// string, so the comparisons in the callers refuse it without a separate test.
std::optional<QString> fieldOf(const QList<std::pair<QString, QString>>& fields, const char* name)
{
    for (const auto& [key, value] : fields)
        if (key == QLatin1String(name))
            return value;
    return std::nullopt;
}

// Three bytes become four characters, so 24 bytes give 32 and 48 give 64. The URL alphabet without
// padding needs no escaping in a query or form.
QString randomPart(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& byte : raw)
        byte = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An empty text passes, so callers check the length as well. The limit of 128 is needed because
// isLetterOrNumber also accepts letters of other scripts.
bool isBase64Url(const QString& text)
{
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    return true;
}

// Only a loopback address over http, as the platform allows for desktop applications.
bool isLoopbackRedirect(const QUrl& url)
{
    // port() is -1 when the address names none, so an explicit port is required. The query must be
    // empty because authorize() appends its own question mark and fields.
    return url.isValid() && url.scheme() == QLatin1String("http") &&
        (url.host() == QLatin1String("localhost") || url.host() == QLatin1String("127.0.0.1")) && url.port() > 0 &&
        url.query().isEmpty() && url.fragment().isEmpty();
}

// Used while there is no accepted redirect address: the browser stays on this page and the
// application is not called back.
Answer errorPage(const QString& text)
{
    return Answer::text(("<html><body><h1>We couldn't sign you in</h1><p>" + text + "</p></body></html>").toUtf8(), 400)
        .withHeader("Content-Type", "text/html; charset=utf-8");
}

} // namespace

FakeIdentity::FakeIdentity()
{
    server.route("GET", authorizePath, [this](const ServedRequest& request) { return authorize(request); });
    server.route("POST", tokenPath, [this](const ServedRequest& request) { return token(request); });
}

SignInService FakeIdentity::service(std::chrono::milliseconds tokenTimeout) const
{
    return {QUrl(server.base()), QString::fromLatin1(clientId), tokenTimeout};
}

std::vector<ServedRequest> FakeIdentity::authorizeRequests() const
{
    return server.requestsTo(authorizePath);
}

std::vector<ServedRequest> FakeIdentity::tokenRequests() const
{
    return server.requestsTo(tokenPath);
}

// Tells whether this service issued the token. Its age is not looked at, as expires_in is just
// reported to the client.
bool FakeIdentity::isValidAccessToken(const QString& token) const
{
    return accessTokens_.count(token) > 0;
}

// The order of checks matters. A bad client_id or redirect_uri gets an error page, since there is
// no accepted address to return to; later failures are sent to the application through the
// redirect.
Answer FakeIdentity::authorize(const ServedRequest& request)
{
    const auto query = request.queryItems();
    if (fieldOf(query, "client_id") != QLatin1String(clientId)) {
        refusals.push_back(QStringLiteral("authorize: unknown client_id"));
        return errorPage(QStringLiteral("AADSTS700016: Application with identifier was not found."));
    }
    // A missing or malformed address gives an invalid URL, which the loopback check then refuses.
    const QUrl redirect(fieldOf(query, "redirect_uri").value_or(QString()), QUrl::StrictMode);
    if (!isLoopbackRedirect(redirect)) {
        refusals.push_back(QStringLiteral("authorize: redirect_uri is not a loopback address"));
        return errorPage(QStringLiteral("AADSTS50011: The redirect URI specified in the request does not match."));
    }
    const QString state = fieldOf(query, "state").value_or(QString());
    // Returns the state with errors as well as with a code, so the application can match either to
    // its own request.
    const auto back = [&](const QList<std::pair<QString, QString>>& fields) {
        QList<std::pair<QString, QString>> withState = fields;
        withState.append({QStringLiteral("state"), state});
        return Answer::redirect(302, redirect.toEncoded() + '?' + formBody(withState));
    };
    const auto invalid = [&](const QString& why) {
        refusals.push_back(QStringLiteral("authorize: ") + why);
        return back(
            {{QStringLiteral("error"), QStringLiteral("invalid_request")}, {QStringLiteral("error_description"), why}});
    };
    if (fieldOf(query, "response_type") != QLatin1String("code"))
        return invalid(QStringLiteral("response_type must be code"));
    // Extra scopes and their order do not matter.
    const QStringList scopes = fieldOf(query, "scope").value_or(QString()).split(QLatin1Char(' '));
    if (!scopes.contains(QLatin1String("Files.ReadWrite.AppFolder")) ||
        !scopes.contains(QLatin1String("offline_access")))
        return invalid(QStringLiteral("scope must name Files.ReadWrite.AppFolder and offline_access"));
    // A SHA-256 digest is 32 bytes, which is 43 characters in base64url without padding.
    const QString challenge = fieldOf(query, "code_challenge").value_or(QString());
    if (fieldOf(query, "code_challenge_method") != QLatin1String("S256") || challenge.size() != 43 ||
        !isBase64Url(challenge))
        return invalid(QStringLiteral("an S256 code_challenge is required"));
    if (state.isEmpty())
        return invalid(QStringLiteral("state is required"));
    // Reached after the checks, so a malformed request is reported as invalid even when the user
    // would cancel. A cancellation is not added to refusals.
    if (userCancels)
        return back({{QStringLiteral("error"), QStringLiteral("access_denied")},
                     {QStringLiteral("error_description"),
                      QStringLiteral("The user has denied access to the scope requested by the client application.")}});
    // Codes and access tokens share the counter, so their numbers do not repeat.
    const QString code = QStringLiteral("M.C5%1_BAY.2.U.").arg(++issued_) + randomPart(24);
    // Both values are kept for token(), which compares them with what the application sends when
    // it redeems the code.
    codes_[code] = Grant{redirect.toString(), challenge};
    return back({{QStringLiteral("code"), code}});
}

// Notes the refusal for the test and builds the error body. The numeric code, timestamp and ids in
// it are the same whatever the error.
Answer FakeIdentity::refuse(int status, const char* error, const QString& description)
{
    refusals.push_back(QStringLiteral("token: %1: %2").arg(QLatin1String(error), description));
    const Json json{{"error", error},
                    {"error_description", description.toStdString()},
                    {"error_codes", Json::array({70000})},
                    {"timestamp", "2026-12-19 10:00:00Z"},
                    {"trace_id", "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"},
                    {"correlation_id", "1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809"}};
    return Answer::json(QByteArray::fromStdString(json.dump()), status);
}

// The failure modes answer before anything is issued or stored. By then token() has already marked
// an authorization code as used, so trying again with the same code fails even after the mode is
// set back.
Answer FakeIdentity::tokens(bool withRefresh)
{
    switch (tokenMode) {
    case TokenMode::invalidGrant:
        return refuse(400, "invalid_grant", QStringLiteral("AADSTS70000: The provided grant has expired."));
    case TokenMode::otherError:
        return refuse(400, "invalid_request",
                      QStringLiteral("AADSTS900144: The request body must contain grant_type."));
    case TokenMode::unauthorized:
        return refuse(401, "invalid_client", QStringLiteral("AADSTS7000215: Invalid client."));
    case TokenMode::serverError:
        return Answer::text("<html><body>Service unavailable</body></html>", 500);
    case TokenMode::stall:
        return Answer::stall();
    // The remaining modes succeed; two of them just leave fields out below.
    default:
        break;
    }
    const QString access = QStringLiteral("EwB%1AAA").arg(++issued_) + randomPart(48);
    accessTokens_.insert(access);
    Json json{{"token_type", "Bearer"}, {"scope", "Files.ReadWrite.AppFolder"}};
    if (tokenMode != TokenMode::noExpiresIn) {
        json["expires_in"] = expiresIn;
        json["ext_expires_in"] = expiresIn;
    }
    json["access_token"] = access.toStdString();
    // A refresh token needs both a caller that asks for it and a mode that allows it.
    if (withRefresh && tokenMode != TokenMode::noRefreshToken) {
        // Takes the number of the access token issued with it, without counting up again.
        lastRefresh_ = QStringLiteral("M.C5%1_BL2.0.U.-").arg(issued_) + randomPart(48);
        refreshTokens_.insert(lastRefresh_);
        json["refresh_token"] = lastRefresh_.toStdString();
    }
    return Answer::json(QByteArray::fromStdString(json.dump()));
}

Answer FakeIdentity::token(const ServedRequest& request)
{
    // A prefix test, so a charset parameter after the type is accepted.
    if (!request.header("Content-Type").value_or(QByteArray()).startsWith("application/x-www-form-urlencoded"))
        return refuse(400, "invalid_request", QStringLiteral("the body must be a form"));
    const auto form = formFields(request.body);
    if (fieldOf(form, "client_id") != QLatin1String(clientId))
        return refuse(400, "unauthorized_client", QStringLiteral("AADSTS700016: unknown client_id"));
    // Unlike authorize(), this does not insist on offline_access; for a code, that scope decides
    // whether a refresh token comes with the answer.
    const QStringList scopes = fieldOf(form, "scope").value_or(QString()).split(QLatin1Char(' '));
    if (!scopes.contains(QLatin1String("Files.ReadWrite.AppFolder")))
        return refuse(400, "invalid_scope", QStringLiteral("scope must name Files.ReadWrite.AppFolder"));
    const QString grantType = fieldOf(form, "grant_type").value_or(QString());
    if (grantType == QLatin1String("authorization_code")) {
        const auto found = codes_.find(fieldOf(form, "code").value_or(QString()));
        if (found == codes_.end() || found->second.used)
            return refuse(400, "invalid_grant",
                          QStringLiteral("AADSTS54005: the code was already redeemed or is unknown"));
        // Set before the remaining checks, so a wrong redirect_uri or verifier uses up the code
        // too.
        found->second.used = true;
        if (fieldOf(form, "redirect_uri") != found->second.redirect)
            return refuse(400, "invalid_grant",
                          QStringLiteral("AADSTS50011: redirect_uri differs from the authorisation's"));
        // PKCE: hashing the verifier must give the challenge sent at authorize time. toLatin1
        // cannot hide a foreign character, because isBase64Url refuses the original text.
        const QString verifier = fieldOf(form, "code_verifier").value_or(QString());
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (verifier.size() < 43 || verifier.size() > 128 || !isBase64Url(verifier) ||
            digest != found->second.challenge)
            return refuse(400, "invalid_grant",
                          QStringLiteral("AADSTS501481: the code_verifier does not match the challenge"));
        return tokens(scopes.contains(QLatin1String("offline_access")));
    }
    if (grantType == QLatin1String("refresh_token")) {
        const QString refresh = fieldOf(form, "refresh_token").value_or(QString());
        if (refreshTokens_.count(refresh) == 0)
            return refuse(400, "invalid_grant", QStringLiteral("AADSTS70000: the refresh token is unknown"));
        Answer answer = tokens(true);
        // The old token is given up only once a replacement has been issued. After a failed
        // answer, or in the mode that sends no new refresh token, it stays usable so the client is
        // not left without one.
        if (answer.status == 200 && tokenMode != TokenMode::noRefreshToken)
            refreshTokens_.erase(refresh); // turned over
        return answer;
    }
    return refuse(400, "unsupported_grant_type", QStringLiteral("AADSTS70003: unsupported grant_type"));
}

// The returned function captures this, so the browser has to outlive it and any visit it starts.
BrowserOpener FakeBrowser::opener()
{
    return [this](const QUrl& address) {
        // Leaves no trace in opened.
        if (mode == Mode::cannotOpen)
            return false;
        opened.push_back(address);
        // The task starts at once and runs on through the event loop after this handle is gone.
        // The opener therefore returns before the first page has arrived, and done shows when the
        // visit is over.
        QCoro::Task<> running = browse(address);
        return true;
    };
}

// Takes the address by value, because the coroutine goes on after the caller's argument may be
// gone.
QCoro::Task<FakeBrowser::Visit> FakeBrowser::visit(QUrl url)
{
    QNetworkRequest request(url);
    // Redirects are not followed, so browse() can see the target and decide what to do with it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_.get(request);
    co_await qCoro(reply, &QNetworkReply::finished);
    // The status is 0 when no HTTP answer came, since the attribute is then unset.
    Visit seen{url, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
               reply->rawHeader("Content-Type"), reply->readAll()};
    if (reply->hasRawHeader("Location"))
        seen.body = reply->rawHeader("Location"); // where it sends the browser
    // Must come after the header and body have been read from the reply.
    reply->deleteLater();
    visits.push_back(seen);
    co_return seen;
}

QCoro::Task<> FakeBrowser::browse(QUrl address)
{
    const Visit consent = co_await visit(address);
    // An error page has no redirect to follow, and neverReturns acts like a user who closes the
    // page. Either way the application hears nothing, yet done is set so a test can stop waiting.
    if (consent.status != 302 || mode == Mode::neverReturns) {
        done = true;
        co_return;
    }
    const QUrl redirect = QUrl::fromEncoded(consent.body, QUrl::StrictMode);
    const QUrl loopback = redirect.adjusted(QUrl::RemoveQuery);
    // The lambda is a coroutine that reads this from its own capture, so it has to outlive each
    // call. It does, because it is kept in a local and each call is awaited here.
    const auto pauseFirst = [this]() -> QCoro::Task<> {
        if (pause.count() > 0)
            co_await QCoro::sleepFor(pause);
    };
    if (mode == Mode::faviconFirst) {
        co_await pauseFirst();
        // The leading slash replaces the whole path while the host and port stay, so the request
        // reaches the same listener as the real redirect.
        const QUrl icon = loopback.resolved(QUrl(QStringLiteral("/favicon.ico")));
        co_await visit(icon);
    }
    if (mode == Mode::forgedState) {
        // Keeps the code and other fields and swaps just the state. The genuine redirect still
        // follows below, so the listener gets the forged request first and the real one second.
        QUrlQuery forged(redirect);
        forged.removeAllQueryItems(QStringLiteral("state"));
        forged.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-by-another-page"));
        QUrl other = redirect;
        other.setQuery(forged);
        co_await pauseFirst();
        co_await visit(other);
    }
    co_await pauseFirst();
    co_await visit(redirect);
    // Set after the application's listener has answered, or the request to it has failed.
    done = true;
}

} // namespace ulvek::test
