/*
 * Runs a small HTTP/1 server on Qt's event loop that gives prepared answers to the clients a test
 * drives. Each accepted socket gets a Connection, which gathers bytes until a request is whole,
 * logs it, asks Impl::answerFor() for an Answer and plays that back with its delay, trickle, stall
 * or early close. Connections share the Impl's routes, log and counters and belong to its
 * QTcpServer. Traffic moves only while the event loop runs, and a connection takes its next
 * request only once the current answer has ended.
 */
#include "support/test_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <map>
#include <stdexcept>

namespace ulvek::test {

namespace {

// The phrase for an answer that names no reason of its own. A status outside the list still gets a
// word.
QByteArray usualReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 412:
        return "Precondition Failed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QString formDecode(QByteArray part)
{
    // Must come before the percent decoding, or an encoded plus would turn into a blank too:
    // "a+b%2Bc" gives "a b+c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

} // namespace

// Keeps order and repeated names. "a=1&b&c=x=y" gives a with "1", b with an empty value and c with
// "x=y", as only the first equals sign divides.
QList<std::pair<QString, QString>> formFields(const QByteArray& encoded)
{
    QList<std::pair<QString, QString>> items;
    // Splitting empty input would give one empty piece, and so a field without a name.
    if (encoded.isEmpty())
        return items;
    for (const QByteArray& pair : encoded.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            items.emplaceBack(formDecode(pair), QString());
        else
            items.emplaceBack(formDecode(pair.left(equals)), formDecode(pair.mid(equals + 1)));
    }
    return items;
}

// The first value wins when a name is repeated; no value at all means the name is absent, unlike
// an empty one.
std::optional<QString> ServedRequest::queryValue(const QString& name) const
{
    for (const auto& [key, value] : queryItems())
        if (key == name)
            return value;
    return std::nullopt;
}

Answer Answer::json(QByteArray body, int status)
{
    Answer answer;
    answer.status = status;
    answer.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    answer.body = std::move(body);
    return answer;
}

Answer Answer::text(QByteArray body, int status)
{
    Answer answer;
    answer.status = status;
    answer.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
    answer.body = std::move(body);
    return answer;
}

Answer Answer::bare(int status)
{
    Answer answer;
    answer.status = status;
    return answer;
}

Answer Answer::redirect(int code, QByteArray location)
{
    Answer answer;
    answer.status = code;
    answer.headers.emplaceBack("Location", std::move(location));
    return answer;
}

// The request is still taken and logged, but no byte comes back and the connection stays open.
Answer Answer::stall()
{
    Answer answer;
    answer.silent = true;
    return answer;
}

// The bytes go out as they are, with no status line or headers added, and then the connection
// closes.
Answer Answer::garbage(QByteArray bytes)
{
    Answer answer;
    answer.raw = std::move(bytes);
    return answer;
}

// The body is asked for piece by piece while it is sent, so it need not fit in memory. The
// function must return exactly the length asked for, because the announced length comes from size.
Answer Answer::generated(qint64 size, std::function<QByteArray(qint64 offset, qint64 length)> generate)
{
    Answer answer;
    answer.headers.emplaceBack("Content-Type", "application/octet-stream");
    answer.generate = std::move(generate);
    answer.generatedSize = size;
    return answer;
}

// This and the modifiers below work on a temporary and move it on, so calls can be chained; a
// named Answer needs std::move. Headers are added, not replaced.
Answer Answer::withHeader(QByteArray name, QByteArray value) &&
{
    headers.emplaceBack(std::move(name), std::move(value));
    return std::move(*this);
}

Answer Answer::delayed(std::chrono::milliseconds wait) &&
{
    delay = wait;
    return std::move(*this);
}

// The head goes out whole, then this many bytes at each interval. With inChunks() the number is
// also the chunk size.
Answer Answer::trickled(qsizetype bytes, std::chrono::milliseconds every) &&
{
    trickleBytes = bytes;
    trickleEvery = every;
    return std::move(*this);
}

// Counts bytes after the head. The announced length stays that of the full body, so the client
// sees it cut short.
Answer Answer::closedAfter(qsizetype bodyBytes) &&
{
    closeAfter = bodyBytes;
    return std::move(*this);
}

Answer Answer::stalledAfter(qsizetype bodyBytes) &&
{
    stallAfter = bodyBytes;
    return std::move(*this);
}

Answer Answer::inChunks() &&
{
    chunked = true;
    return std::move(*this);
}

Answer Answer::withoutLength() &&
{
    unframed = true;
    return std::move(*this);
}

struct TestHttpServer::Impl {
    // Declared before the listening server, so they outlive the connections it owns.
    std::map<std::pair<QByteArray, QByteArray>, Handler> exact;
    std::vector<std::tuple<QByteArray, QByteArray, Handler>> prefixes;
    Handler fallback;
    std::vector<ServedRequest> requests;
    int accepted = 0;
    int open = 0;
    QTcpServer server;

