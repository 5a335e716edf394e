/*
 * Drives the HTTP client against test servers on the loopback address and checks the text helpers
 * that go with it: strict UTF-8 decoding, form encoding and reading a body in its declared
 * character set. Most client tests script a server answer, run one coroutine to its end through a
 * blocking helper, and compare either the response or the kind of HttpError thrown. Streamed
 * bodies take a second path, where a coroutine opens the stream, pulls pieces until none is left
 * and gathers them with any failure into one result. Servers record what they receive, so tests
 * also check which requests went out and in what order.
 */
#include "data/db/errors.h"
#include "data/lookup/http_client.h"
#include "support/async.h"
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// Blocks until the coroutine is done. An HttpError thrown inside it comes out of this function,
// which is what failureOf catches.
HttpResponse call(HttpClient& client, HttpRequest request, HttpLimits limits = {})
{
    return awaitTask(client.send(std::move(request), limits));
}

// The kind of the call's failure; a call that succeeds fails the test.
std::optional<HttpError::Kind> failureOf(HttpClient& client, HttpRequest request, HttpLimits limits = {})
{
    // Only HttpError is caught, so an exception of another type leaves the helper and fails the
    // test by itself. After an unexpected success the helper returns nothing, and the caller's
    // comparison with a kind fails as well.
    try {
        const HttpResponse response = call(client, std::move(request), limits);
        ADD_FAILURE() << "Expected a failure, got status " << response.status << " with " << response.body.size()
                      << " bytes";
    } catch (const HttpError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Gives failure messages a readable name in place of a bare enum value. "none" stands for a call
// that did not fail.
const char* kindName(std::optional<HttpError::Kind> kind)
{
    if (!kind)
        return "none";
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. The return after the switch covers a value outside the listed
    // ones.
    switch (*kind) {
    case HttpError::Kind::Connection:
        return "Connection";
    case HttpError::Kind::TimedOut:
        return "TimedOut";
    case HttpError::Kind::BodyTooLarge:
        return "BodyTooLarge";
    case HttpError::Kind::Redirect:
        return "Redirect";
    case HttpError::Kind::Cancelled:
        return "Cancelled";
    }
    return "?";
}

} // namespace

TEST(HttpClient, GivesTheAnswerAndSendsTheRequestAsGiven)
{
    TestHttpServer server;
    // The route is registered by path alone, yet the request below carries a query and must still
    // reach it.
    server.route("GET", "/cars", Answer::json(R"({"cars":[]})").withHeader("ETag", "\"v7\""));
    HttpClient client;

    const HttpResponse response =
        call(client,
             HttpRequest{.url = server.url(QStringLiteral("/cars?make=Honda&year=2003")),
                         .headers = {{"Authorization", "Bearer token-1"}, {"X-Trace", "abc"}}});

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.body, R"({"cars":[]})");
    // The server sent "ETag" and the lookup asks for "etag": header names are matched without
    // regard to case.
    EXPECT_EQ(response.header("etag"), "\"v7\"");
    EXPECT_EQ(response.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.url, server.url(QStringLiteral("/cars?make=Honda&year=2003")));
    // An ASSERT, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(server.requests().size(), 1u);
    const ServedRequest& seen = server.requests().front();
    EXPECT_EQ(seen.method, "GET");
    // The target is compared with its query, to show that the client passes the query on
    // unchanged.
    EXPECT_EQ(seen.target, "/cars?make=Honda&year=2003");
    EXPECT_EQ(seen.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(seen.header("X-Trace"), "abc");
}

TEST(HttpClient, EveryStatusIsAnAnswerWithItsBody)
{
    struct Case {
        QByteArray method;
        QByteArray requestBody;
        int status;
    };
    // Error statuses are answers too: call() would throw if the client turned a 404 or a 503 into
    // an HttpError. Less usual codes such as 418 and 599 are there so that the client cannot rely
    // on a fixed list.
    const Case cases[] = {
        {"GET", "", 200},         {"POST", R"({"a":1})", 201},
        {"PUT", "new text", 204}, {"DELETE", "", 400},
        {"GET", "", 401},         {"GET", "", 404},
        {"PATCH", "x", 409},      {"PUT", "etag", 412},
        {"POST", "", 429},        {"GET", "", 500},
        {"GET", "", 503},         {"GET", "", 403},
        {"DELETE", "", 405},      {"GET", "", 410},
        {"GET", "", 418},         {"GET", "", 501},
        {"GET", "", 502},         {"GET", "", 599},
    };
    TestHttpServer server;
    server.fallback([](const ServedRequest& request) {
        // The wanted status travels in the path, so one handler serves every case: "/404" loses
        // its slash, becomes 404 and is answered with "answer 404".
        const int status = request.path.mid(1).toInt();
        // A 204 response has no body in HTTP, so it is the one case answered with empty text.
        return Answer::text(status == 204 ? QByteArray() : "answer " + QByteArray::number(status), status);
    });
    HttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + std::to_string(c.status));
        // The server is shared by all cases. Clearing its record lets the count below prove that
        // this case sent exactly one request, so a 429 or 503 was not quietly retried.
        server.clearRequests();
        const HttpResponse response = call(client,
                                           HttpRequest{.method = c.method,
                                                       .url = server.url(QStringLiteral("/%1").arg(c.status)),
                                                       .headers = {{"Content-Type", "text/plain"}},
                                                       .body = c.requestBody});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.status == 204 ? QByteArray() : "answer " + QByteArray::number(c.status));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests().front().method, c.method);
        EXPECT_EQ(server.requests().front().body, c.requestBody);
    }
}

