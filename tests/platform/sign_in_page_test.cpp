/*
 * Starts the sign-in page's local server and sends it loopback requests, checking which of them
 * end the wait, what they are answered and that the port is closed afterwards. Most tests keep
 * openSignInPage running in the background, wait until the opener has recorded an address, and
 * read the port from the redirect handed to the address function. They then send requests in the
 * browser's place and collect the result. A page that gets no browser or no answer gives an empty
 * optional, while an exception from the address function reaches the caller.
 */
#include "data/lookup/http_client.h"
#include "platform/sign_in_page.h"
#include "support/async.h"
#include "support/fake_identity.h"

#include "platform/settings.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// A task left running while the test plays the browser's part.
template<class T>
struct Running {
    // Shared with the settling task, which writes the outcome that done and result read. It must
    // be declared before task, because the constructor passes it on while initialising task.
    std::shared_ptr<detail::TaskOutcome<T>> outcome = std::make_shared<detail::TaskOutcome<T>>();
    QCoro::Task<> task;

    // QCoro tasks start at once, so the page is already under way when the constructor returns. A
    // failure is kept in outcome until result is called.
    explicit Running(QCoro::Task<T> started) : task(detail::settle(std::move(started), outcome)) { }
    bool done() const { return outcome->done; }
    // Turns the event loop until the task has ended, then rethrows its exception or hands over its
    // value. The value is moved out, so call this once.
    T result()
    {
        EXPECT_TRUE(spinUntil([this] { return outcome->done; }, 30000));
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        return std::move(*outcome->value);
    }
};

// An authorisation address of a sign-in with this state; it remembers the redirect it was made for.
struct Authorization {
    QString state = QStringLiteral("st4te_of-this-sign-in");
    QString redirect;

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // page's task. The redirect is stored before the address is returned, so it is known by the
    // time an opener is called.
    AuthorizationAddress function()
    {
        return [this](QString address) -> QCoro::Task<QUrl> {
            redirect = address;
            // The page is not told the state separately; this query is where it can learn which
            // one to expect.
            co_return QUrl(QStringLiteral("https://login.example/authorize?client_id=c&state=") + state);
        };
    }
};

// A browser that only records the address; the test sends the requests itself.
struct QuietBrowser {
    std::vector<QUrl> opened;
    BrowserOpener opener()
    {
        // Returning true reports that a browser was opened. The function points back to this
        // object, so the object must stay in place while the page runs.
        return [this](const QUrl& address) {
            opened.push_back(address);
            return true;
        };
    }
};

HttpResponse visit(HttpClient& client, const QString& address)
{
    return awaitTask(client.get(QUrl(address)));
}

// connectToHost leaves UnconnectedState at once, so seeing that state again means the attempt
// ended without a connection. An attempt still undecided when the waiting ends counts as not
// refused.
bool portRefuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    spinUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::UnconnectedState;
}

quint16 portOf(const QString& redirect)
{
    // QUrl gives -1 for an address without a port, which becomes 65535 here. The first test would
    // notice, since it rebuilds the whole redirect from this number and compares.
    return quint16(QUrl(redirect).port());
}

} // namespace