    // An exact path wins, then the longest matching prefix, then the fallback, then a 404. For
    // "/a/b/c" the prefix "/a/b" beats "/a". The method must match as well, so a GET route does
    // not serve HEAD.
    Answer answerFor(const ServedRequest& request)
    {
        const Handler* handler = nullptr;
        if (const auto found = exact.find({request.method, request.path}); found != exact.end()) {
            handler = &found->second;
        } else {
            // Starts below zero so that an empty prefix can match too.
            qsizetype longest = -1;
            for (const auto& [method, prefix, candidate] : prefixes) {
                if (method == request.method && request.path.startsWith(prefix) && prefix.size() > longest) {
                    longest = prefix.size();
                    handler = &candidate;
                }
            }
        }
        if (!handler && fallback)
            handler = &fallback;
        if (!handler)
            return Answer::text("No route for " + request.method + " " + request.path, 404);
        // Handlers run inside a Qt slot, and an exception must not travel through the event loop,
        // so it becomes a 500 that carries its message.
        try {
            return (*handler)(request);
        } catch (const std::exception& error) {
            return Answer::text(error.what(), 500);
        } catch (...) {
            return Answer::text("The handler failed.", 500);
        }
    }
};

namespace {

// One client connection: reads requests one after another and plays each one's answer.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, TestHttpServer::Impl& server, int id)
        : QObject(&server.server), socket_(socket), server_(server), id_(id)
    {
        // The connection is a child of the listening server and takes the socket over as its own
        // child, so destroying the server ends both.
        ++server_.open;
        socket_->setParent(this);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &Connection::sendStep);
        connect(socket_, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket_, &QTcpSocket::bytesWritten, this, &Connection::pump);
        connect(socket_, &QTcpSocket::disconnected, this, &Connection::onDisconnected);
    }
    // The count falls on deletion, which follows the disconnect in a later turn of the event loop.
    ~Connection() override { --server_.open; }

private:
    // What happens once the bytes up to the limit are out: carry on with the connection, close it,
    // or hold it open in silence.
    enum class End { KeepGoing, Close, Stall };

    void onReadyRead()
    {
        // Bytes that come during an answer are only collected; serveBuffered() returns at once
        // while busy_ is set.
        buffer_ += socket_->readAll();
        serveBuffered();
    }

    void onDisconnected()
    {
        gone_ = true;
        timer_.stop();
        // The signal can arrive from within a write or flush of this object, so it is deleted
        // later rather than here, and only once.
        if (!deleting_) {
            deleting_ = true;
            deleteLater();
        }
    }

    void serveBuffered()
    {
        // An answer that ends inside play() clears busy_, and the loop goes straight on to the
        // next buffered request. A delayed or trickled one ends the loop, and endAnswer() takes it
        // up again.
        while (!busy_ && !gone_) {
            bool malformed = false;
            std::optional<ServedRequest> request = takeRequest(malformed);
            // After a bad request nobody can tell where the next one starts, so the connection is
            // closed after the 400.
            if (malformed) {
                busy_ = true;
                Answer answer = Answer::text("Malformed request", 400);
                answer.closeConnection = true;
                play(answer, false, false);
                return;
            }
            if (!request)
                return;
            const bool keepAlive = wantsKeepAlive(*request);
            const bool headOnly = request->method == "HEAD";
            // Logged before the handler runs, so stalled and failing requests are on record too.
            server_.requests.push_back(*request);
            busy_ = true;
            play(server_.answerFor(*request), keepAlive, headOnly);
        }
    }

    static bool wantsKeepAlive(const ServedRequest& request)
    {
        const QByteArray connection = request.header("Connection").value_or(QByteArray()).toLower();
        return !connection.contains("close");
    }