// The time-out bounds the whole call: a server that keeps sending a little is cut off all the same,
// which an idle timer alone would never do.
TEST(HttpClient, TheTimeOutBoundsTheWholeCall)
{
    struct Case {
        const char* name;
        Answer answer;
    };
    // At 10 bytes every 20 ms, 4000 bytes need 400 steps, or about 8 s. That is twenty times the
    // 400 ms limit, so a trickled body cannot finish in time even on a fast machine.
    const QByteArray body(4000, 'x');
    const Case cases[] = {
        {"silent server", Answer::stall()},
        {"late head", Answer::text(body).delayed(5s)},
        {"head, then silence", Answer::text(body).stalledAfter(100)},
        {"steady trickle", Answer::text(body).trickled(10, 20ms)},
        {"steady chunked trickle", Answer::text(body).inChunks().trickled(10, 20ms)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.route("GET", "/slow", c.answer);
        HttpClient client;
        const auto kind =
            failureOf(client, HttpRequest{.url = server.url(QStringLiteral("/slow"))}, HttpLimits{.timeout = 400ms});
        EXPECT_EQ(kind, HttpError::Kind::TimedOut) << kindName(kind);
        // The call really ended: its connection is closed, not left to the server.
        EXPECT_TRUE(spinUntil([&] { return server.connectionsOpen() == 0; }));
    }
}

// Each hop waits 150 ms, so two fit into 400 ms and the third would be due at about 450 ms. If the
// clock started afresh with each redirect, no hop would ever run out of time.
TEST(HttpClient, RedirectsShareTheOneTimeOut)
{
    TestHttpServer server;
    server.fallback([](const ServedRequest& request) {
        // The path counts the hops: "/0" redirects to "/1", that to "/2", and so on without end.
        const int hop = request.path.mid(1).toInt();
        return Answer::redirect(302, "/" + QByteArray::number(hop + 1)).delayed(150ms);
    });
    HttpClient client;
    // Ten redirects would take 1.5 s, so the time limit is met long before the redirect limit
    // could give a Redirect failure instead.
    const auto kind = failureOf(client, HttpRequest{.url = server.url(QStringLiteral("/0"))},
                                HttpLimits{.timeout = 400ms, .maxRedirects = 10});
    EXPECT_EQ(kind, HttpError::Kind::TimedOut) << kindName(kind);
    EXPECT_LT(server.requests().size(), 10u); // each hop was quick enough; together they were not
}

TEST(HttpClient, ASlowAnswerWithinTheTimeOutIsWhole)
{
    TestHttpServer server;
    const QByteArray body(200, 'y');
    // 200 bytes in pieces of 40 make five pieces, so the answer takes roughly 150 ms in all. The
    // 20 s limit leaves ample room for a slow machine.
    server.route("GET", "/slow", Answer::text(body).delayed(50ms).trickled(40, 20ms));
    HttpClient client;
    const HttpResponse response =
        call(client, HttpRequest{.url = server.url(QStringLiteral("/slow"))}, HttpLimits{.timeout = 20s});
    EXPECT_EQ(response.body, body);
}

TEST(HttpClient, ABodyPastTheCapIsRefused)
{
    // The cap is inclusive: a body of 1000 bytes is delivered, one of 1001 is refused.
    constexpr qint64 cap = 1000;
    struct Case {
        const char* name;
        Answer answer;
        bool refused;
    };
    // A run of one letter compresses to far less than the cap but inflates to a hundred times it.
    // The case passes only if the cap counts decoded bytes and not those received.
    const QByteArray inflated(100000, 'a');
    Answer deflated = Answer::bare(200).withHeader("Content-Encoding", "deflate");
    // qCompress puts a four-byte length of its own before the stream. Left in place, it would make
    // the body undecodable and the case would no longer test the cap.
    deflated.body = qCompress(inflated).mid(4); // a zlib stream, as "deflate" means in HTTP
    // The cases differ in what the client can know beforehand. With a declared length it could
    // refuse at once; for a chunked body, or one ended by closing, it has to count as the bytes
    // arrive.
    const Case cases[] = {
        {"exactly the cap", Answer::text(QByteArray(cap, 'a')), false},
        {"one byte over", Answer::text(QByteArray(cap + 1, 'a')), true},
        {"declared length over the cap", Answer::text(QByteArray(50 * cap, 'a')), true},
        {"chunked, no length", Answer::text(QByteArray(50 * cap, 'a')).inChunks().trickled(300, 0ms), true},
        {"ended by closing, no length", Answer::text(QByteArray(50 * cap, 'a')).withoutLength(), true},
        {"small on the wire, large inflated", deflated, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.route("GET", "/big", c.answer);
        HttpClient client;
        const HttpRequest request{.url = server.url(QStringLiteral("/big"))};
        if (c.refused) {
            const auto kind = failureOf(client, request, HttpLimits{.maxBodyBytes = cap});
            EXPECT_EQ(kind, HttpError::Kind::BodyTooLarge) << kindName(kind);
        } else {
            EXPECT_EQ(call(client, request, HttpLimits{.maxBodyBytes = cap}).body.size(), cap);
        }
    }
}

TEST(HttpClient, ABrokenConnectionIsNoAnswer)
{
    struct Case {
        const char* name;
        Answer answer;
    };
    const QByteArray body(1000, 'z');
    // In the first two cases a good status and part of the body arrive before the connection
    // closes. The part must not be passed off as a short but complete answer.
    const Case cases[] = {
        {"closed mid-body", Answer::json(body).closedAfter(300)},
        {"closed mid-chunk", Answer::json(body).inChunks().closedAfter(300)},
        {"closed before answering", Answer::garbage("")},
        {"bytes that are no HTTP", Answer::garbage("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 hello\r\n\r\n")},
        {"a broken status line", Answer::garbage("HTTP/1.1 two hundred OK\r\nContent-Length: 2\r\n\r\nok")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.route("GET", "/broken", c.answer);
        HttpClient client;
        const auto kind = failureOf(client, HttpRequest{.url = server.url(QStringLiteral("/broken"))});
        EXPECT_EQ(kind, HttpError::Kind::Connection) << kindName(kind);
    }

    // The last case has no server at all: the port is one that nobody listens on, so the
    // connection itself fails.
    HttpClient client;
    const auto refused = failureOf(
        client, HttpRequest{.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(TestHttpServer::unusedPort()))});
    EXPECT_EQ(refused, HttpError::Kind::Connection) << kindName(refused);
}

TEST(HttpClient, OnlyWebAddressesAreFetched)
{
    HttpClient client;
    // An unsupported scheme, text without a scheme and an empty address all end as Connection
    // failures. The same schemes reached through a redirect are reported as Redirect instead.
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/x", "not an address", ""}) {
        SCOPED_TRACE(address);
        const auto kind = failureOf(client, HttpRequest{.url = QUrl(QString::fromLatin1(address))});
        EXPECT_EQ(kind, HttpError::Kind::Connection) << kindName(kind);
    }
}

TEST(HttpClient, FollowsRedirectsToTheFinalAnswer)
{
    TestHttpServer server;
    // The chain covers three forms of Location: an absolute path with a query, a relative name and
    // a full address.
    server.route("GET", "/a/start", Answer::redirect(301, "/a/next?x=1"));
    // "last" is resolved against "/a/next?x=1": it replaces the final segment and the old query
    // goes, which gives "/a/last".
    server.route("GET", "/a/next", Answer::redirect(302, "last"));
    server.route("GET", "/a/last", Answer::redirect(307, server.base().toUtf8() + "/done"));
    server.route("GET", "/done", Answer::text("arrived"));
    server.route("GET", "/no-target", Answer::bare(302)); // no Location: this is the answer
    HttpClient client;

    const HttpResponse response = call(client, HttpRequest{.url = server.url(QStringLiteral("/a/start"))});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    // The response carries the address that finally answered, not the one first asked for.
    EXPECT_EQ(response.url, server.url(QStringLiteral("/done")));
    std::vector<QByteArray> targets;
    for (const ServedRequest& request : server.requests())
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<QByteArray>{"/a/start", "/a/next?x=1", "/a/last", "/done"}));

    EXPECT_EQ(call(client, HttpRequest{.url = server.url(QStringLiteral("/no-target"))}).status, 302);
}

