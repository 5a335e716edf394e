#pragma once

#include "data/lookup/http_client.h"
#include "support/async.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ulvek::test {

// Name=value pairs of a form-encoded text (a query or a form body): "+" is a blank, then
// percent-decoding, then UTF-8.
QList<std::pair<QString, QString>> formFields(const QByteArray& encoded);

// One request as it arrived, nothing decoded but the chunked framing of its body.
struct ServedRequest {
    int connection = 0; // which connection it came on, counted from 1
    QByteArray method;
    QByteArray target; // "/a/b?x=1", as sent
    QByteArray path;   // before "?"
    QByteArray query;  // after "?", empty without one
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const { return findHeader(headers, name); }
    // The query's pairs decoded as a form: "+" is a blank, then percent-decoding, then UTF-8.
    QList<std::pair<QString, QString>> queryItems() const { return formFields(query); }
    std::optional<QString> queryValue(const QString& name) const;
};

// What the server sends back for one request: an ordinary answer, or one of the ways a server or the
// network fails. Build one with the helpers, then adjust it:
//   Answer::json(R"({"a":1})").delayed(100ms)       Answer::text("x", 500)
//   Answer::json(big).closedAfter(10)               Answer::stall()
struct Answer {
    int status = 200;
    QByteArray reason; // the usual phrase when empty
    HttpHeaders headers;
    QByteArray body;

    // Framing. Content-Length is added unless a header gives one (so a lying length can be scripted),
    // the body is chunked, or the length is left out and the closing connection ends the body.
    bool chunked = false;
    bool unframed = false;
    // Time before the first byte of the answer.
    std::chrono::milliseconds delay{0};
    // The body in pieces of this many bytes, one every `trickleEvery` (0: all at once).
    qsizetype trickleBytes = 0;
    std::chrono::milliseconds trickleEvery{0};
    // Cuts the answer after this many bytes of the body as sent (chunk framing included), then the
    // connection is closed, or kept open with nothing more sent.
    std::optional<qsizetype> closeAfter;
    std::optional<qsizetype> stallAfter;
    // Nothing at all is sent; the connection stays open until the client gives up.
    bool silent = false;
    // These bytes instead of an HTTP answer, then the connection is closed.
    std::optional<QByteArray> raw;
    // Close the connection after this answer even when the client would keep it.
    bool closeConnection = false;
    // A body made while it is sent instead of `body`, `generatedSize` bytes from `generate` (offset,
    // length), written only as fast as the client takes it, so that a large body costs no memory. Its
    // length is declared unless withoutLength(); closedAfter and stalledAfter apply, delays and trickling
    // do not.
    std::function<QByteArray(qint64 offset, qint64 length)> generate;
    qint64 generatedSize = 0;

    static Answer json(QByteArray body, int status = 200);
    static Answer text(QByteArray body, int status = 200);
    static Answer bare(int status); // no body
    static Answer redirect(int code, QByteArray location);
    static Answer stall();
    static Answer garbage(QByteArray bytes);
    static Answer generated(qint64 size, std::function<QByteArray(qint64 offset, qint64 length)> generate);

    Answer withHeader(QByteArray name, QByteArray value) &&;
    Answer delayed(std::chrono::milliseconds wait) &&;
    Answer trickled(qsizetype bytes, std::chrono::milliseconds every) &&;
    Answer closedAfter(qsizetype bodyBytes) &&;
    Answer stalledAfter(qsizetype bodyBytes) &&;
    Answer inChunks() &&;
    Answer withoutLength() &&;
};

// An HTTP/1.1 server on 127.0.0.1 (or another loopback address) at a port of the system's choosing, run by the event loop of the
// thread that made it (tests spin that loop while they wait, so server and client share it). It answers
// by route, records every request and keeps connections alive as HTTP/1.1 clients expect.
class TestHttpServer {
public:
    using Handler = std::function<Answer(const ServedRequest&)>;

    // Throws when it cannot listen there (another loopback address, a port taken).
    explicit TestHttpServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:PORT", with the address it listens on
    QString base() const;
    QUrl url(const QString& pathAndQuery) const;

    // Requests for exactly this path (the query aside). A later route for the same method and path
    // replaces the earlier one.
    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void route(const QByteArray& method, const QByteArray& path, Answer answer);
    // Requests whose path begins with the prefix, when no exact route matches; the longest prefix wins.
    void routePrefix(const QByteArray& method, const QByteArray& prefix, Handler handler);
    // Requests no route matches; without it they get 404. A handler that throws gives a 500 whose
    // body is the exception's text.
    void fallback(Handler handler);

    const std::vector<ServedRequest>& requests() const;
    std::vector<ServedRequest> requestsTo(const QByteArray& path) const;
    void clearRequests();
    // Connections accepted so far, and those still open.
    int connectionsAccepted() const;
    int connectionsOpen() const;

    // A port on 127.0.0.1 that nothing listens on (it was free a moment ago), for refused connections.
    static quint16 unusedPort();

    struct Impl; // the connections reach it

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace ulvek::test