    // Takes one whole request from the buffer, or nothing while it is incomplete.
    std::optional<ServedRequest> takeRequest(bool& malformed)
    {
        const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // The limit covers only a head whose end has not come; a body may be larger.
            malformed = buffer_.size() > 64 * 1024;
            return std::nullopt;
        }
        const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            malformed = true;
            return std::nullopt;
        }
        ServedRequest request;
        request.connection = id_;
        request.method = requestLine[0];
        request.target = requestLine[1];
        // Only the first question mark divides: "/a?x=1?y" has the path "/a" and the query
        // "x=1?y". The path stays percent-encoded, and routes are compared with it in that form.
        const qsizetype question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Zero is refused as well, since it means a header without a name.
            if (colon <= 0) {
                malformed = true;
                return std::nullopt;
            }
            request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }

        // Nothing leaves the buffer until the request is whole; an incomplete one is parsed again
        // from its start when more bytes come.
        qsizetype position = headEnd + 4;
        const QByteArray encoding = request.header("Transfer-Encoding").value_or(QByteArray()).toLower();
        if (encoding.contains("chunked")) {
            while (true) {
                const qsizetype lineEnd = buffer_.indexOf("\r\n", position);
                if (lineEnd < 0)
                    return std::nullopt;
                bool ok = false;
                // The size is hexadecimal and anything after a semicolon is dropped: "1a;x=1"
                // means 26 bytes.
                const qsizetype size =
                    buffer_.mid(position, lineEnd - position).split(';').front().trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    malformed = true;
                    return std::nullopt;
                }
                // A chunk is its size line, the data and a closing line break. "5\r\nhello\r\n"
                // takes 1 + 2 + 5 + 2 = 10 bytes, and position moves past all of them.
                if (buffer_.size() < lineEnd + 2 + size + 2)
                    return std::nullopt;
                request.body += buffer_.mid(lineEnd + 2, size);
                position = lineEnd + 2 + size + 2;
                if (size == 0)
                    break; // no trailers are sent by the clients under test
            }
        } else if (const auto length = request.header("Content-Length")) {
            bool ok = false;
            const qsizetype size = length->toLongLong(&ok);
            if (!ok || size < 0) {
                malformed = true;
                return std::nullopt;
            }
            if (buffer_.size() < position + size)
                return std::nullopt;
            request.body = buffer_.mid(position, size);
            position += size;
        }
        // Takes out this request alone and leaves any that follow it in the buffer.
        buffer_.remove(0, position);
        return request;
    }

    void play(const Answer& answer, bool keepAlive, bool headOnly)
    {
        if (answer.silent)
            return; // busy for good: later requests on this connection wait too
        if (answer.raw) {
            // All of it counts as head and trickling is off, so it leaves in one step.
            pending_ = *answer.raw;
            headSize_ = pending_.size();
            limit_ = pending_.size();
            end_ = End::Close;
        } else {
            // With no length and no chunks the client can tell the end of the body only by the
            // close.
            closeAfterThis_ = !keepAlive || answer.closeConnection || answer.unframed;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                (answer.reason.isEmpty() ? usualReason(answer.status) : answer.reason) + "\r\n";
            for (const auto& [name, value] : answer.headers)
                head += name + ": " + value + "\r\n";
            // A Content-Length among the answer's own headers is kept, so a test can announce a
            // length that differs from the body.
            if (answer.chunked)
                head += "Transfer-Encoding: chunked\r\n";
            else if (!answer.unframed && !findHeader(answer.headers, "Content-Length"))
                head += "Content-Length: " +
                    QByteArray::number(answer.generate ? answer.generatedSize : answer.body.size()) + "\r\n";
            if (closeAfterThis_)
                head += "Connection: close\r\n";
            head += "\r\n";

            if (answer.generate) {
                // Generated bodies bypass pending_ and the timer: they are written at once and
                // then as the socket drains.
                playGenerated(answer, head, headOnly);
                return;
            }
            QByteArray body;
            if (!headOnly) {
                if (answer.chunked) {
                    const qsizetype piece =
                        answer.trickleBytes > 0 ? answer.trickleBytes : std::max<qsizetype>(1, answer.body.size());
                    // Ten bytes trickled by four become chunks of 4, 4 and 2; without trickling
                    // the body is a single chunk. The zero chunk after the loop ends the body.
                    for (qsizetype at = 0; at < answer.body.size(); at += piece) {
                        const QByteArray chunk = answer.body.mid(at, piece);
                        body += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
                    }
                    body += "0\r\n\r\n";
                } else {
                    body = answer.body;
                }
            }
            headSize_ = head.size();
            pending_ = head + body;
            limit_ = pending_.size();
            end_ = End::KeepGoing;
            if (answer.closeAfter) {
                // With a head of 100 bytes, a body of 50 and a cut after 20, the limit is 120; a
                // cut beyond the body leaves it at 150. Closing takes precedence if a stall is set
                // too.
                limit_ = headSize_ + std::min(*answer.closeAfter, body.size());
                end_ = End::Close;
            } else if (answer.stallAfter) {
                limit_ = headSize_ + std::min(*answer.stallAfter, body.size());
                end_ = End::Stall;
            }
        }
        sent_ = 0;
        trickleBytes_ = answer.raw ? 0 : answer.trickleBytes;
        trickleEvery_ = answer.trickleEvery;
        if (answer.delay.count() > 0)
            timer_.start(answer.delay);
        else
            sendStep();
    }

    void sendStep()
    {
        if (gone_)
            return;
        // With a head of 100 bytes, a limit of 130 and a trickle of 12, the steps end at 100, 112,
        // 124 and 130. Without trickling one step reaches the limit.
        qsizetype until = limit_;
        if (trickleBytes_ > 0)
            until = sent_ < headSize_ ? std::min(limit_, headSize_) : std::min(limit_, sent_ + trickleBytes_);
        socket_->write(pending_.mid(sent_, until - sent_));
        // Sent at once rather than when the socket says it can take more: under wine that word may never
        // come once the client has gone, and a failing send is then the only sign that it has.
        socket_->flush();
        // The flush may have found the client gone and run onDisconnected(); going on would start
        // the timer it has just stopped.
        if (gone_)
            return;
        sent_ = until;
        if (sent_ < limit_) {
            timer_.start(trickleEvery_);
            return;
        }
        endAnswer();
    }

    void playGenerated(const Answer& answer, const QByteArray& head, bool headOnly)
    {
        generate_ = answer.generate;
        generatedSent_ = 0;
        // A HEAD request leaves nothing to generate, so pump() goes straight to endAnswer().
        generatedLimit_ = headOnly ? 0 : answer.generatedSize;
        end_ = End::KeepGoing;
        if (answer.closeAfter) {
            generatedLimit_ = std::min(generatedLimit_, qint64(*answer.closeAfter));
            end_ = End::Close;
        } else if (answer.stallAfter) {
            generatedLimit_ = std::min(generatedLimit_, qint64(*answer.stallAfter));
            end_ = End::Stall;
        }
        socket_->write(head);
        pump();
    }

    // Writes more of a generated body while the socket's queue is short.
    void pump()
    {
        // bytesWritten fires for ordinary answers too; an empty generate_ marks those and they are
        // left alone.
        if (!generate_ || gone_)
            return;
        constexpr qint64 piece = 256 * 1024;
        // Tops the queue up only while it holds less than 1 MiB; bytesWritten calls back for the
        // rest. A body of 600 KiB goes out as 256, 256 and 88.
        while (generatedSent_ < generatedLimit_ && socket_->bytesToWrite() < 4 * piece) {
            const qint64 length = std::min(piece, generatedLimit_ - generatedSent_);
            socket_->write(generate_(generatedSent_, length));
            generatedSent_ += length;
        }
        if (generatedSent_ >= generatedLimit_) {
            // Cleared first, as bytesWritten still fires while the queue empties and would
            // otherwise end the same answer again.
            generate_ = {};
            endAnswer();
        }
    }

    void endAnswer()
    {
        switch (end_) {
        // busy_ stays set, so later requests on this connection are never taken up.
        case End::Stall:
            return;
        case End::Close:
            // Set before the call, which can report the disconnect at once, and it keeps buffered
            // requests from being served meanwhile.
            gone_ = true;
            socket_->disconnectFromHost(); // what was written still goes out first
            return;
        case End::KeepGoing:
            if (closeAfterThis_) {
                gone_ = true;
                socket_->disconnectFromHost();
                return;
            }
            busy_ = false;
            pending_.clear();
            // Requests that came while this answer was played; queued so a long pipeline never recurses.
            QTimer::singleShot(0, this, [this] { serveBuffered(); });
            return;
        }
    }

    QTcpSocket* socket_;
    TestHttpServer::Impl& server_;
    int id_;
    // Serves both the first delay and the pauses between trickled pieces.
    QTimer timer_;
    QByteArray buffer_;
    // Set from the moment a request is taken until its answer has ended.
    bool busy_ = false;
    bool gone_ = false; // closing or closed: nothing more is sent
    bool deleting_ = false;

    QByteArray pending_;
    qsizetype headSize_ = 0;
    qsizetype sent_ = 0;
    // Where sending stops in pending_, counted with the head; sent_ never passes it.
    qsizetype limit_ = 0;
    qsizetype trickleBytes_ = 0;
    std::chrono::milliseconds trickleEvery_{0};
    End end_ = End::KeepGoing;
    bool closeAfterThis_ = false;

    std::function<QByteArray(qint64, qint64)> generate_;
    qint64 generatedSent_ = 0;
    qint64 generatedLimit_ = 0;
};

} // namespace

