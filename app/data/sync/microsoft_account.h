#pragma once

#include "data/db/date_time.h"
#include "platform/sign_in_page.h"

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace ulvek {

class HttpClient;
struct HttpResponse;
class SettingsStore;

// No usable sign-in is left: the user must sign in again.
class SignInNeeded : public std::runtime_error {
public:
    SignInNeeded() : std::runtime_error("Sign in to OneDrive again") { }
};

// The identity service answered a token request with another status than 200. The message never
// holds a token: a quoted answer is cut short and loses its token fields first.
class SignInFailed : public std::runtime_error {
public:
    SignInFailed(int statusCode, const QString& message)
        : std::runtime_error(message.toStdString()), statusCode_(statusCode)
    {
    }
    int statusCode() const { return statusCode_; }

private:
    int statusCode_;
};

// Where the identity service is and who the application is to it.
struct SignInService {
    // "https://" + the identity host; tests point it at 127.0.0.1.
    QUrl base{};
    QString clientId{};
    // Each token request, from the call to the whole answer.
    std::chrono::milliseconds tokenTimeout{std::chrono::seconds(30)};

    // The build settings.
    static SignInService standard();
};

// The stored settings of the sign-in: the tokens and the sign-in in progress. Both are private.
inline constexpr char tokensSetting[] = "ulvek_onedrive.json";
inline constexpr char pendingSignInSetting[] = "ulvek_onedrive_pending.json";

// The Microsoft account that the sync reaches OneDrive with: the authorisation code flow with PKCE
// for personal accounts, the tokens kept in a private setting and refreshed when they run out. Its
// calls are meant to run one after another, as the sync controller makes them.
class MicrosoftAccount {
public:
    MicrosoftAccount(HttpClient& client, SettingsStore& settings, SignInService service = SignInService::standard(),
                     std::function<DateTime()> clock = DateTime::currentLocal);

    // Records a new pending sign-in for the redirect address (replacing any earlier one) and gives the
    // authorisation address to open in the browser.
    QCoro::Task<QUrl> beginSignIn(QString redirect);
    // Redeems the redirect's code for tokens; false when the redirect carries no code, belongs to
    // another sign-in or none is pending. A pending sign-in is good for one try.
    QCoro::Task<bool> finishSignIn(RedirectParameters parameters);
    // A valid access token, refreshed when the stored one has run out. Throws SignInNeeded, the HTTP
    // helper's errors, or SignInFailed with "Microsoft sign-in answered " and the status.
    QCoro::Task<QString> accessToken();
    QCoro::Task<bool> signedIn();
    QCoro::Task<void> signOut();

    // beginSignIn bound to this account, for openSignInPage.
    AuthorizationAddress authorizationAddress();

private:
    struct Tokens {
        QString access;
        std::optional<QString> refresh;
        // After this moment the access token counts as expired.
        DateTime expires;
    };

    QCoro::Task<std::optional<Tokens>> load();
    QCoro::Task<void> save(std::optional<Tokens> tokens);
    // A form POST to the token endpoint.
    QCoro::Task<HttpResponse> postForm(QByteArray body);
    // The token endpoint's answer; it expires a minute before the service says.
    Tokens tokensFromResponse(const QByteArray& body) const;
    // The stored setting's JSON form; tokens that cannot be read give nothing.
    static QString storedTokensText(const Tokens& tokens);
    static std::optional<Tokens> storedTokensOf(const QString& text);

    HttpClient& client_;
    SettingsStore& settings_;
    SignInService service_;
    std::function<DateTime()> clock_;
    std::optional<Tokens> tokens_;
};

} // namespace ulvek
