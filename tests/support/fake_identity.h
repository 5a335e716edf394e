#pragma once

#include "data/sync/microsoft_account.h"
#include "platform/sign_in_page.h"
#include "support/test_http_server.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <map>
#include <set>
#include <vector>

namespace ulvek::test {

// The Microsoft identity platform's two endpoints for personal accounts on 127.0.0.1, as the real one
// answers them:
//   GET  /consumers/oauth2/v2.0/authorize?client_id&response_type=code&redirect_uri&scope&code_challenge
//        &code_challenge_method=S256&state&prompt  ->  302 to redirect_uri?code=…&state=… (or ?error=…&
//        error_description=…&state=…); an unknown client or a redirect that is not a loopback address
//        gets an error page and no redirect.
//   POST /consumers/oauth2/v2.0/token, a form: grant_type=authorization_code with client_id, code,
//        redirect_uri, code_verifier and scope, or grant_type=refresh_token with client_id, refresh_token
//        and scope  ->  {"token_type":"Bearer","scope","expires_in","ext_expires_in","access_token",
//        "refresh_token"}; failures are 400 {"error","error_description","error_codes",…}.
// A code is good once, for its redirect address, and only with the verifier whose S256 digest was the
// challenge. Refresh tokens turn over at each refresh.
class FakeIdentity {
public:
    static constexpr const char* clientId = "3f9a1c2e-7b4d-4e08-9c61-5d2e8f0a4b17";

    // How the token endpoint answers a request that passed its checks.
    enum class TokenMode {
        normal,
        noRefreshToken, // the answer leaves "refresh_token" out
        noExpiresIn,    // the answer leaves "expires_in" out
        invalidGrant,   // 400 invalid_grant, as for a revoked or expired refresh token
        otherError,     // 400 invalid_request
        unauthorized,   // 401 invalid_client
        serverError,    // 500 with a page
        stall,          // no answer at all
    };

    FakeIdentity();

    TestHttpServer server;
    TokenMode tokenMode = TokenMode::normal;
    // The user refuses at the consent page: the redirect carries error=access_denied.
    bool userCancels = false;
    int expiresIn = 3600;

    // This service, for an account; the token time-out made short where a test waits for it.
    SignInService service(std::chrono::milliseconds tokenTimeout = std::chrono::seconds(30)) const;

    std::vector<ServedRequest> authorizeRequests() const;
    std::vector<ServedRequest> tokenRequests() const;
    // Whether this access token was handed out (and not since replaced by a refresh).
    bool isValidAccessToken(const QString& token) const;
    // The refresh token last handed out, for checking what the account keeps.
    QString lastRefreshToken() const { return lastRefresh_; }
    // Why the fake refused requests, for the failure messages of tests.
    std::vector<QString> refusals;

private:
    struct Grant {
        QString redirect;
        QString challenge;
        bool used = false;
    };

    Answer authorize(const ServedRequest& request);
    Answer token(const ServedRequest& request);
    Answer tokens(bool withRefresh);
    Answer refuse(int status, const char* error, const QString& description);

    std::map<QString, Grant> codes_;
    std::set<QString> refreshTokens_;
    std::set<QString> accessTokens_;
    QString lastRefresh_;
    int issued_ = 0;
};

// A browser on the same machine that follows the authorisation address to the identity service and
// comes back to the loopback redirect, in one of the ways a real one may.
class FakeBrowser {
public:
    enum class Mode {
        follow,       // straight back to the redirect
        faviconFirst, // asks for /favicon.ico first, as browsers do
        forgedState,  // another page first sends the redirect with a state of its own
        neverReturns, // the user closes the tab at the consent page
        cannotOpen,   // there is no browser
    };

    explicit FakeBrowser(Mode way = Mode::follow) : mode(way) { }

    Mode mode;
    // Time before each visit to the loopback page, for tests of the wait.
    std::chrono::milliseconds pause{0};

    BrowserOpener opener();

    struct Visit {
        QUrl url;
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };
    std::vector<QUrl> opened;
    std::vector<Visit> visits;
    // The browser has made every visit it meant to.
    bool done = false;

private:
    QCoro::Task<> browse(QUrl address);
    QCoro::Task<Visit> visit(QUrl url);

    QNetworkAccessManager network_;
};

} // namespace ulvek::test