TEST(HttpClient, RedirectsChangeTheMethodAsBrowsersDo)
{
    struct Case {
        int status;
        QByteArray method;
        QByteArray methodAfter;
        // False also for HEAD, which sends no body to begin with; the check on Content-Type then
        // expects that header to be gone as well.
        bool bodyKept;
    };
    // 301 and 302 turn a POST into a GET, but 302 leaves a PUT alone. 303 turns both into GET and
    // spares only HEAD, while 307 and 308 repeat the request with its method and body.
    const Case cases[] = {
        {301, "POST", "GET", false}, {302, "POST", "GET", false},  {303, "POST", "GET", false},
        {303, "PUT", "GET", false},  {302, "PUT", "PUT", true},    {307, "POST", "POST", true},
        {308, "PUT", "PUT", true},   {303, "HEAD", "HEAD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " then " + std::to_string(c.status));
        TestHttpServer server;
        // The handler refers to the loop's case by reference. That holds because the server is
        // created and destroyed within the same pass.
        server.fallback([&](const ServedRequest& request) {
            return request.path == "/form" ? Answer::redirect(c.status, "/result") : Answer::text("done");
        });
        HttpClient client;
        call(client,
             HttpRequest{.method = c.method,
                         .url = server.url(QStringLiteral("/form")),
                         .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                         .body = c.method == "HEAD" ? QByteArray() : QByteArray("a=1&b=2")});
        ASSERT_EQ(server.requests().size(), 2u);
        const ServedRequest& second = server.requests()[1];
        EXPECT_EQ(second.method, c.methodAfter);
        EXPECT_EQ(second.body, c.bodyKept ? QByteArray("a=1&b=2") : QByteArray());
        // Content-Type describes the body, so it has to go when the body goes and stay when it
        // stays.
        EXPECT_EQ(second.header("Content-Type").has_value(), c.bodyKept);
    }
}

TEST(HttpClient, CredentialsNeverFollowARedirectToAnotherOrigin)
{
    // Both servers exist before any route is set, because each one's redirects need the other's
    // base address. The path is /same and /same-landing on the first, /elsewhere on the other,
    // then /back on the first.
    TestHttpServer first;
    TestHttpServer other; // another port on 127.0.0.1 is another origin
    first.route("GET", "/same", Answer::redirect(302, "/same-landing"));
    first.route("GET", "/same-landing", Answer::redirect(302, other.base().toUtf8() + "/elsewhere"));
    other.route("GET", "/elsewhere", Answer::redirect(307, first.base().toUtf8() + "/back"));
    first.route("GET", "/back", Answer::text("home"));
    HttpClient client;

    const HttpResponse response =
        call(client,
             HttpRequest{.url = first.url(QStringLiteral("/same")),
                         .headers = {{"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"X-Keep", "1"}}});
    EXPECT_EQ(response.body, "home");

    // The three requests are /same, /same-landing and /back. Index 1 therefore follows a redirect
    // within the origin, and index 2 comes after the visit to the other one.
    ASSERT_EQ(first.requests().size(), 3u);
    EXPECT_EQ(first.requests()[1].header("Authorization"), "Bearer secret"); // same origin
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].header("Authorization"));
    EXPECT_FALSE(other.requests()[0].header("Cookie"));
    // An ordinary header crosses origins, which shows that the client drops credentials
    // selectively and not all headers.
    EXPECT_EQ(other.requests()[0].header("X-Keep"), "1");
    // Once dropped they stay dropped, even back at the first origin.
    EXPECT_FALSE(first.requests()[2].header("Authorization"));
}

TEST(HttpClient, RefusesEndlessAndForeignRedirects)
{
    TestHttpServer server;
    server.route("GET", "/loop", Answer::redirect(302, "/loop"));
    server.route("GET", "/to-file", Answer::redirect(302, "file:///etc/passwd"));
    server.route("GET", "/to-ftp", Answer::redirect(301, "ftp://127.0.0.1/x"));
    HttpClient client;

    // With a limit of three, the fourth 302 is the one that raises the failure.
    const auto loop =
        failureOf(client, HttpRequest{.url = server.url(QStringLiteral("/loop"))}, HttpLimits{.maxRedirects = 3});
    EXPECT_EQ(loop, HttpError::Kind::Redirect) << kindName(loop);
    EXPECT_EQ(server.requests().size(), 4u); // the first request and three redirects
    for (const char* path : {"/to-file", "/to-ftp"}) {
        SCOPED_TRACE(path);
        // The default limits apply here and one redirect is far from endless, so the failure comes
        // from the scheme of the target.
        const auto kind = failureOf(client, HttpRequest{.url = server.url(QString::fromLatin1(path))});
        EXPECT_EQ(kind, HttpError::Kind::Redirect) << kindName(kind);
    }
}

TEST(HttpClient, DestroyingTheClientCancelsItsCalls)
{
    TestHttpServer server;
    server.route("GET", "/never", Answer::stall());
    // Held by pointer so that it can be destroyed while the task made from it is still alive.
    auto client = std::make_unique<HttpClient>();
    QCoro::Task<HttpResponse> running = client->get(server.url(QStringLiteral("/never")));
    // The call must really be in flight before the client goes. Once the server has seen the
    // request, the task is waiting for an answer that will not come.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));

    client.reset();
    try {
        // Awaiting after the client is gone must end with the Cancelled error. A coroutine left
        // suspended would never finish.
        awaitTask(std::move(running));
        ADD_FAILURE() << "The call went on without its client";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled) << kindName(error.kind());
    }
    EXPECT_TRUE(spinUntil([&] { return server.connectionsOpen() == 0; }));
}

TEST(HttpClient, CallsOnOneClientRunSideBySide)
{
    TestHttpServer server;
    server.route("GET", "/slow", Answer::text("slow").delayed(300ms));
    server.route("GET", "/fast", Answer::text("fast"));
    HttpClient client;
    std::vector<QByteArray> finished;
    // A coroutine lambda uses its captures through the closure object, so record and finished must
    // both outlive the tasks. The inner task is a by-value parameter and lives in the coroutine's
    // own frame.
    auto record = [&](QCoro::Task<HttpResponse> task) -> QCoro::Task<> {
        const HttpResponse response = co_await task;
        finished.push_back(response.body);
    };
    // The slow call starts first and is held back 300 ms. If the client ran its calls one after
    // another, "slow" would finish first and the order check below would fail.
    QCoro::Task<> slow = record(client.get(server.url(QStringLiteral("/slow"))));
    QCoro::Task<> fast = record(client.get(server.url(QStringLiteral("/fast"))));
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished, (std::vector<QByteArray>{"fast", "slow"}));
}

TEST(Utf8, StrictDecodingRefusesEveryMalformedForm)
{
    struct Case {
        QByteArray bytes;
        std::optional<QString> text; // none: refused
    };
    // Qt treats null and empty strings as equal, so the first case accepts either. The limits are
    // tested from both sides: F4 8F BF BF is U+10FFFF and passes, while F4 90 80 80 would be
    // U+110000 and is refused. The last case gives its length explicitly, because otherwise the
    // array would end at the zero byte and hold only the valid "ok".
    const Case cases[] = {
        {"", QString()},
        {"plain ASCII", QStringLiteral("plain ASCII")},
        {"Citro\xC3\xABn \xE2\x82\xAC \xF0\x9F\x9A\x97", QStringLiteral(u"Citroën € 🚗")},
        {"\xEF\xBB\xBF{}", QStringLiteral("{}")},                  // a leading byte-order mark is dropped
        {"{}\xEF\xBB\xBF", QStringLiteral(u"{}\uFEFF")},           // elsewhere it is a character
        {"\xF4\x8F\xBF\xBF", QString::fromUcs4(U"\U0010FFFF", 1)}, // the last code point
        {"\xEF\xBF\xBE", QStringLiteral(u"\uFFFE")},               // a noncharacter is still well-formed
        {"caf\xE9", std::nullopt},                                 // Latin-1, not UTF-8
        {"\xC3", std::nullopt},                                    // cut short at the end
        {"\xE2\x82", std::nullopt},
        {"\xC3\x28", std::nullopt},         // a lead without its continuation
        {"\x80", std::nullopt},             // a stray continuation
        {"\xC0\xAF", std::nullopt},         // overlong "/"
        {"\xE0\x80\xAF", std::nullopt},     // overlong, three bytes
        {"\xF0\x80\x80\xAF", std::nullopt}, // overlong, four bytes
        {"\xED\xA0\x80", std::nullopt},     // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", std::nullopt}, // above U+10FFFF
        {"\xF5\x80\x80\x80", std::nullopt},
        {"\xFF", std::nullopt},
        {QByteArray("ok\0\xC3", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        // The trace shows hex because many of these byte strings cannot be printed as text.
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // The check and the decoder must agree on each input, so both run on every case.
        EXPECT_EQ(isValidUtf8(c.bytes), c.text.has_value());
        if (c.text)
            EXPECT_EQ(decodeUtf8Strict(c.bytes), *c.text);
        else
            EXPECT_THROW(decodeUtf8Strict(c.bytes), FormatError);
    }
    try {
        // The three letters take bytes 0 to 2. The reported position is that of the lead byte C3
        // at 3, where the bad sequence starts, not of the byte after it.
        decodeUtf8Strict("abc\xC3\x28");
        ADD_FAILURE();
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "Not valid UTF-8 at byte 3");
    }
}

// A form as the token service reads it: a blank is "+", so a "+" of the text itself must be encoded.
TEST(FormEncoding, FieldsAreEncodedInOrderWithPlusForABlank)
{
    // Names are encoded by the same rules as values, and an empty value keeps its "=". Text that
    // already looks encoded gets no special treatment: the "%" of "%20" becomes "%25", giving
    // "%2520". Other characters are encoded as their UTF-8 bytes, so "ö" gives "%C3%B6".
    EXPECT_EQ(formBody({{QStringLiteral("scope"), QStringLiteral("Files.ReadWrite.AppFolder offline_access")},
                        {QStringLiteral("code"), QStringLiteral("M.C5+ab/c=d&e")},
                        {QStringLiteral("a b"), QStringLiteral("100% sure, Größe")},
                        {QStringLiteral("empty"), QString()},
                        {QStringLiteral("literal"), QStringLiteral("%20+%2B")}}),
              QByteArray("scope=Files.ReadWrite.AppFolder+offline_access&code=M.C5%2Bab%2Fc%3Dd%26e"
                         "&a+b=100%25+sure%2C+Gr%C3%B6%C3%9Fe&empty=&literal=%2520%2B%252B"));
    EXPECT_EQ(formBody({}), QByteArray());
}

TEST(BodyText, TheBodyIsReadInTheCharacterSetItsTypeNames)
{
    // An empty type leaves the header out altogether, which is a different case from a type that
    // names no character set.
    const auto response = [](QByteArray contentType, QByteArray body) {
        HttpResponse answer;
        answer.status = 200;
        if (!contentType.isEmpty())
            answer.headers.emplaceBack("Content-Type", contentType);
        answer.body = std::move(body);
        return answer;
    };
    // Without a Content-Type the body is read as UTF-8. The literal is split before the "e"
    // because a hex escape takes in every hex digit that follows it.
    EXPECT_EQ(bodyText(response("",
                                "Gr\xC3\xBC\xC3\x9F"
                                "e")),
              QStringLiteral("Grüße"));
    EXPECT_EQ(bodyText(response("application/json; charset=utf-8", "\xC3\xBC")), QStringLiteral("ü"));
    // The character set may be quoted and in capitals. The byte FC is "ü" in ISO-8859-1, while the
    // next check shows the same byte refused when no set is named and UTF-8 applies.
    EXPECT_EQ(bodyText(response("text/plain; charset=\"ISO-8859-1\"", "\xFC")), QStringLiteral("ü"));
    EXPECT_THROW(bodyText(response("application/json", "\xFC")), FormatError);
    // The body is plain ASCII and would decode in almost any set, so the refusal is due to the
    // unknown name alone: there is no fallback to UTF-8.
    EXPECT_THROW(bodyText(response("text/plain; charset=x-no-such-set", "a")), FormatError);
}

namespace {

// The body of a streamed answer read piece by piece, or the kind of error that ended it.
struct Streamed {
    // Stays 0 when the call fails before an answer opens, which tells a failure at the headers
    // from one in the body.
    int status = 0;
    // Empty when the server declares no length, which is not the same as a declared length of 0.
    std::optional<qint64> declared;
    // Keeps the pieces that arrived before a failure.
    QByteArray body;
    std::optional<HttpError::Kind> failure;
};

// Turns an HttpError into a field of the result so that a test can check the failure together with
// what came before it. The client is taken by reference and must outlive the task.
QCoro::Task<Streamed> stream(HttpClient& client, QUrl url, StreamLimits limits)
{
    Streamed result;
    // The result is declared outside the try, so a failure in next() leaves the status, length and
    // pieces already stored.
    try {
        const HttpRequest request{.url = std::move(url)};
        const std::unique_ptr<HttpStream> answer = co_await client.open(request, limits);
        result.status = answer->status();
        result.declared = answer->declaredLength();
        for (;;) {
            // An empty optional marks the proper end of the body. A body cut short throws instead,
            // so the loop cannot take one for the other.
            const std::optional<QByteArray> piece = co_await answer->next();
            if (!piece)
                break;
            result.body += *piece;
        }
    } catch (const HttpError& error) {
        result.failure = error.kind();
    }
    co_return result;
}

} // namespace

TEST(HttpClient, StreamsABodyPieceByPieceWithinItsLimits)
{
    TestHttpServer server;
    // 300 KiB is more than four times the 64 KiB buffer limit used below, so a complete body has
    // to pass through in several pieces.
    const QByteArray body(300 * 1024, 'x');
    const struct {
        const char* name;
        Answer answer;
        int status;
        std::optional<qint64> declared;
        qsizetype bytes;
        std::optional<HttpError::Kind> failure;
    } cases[] = {
        {"whole", Answer::text(body), 200, body.size(), body.size(), std::nullopt},
        {"without a length", Answer::text(body).withoutLength(), 200, std::nullopt, body.size(), std::nullopt},
        {"in chunks", Answer::text(body).inChunks().trickled(64 * 1024, 10ms), 200, std::nullopt, body.size(),
         std::nullopt},
        {"another status", Answer::text("gone", 404), 404, 4, 4, std::nullopt},
        {"a redirect, not followed", Answer::redirect(302, "/elsewhere"), 302, 0, 0, std::nullopt},
        {"no headers in time", Answer::stall(), 0, std::nullopt, 0, HttpError::Kind::TimedOut},
        {"late headers", Answer::text(body).delayed(3s), 0, std::nullopt, 0, HttpError::Kind::TimedOut},
        {"a stall in the body", Answer::text(body).stalledAfter(1000), 200, body.size(), 1000,
         HttpError::Kind::TimedOut},
        {"closed in the body", Answer::text(body).closedAfter(1000), 200, body.size(), 1000,
         HttpError::Kind::Connection},
        {"no HTTP", Answer::garbage("hello"), 0, std::nullopt, 0, HttpError::Kind::Connection},
    };
    // Short limits for the cases about them; the others must not meet theirs even on a busy machine.
    const StreamLimits quick{300ms, 300ms, 64 * 1024, std::nullopt};
    const StreamLimits patient{20s, 20s, 64 * 1024, std::nullopt};
    // One client serves all cases, so a stream that timed out or broke off must leave it fit for
    // the next call.
    HttpClient client;
    for (const auto& c : cases) {
        // All cases use the same path, so each registration has to take the place of the one
        // before.
        server.route("GET", "/file", c.answer);
        const Streamed got = awaitTask(stream(client, server.url(QStringLiteral("/file")),
                                              c.failure == HttpError::Kind::TimedOut ? quick : patient));
        EXPECT_EQ(got.failure, c.failure) << c.name << ": " << kindName(got.failure);
        EXPECT_EQ(got.status, c.status) << c.name;
        EXPECT_EQ(got.declared, c.declared) << c.name;
        // After a failure only an upper bound holds, as timing decides how many of the 1000 bytes
        // were handed over before the stream ended.
        if (!c.failure)
            EXPECT_EQ(got.body.size(), c.bytes) << c.name;
        else
            EXPECT_LE(got.body.size(), c.bytes) << c.name;
    }
}

// A body that keeps coming never passes the idle limit; a total limit still ends it, and a body done in
// time is not ended by it afterwards.
TEST(HttpClient, AStreamWithATotalLimitEndsWhenItPasses)
{
    TestHttpServer server;
    const QByteArray body(64 * 1024, 't');
    // 64 pieces at 20 ms apart need about 1.3 s, over four times the total limit, while each gap
    // stays far below the idle limit.
    server.route("GET", "/slow", Answer::text(body).trickled(1024, 20ms));
    server.route("GET", "/quick", Answer::text(body));
    HttpClient client;
    // The header and idle limits are set to 5 s so that only the total of 300 ms can be what ends
    // the slow stream.
    const StreamLimits limits{.headers = 5s, .idle = 5s, .bufferBytes = 64 * 1024, .total = 300ms};

    const Streamed slow = awaitTask(stream(client, server.url(QStringLiteral("/slow")), limits));
    EXPECT_EQ(slow.failure, HttpError::Kind::TimedOut);
    EXPECT_LT(slow.body.size(), body.size());

    // Read only after its limit passed: the body was all in by then.
    const auto readLate = [&]() -> QCoro::Task<QByteArray> {
        const HttpRequest request{.url = server.url(QStringLiteral("/quick"))};
        const std::unique_ptr<HttpStream> answer =
            co_await client.open(request, StreamLimits{.headers = 5s, .idle = 5s, .total = 1s});
        // The sleep suspends the coroutine without blocking the thread, so the body can arrive
        // meanwhile. 1.5 s is safely past the total limit of 1 s.
        co_await QCoro::sleepFor(1500ms);
        QByteArray got;
        for (;;) {
            const std::optional<QByteArray> piece = co_await answer->next();
            if (!piece)
                break;
            got += *piece;
        }
        co_return got;
    };
    EXPECT_EQ(awaitTask(readLate()), body);
}

TEST(HttpClient, SavesAStreamedBodyWithItsDigestAndStopsPastTheCap)
{
    TestHttpServer server;
    const QByteArray body = QByteArray("installer bytes ").repeated(20000);
    // With no declared length, a body past the cap can be noticed only by counting bytes as they
    // arrive.
    server.route("GET", "/file", Answer::text(body).withoutLength());
    HttpClient client;
    QTemporaryDir folder;
    // The body has 16 times 20000, or 320000 bytes. The first cap equals that and must succeed;
    // the second is one byte less and must fail.
    for (const qint64 cap : {qint64(body.size()), qint64(body.size() - 1)}) {
        QFile file(folder.filePath(QStringLiteral("body-%1").arg(cap)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::vector<qint64> written;
        // The coroutine works on the file and the list through references, so both are declared
        // before it in the same pass and outlive the awaited task.
        const auto save = [&]() -> QCoro::Task<SavedBody> {
            const HttpRequest request{.url = server.url(QStringLiteral("/file"))};
            const std::unique_ptr<HttpStream> answer = co_await client.open(request, StreamLimits{});
            // A named local, so the callback stays alive in the coroutine's frame for as long as
            // the save is awaited.
            const std::function<void(qint64)> note = [&](qint64 total) { written.push_back(total); };
            co_return co_await saveBody(*answer, file, QStringLiteral("installer.exe"), cap, note);
        };
        if (cap == body.size()) {
            const SavedBody saved = awaitTask(save());
            EXPECT_EQ(saved.bytes, body.size());
            EXPECT_EQ(saved.sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256));
            ASSERT_FALSE(written.empty());
            // The callback is given the running total, not the size of each piece, so its last
            // value equals the whole body.
            EXPECT_EQ(written.back(), body.size());
            // Closing flushes what QFile still buffers; before that the size on disk could be too
            // small.
            file.close();
            EXPECT_EQ(QFileInfo(file).size(), body.size());
        } else {
            try {
                awaitTask(save());
                ADD_FAILURE() << "Expected BodyTooLarge";
            } catch (const HttpError& error) {
                EXPECT_EQ(error.kind(), HttpError::Kind::BodyTooLarge);
            }
            file.close();
            // Part of the body may remain in the file after a refusal, but what is written must
            // never exceed the cap.
            EXPECT_LE(QFileInfo(file).size(), cap);
        }
    }
}