TEST(SignInPage, TheMatchingRedirectEndsTheWaitWithItsParametersAndThePage)
{
    Authorization authorization;
    QuietBrowser browser;
    // Declared after authorization and browser, because the task holds functions that point to
    // both and locals are destroyed in reverse order.
    Running<std::optional<RedirectParameters>> page(
        openSignInPage(authorization.function(), {.waitLimit = 60s, .openBrowser = browser.opener()}));
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.empty(); }));
    EXPECT_EQ(browser.opened.front().toString(),
              QStringLiteral("https://login.example/authorize?client_id=c&state=") + authorization.state);
    EXPECT_TRUE(QUrl(authorization.redirect).isValid());
    EXPECT_EQ(authorization.redirect, QStringLiteral("http://localhost:%1/").arg(portOf(authorization.redirect)));
    EXPECT_GT(portOf(authorization.redirect), 0);

    HttpClient client;
    // The port is filled in before the query is appended, so arg never sees %2B, which it would
    // take for a placeholder. The code must come back decoded: M.C5-code%2B1 becomes M.C5-code+1.
    const HttpResponse answer = visit(client,
                                      QStringLiteral("http://127.0.0.1:%1/").arg(portOf(authorization.redirect)) +
                                          QStringLiteral("?code=M.C5-code%2B1&state=") + authorization.state);
    const std::optional<RedirectParameters> parameters = page.result();
    ASSERT_TRUE(parameters);
    EXPECT_EQ(*parameters,
              (RedirectParameters{{QStringLiteral("code"), QStringLiteral("M.C5-code+1")},
                                  {QStringLiteral("state"), authorization.state}}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
    const QString html = QString::fromUtf8(answer.body);
    EXPECT_TRUE(html.contains(QStringLiteral("<title>Ulvek</title>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<h2>Signed in</h2>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>You can close this tab and go back to Ulvek.</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("background: #0b0d10")));
    EXPECT_TRUE(html.contains(QStringLiteral("color: #eee")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-family: sans-serif")));
    EXPECT_TRUE(html.contains(QStringLiteral("text-align: center")));
    // The result is in, so the server must no longer be listening.
    EXPECT_TRUE(portRefuses(portOf(authorization.redirect)));
}

// Another page on this machine that learned the port cannot end the sign-in with a code of its own;
// nor do the page icon, a request without a query, or bytes that are no HTTP.
TEST(SignInPage, OnlyTheRedirectWithThePendingStateEndsTheWait)
{
    Authorization authorization;
    QuietBrowser browser;
    Running<std::optional<RedirectParameters>> page(
        openSignInPage(authorization.function(), {.waitLimit = 60s, .openBrowser = browser.opener()}));
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.empty(); }));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(portOf(authorization.redirect));
    HttpClient client;

    struct Case {
        QString target;
        int status;
    };
    // Without a code or an error the request is no redirect and gets 404. With one, the state
    // decides, and a missing, foreign or empty state gets 400. The last entry appends one
    // character to the right state, which a comparison of beginnings alone would let through.
    const Case strays[] = {
        {QStringLiteral("/favicon.ico"), 404},
        {QStringLiteral("/"), 404},
        {QStringLiteral("/?foo=bar"), 404},
        {QStringLiteral("/?code=forged"), 400},
        {QStringLiteral("/?code=forged&state=someone-else"), 400},
        {QStringLiteral("/?code=forged&state="), 400},
        {QStringLiteral("/?error=access_denied&state=someone-else"), 400},
        {QStringLiteral("/?code=forged&state=") + authorization.state + QStringLiteral("x"), 400},
    };
    for (const Case& stray : strays) {
        SCOPED_TRACE(stray.target.toStdString());
        const HttpResponse answer = visit(client, base + stray.target);
        EXPECT_EQ(answer.status, stray.status);
        EXPECT_TRUE(answer.body.isEmpty());
        EXPECT_FALSE(page.done());
    }
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, portOf(authorization.redirect));
    ASSERT_TRUE(spinUntil([&] { return garbage.state() == QAbstractSocket::ConnectedState; }));
    garbage.write("NOT HTTP AT ALL\r\n\r\n");
    // The server is expected to hang up by itself, as the test never closes this socket.
    EXPECT_TRUE(spinUntil([&] { return garbage.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(page.done());

    // The same page, still waiting after all those requests, accepts the right state.
    const HttpResponse answer = visit(client, base + QStringLiteral("/?code=good&state=") + authorization.state);
    EXPECT_EQ(answer.status, 200);
    const std::optional<RedirectParameters> parameters = page.result();
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->at(QStringLiteral("code")), QStringLiteral("good"));
}

TEST(SignInPage, AnErrorRedirectIsAnsweredAsCancelledAndReturned)
{
    Authorization authorization;
    QuietBrowser browser;
    Running<std::optional<RedirectParameters>> page(
        openSignInPage(authorization.function(), {.waitLimit = 60s, .openBrowser = browser.opener()}));
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.empty(); }));
    HttpClient client;
    // Plus signs in the query must come back as spaces, while the encoded %2B of the first test
    // must stay a plus. That only works if plus signs are replaced before percent decoding; the
    // other way round, M.C5-code%2B1 would end as "M.C5-code 1".
    const HttpResponse answer =
        visit(client,
              QStringLiteral("http://127.0.0.1:%1/?error=access_denied&error_description=The+user+said+no&state=%2")
                  .arg(portOf(authorization.redirect))
                  .arg(authorization.state));
    const std::optional<RedirectParameters> parameters = page.result();
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->at(QStringLiteral("error_description")), QStringLiteral("The user said no"));
    // An error with the right state ends the wait too. The caller gets parameters, not an empty
    // optional, and tells the cases apart by the missing code.
    EXPECT_EQ(parameters->count(QStringLiteral("code")), 0u);
    EXPECT_TRUE(QString::fromUtf8(answer.body).contains(QStringLiteral("<h2>Sign-in was cancelled</h2>")));
    EXPECT_FALSE(QString::fromUtf8(answer.body).contains(QStringLiteral("Signed in")));
}