TestHttpServer::TestHttpServer(const QHostAddress& address, quint16 port) : impl_(std::make_unique<Impl>())
{
    // Port 0 lets the system choose a free one, which port() then tells.
    if (!impl_->server.listen(address, port))
        throw std::runtime_error("The test server cannot listen: " + impl_->server.errorString().toStdString());
    QObject::connect(&impl_->server, &QTcpServer::newConnection, &impl_->server, [impl = impl_.get()] {
        // One signal can stand for several waiting clients, so all are taken. Each Connection
        // deletes itself after its disconnect, and ids count from 1.
        while (QTcpSocket* socket = impl->server.nextPendingConnection())
            new Connection(socket, *impl, ++impl->accepted);
    });
}

// Defined here because deleting the Impl needs its full type.
TestHttpServer::~TestHttpServer() = default;

quint16 TestHttpServer::port() const
{
    return impl_->server.serverPort();
}

QString TestHttpServer::base() const
{
    return QStringLiteral("http://%1:%2").arg(impl_->server.serverAddress().toString()).arg(port());
}

QUrl TestHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(base() + pathAndQuery);
}

// Registering the same method and path again replaces the handler.
void TestHttpServer::route(const QByteArray& method, const QByteArray& path, Handler handler)
{
    impl_->exact[{method, path}] = std::move(handler);
}