TEST(SignInPage, NoBrowserOrNoAnswerGivesNothingAndClosesTheServer)
{
    {
        Authorization authorization;
        // The opener reports failure. The address function has run by then, so the redirect still
        // tells which port to check.
        const auto parameters = awaitTask(openSignInPage(
            authorization.function(), {.waitLimit = 60s, .openBrowser = [](const QUrl&) { return false; }}));
        EXPECT_FALSE(parameters);
        EXPECT_TRUE(portRefuses(portOf(authorization.redirect)));
    }
    {
        Authorization authorization;
        QuietBrowser browser;
        // Here the browser opens but never sends a request, so the 200 ms run out.
        const auto parameters =
            awaitTask(openSignInPage(authorization.function(), {.waitLimit = 200ms, .openBrowser = browser.opener()}));
        EXPECT_FALSE(parameters);
        EXPECT_EQ(browser.opened.size(), 1u);
        EXPECT_TRUE(portRefuses(portOf(authorization.redirect)));
    }
}

TEST(SignInPage, AFailureToMakeTheAddressIsRaisedAndClosesTheServer)
{
    QString redirect;
    QuietBrowser browser;
    const AuthorizationAddress failing = [&redirect](QString address) -> QCoro::Task<QUrl> {
        redirect = address;
        throw std::runtime_error("settings are not writable");
        // Never reached, but the co_return makes this lambda a coroutine. Without it the exception
        // would leave the call itself instead of travelling through the returned task.
        co_return QUrl();
    };
    EXPECT_THROW(awaitTask(openSignInPage(failing, {.waitLimit = 60s, .openBrowser = browser.opener()})),
                 std::runtime_error);
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(portRefuses(portOf(redirect)));
}

// The wait counts from the last request: a browser that asks for the page icon late and then comes
// back later still is waited for, though the whole sign-in takes longer than one wait.
TEST(SignInPage, TheWaitStartsAgainAfterEachRequest)
{
    FakeIdentity identity;
    FakeBrowser browser(FakeBrowser::Mode::faviconFirst);
    browser.pause = 1200ms;
    HttpClient client;
    QTemporaryDir folder;
    // Both kinds of settings share one folder and no lock is given, so this test does not depend
    // on Windows data protection.
    SettingsStore settings(SettingsFolders{folder.path(), folder.path()}, std::nullopt);
    MicrosoftAccount account(client, settings, identity.service());

    QElapsedTimer elapsed;
    elapsed.start();
    // Two pauses of 1200 ms add up to 2400 ms, past the limit of 2000 ms, while each one alone
    // stays 800 ms below it. Only a wait that starts again at the icon request lasts until the
    // redirect.
    const auto parameters = awaitTask(
        openSignInPage(account.authorizationAddress(), {.waitLimit = 2000ms, .openBrowser = browser.opener()}));
    // The page may be out before the browser has read all of it.
    ASSERT_TRUE(spinUntil([&] { return browser.done; }));
    ASSERT_TRUE(parameters);
    // Shows that the sign-in really outlasted a single wait; a quicker run would prove nothing
    // about the restart.
    EXPECT_GT(elapsed.elapsed(), 2000);
    EXPECT_EQ(parameters->count(QStringLiteral("code")), 1u);
    // Has to be an ASSERT, since the next lines index into visits. The icon request comes second
    // with 404, the redirect last with 200.
    ASSERT_EQ(browser.visits.size(), 3u);
    EXPECT_EQ(browser.visits[1].status, 404);
    EXPECT_EQ(browser.visits[2].status, 200);
}