void TestHttpServer::route(const QByteArray& method, const QByteArray& path, Answer answer)
{
    // The same answer is given to every request on this route.
    route(method, path, [answer = std::move(answer)](const ServedRequest&) { return answer; });
}

void TestHttpServer::routePrefix(const QByteArray& method, const QByteArray& prefix, Handler handler)
{
    auto& prefixes = impl_->prefixes;
    // An earlier entry has to go: answerFor() takes only a strictly longer prefix, so the old
    // handler would keep winning over the new one.
    prefixes.erase(
        std::remove_if(prefixes.begin(), prefixes.end(),
                       [&](const auto& entry) { return std::get<0>(entry) == method && std::get<1>(entry) == prefix; }),
        prefixes.end());
    prefixes.emplace_back(method, prefix, std::move(handler));
}

void TestHttpServer::fallback(Handler handler)
{
    impl_->fallback = std::move(handler);
}

// Refers to the live log, which grows as requests arrive and is emptied by clearRequests().
const std::vector<ServedRequest>& TestHttpServer::requests() const
{
    return impl_->requests;
}

// Gives copies, whatever the method, and compares the path without its query.
std::vector<ServedRequest> TestHttpServer::requestsTo(const QByteArray& path) const
{
    std::vector<ServedRequest> matching;
    for (const ServedRequest& request : impl_->requests)
        if (request.path == path)
            matching.push_back(request);
    return matching;
}

void TestHttpServer::clearRequests()
{
    impl_->requests.clear();
}

// Counts connections, not requests, so two requests over one kept-open connection count once.
int TestHttpServer::connectionsAccepted() const
{
    return impl_->accepted;
}

int TestHttpServer::connectionsOpen() const
{
    return impl_->open;
}

// The port is free again on return and nothing reserves it, so another program could still take
// it.
quint16 TestHttpServer::unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw std::runtime_error("No free port on 127.0.0.1");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace ulvek::test
