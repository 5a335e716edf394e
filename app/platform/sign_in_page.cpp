/*
 * Signs a user in through the browser and catches the redirect on a one-off HTTP server bound to
 * the loopback address. openSignInPage has to listen first, because the port goes into the
 * redirect address given to makeAddress; the address it gets back then supplies the state to
 * expect, before the browser opens. Incoming bytes pass from accept to read, which gathers a
 * request head, turns away what is not the redirect and hands the matching query to complete. That
 * settles the future once, and a timeout or the page's destruction settles it with nothing.
 */
#include "platform/sign_in_page.h"

#include <QDesktopServices>
#include <QFuture>
#include <QHostAddress>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace ulvek {

namespace {

// A browser's request head is far smaller; anything larger is not the redirect.
constexpr qsizetype maxRequestHead = 16 * 1024;

QString formDecode(QByteArray part)
{
    // Pluses go first: after percent-decoding, an encoded plus would look the same as a space.
    // "a%2Bb+c" gives "a+b c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// A query's pairs decoded as a form; the first of a repeated name counts.
RedirectParameters parametersOf(const QByteArray& query)
{
    RedirectParameters parameters;
    if (query.isEmpty())
        return parameters;
    for (const QByteArray& pair : query.split('&')) {
        // Splits at the first equals sign, so "state=a=b" keeps "a=b" as its value. A name without
        // one is still entered, with a null value.
        const qsizetype equals = pair.indexOf('=');
        const QString name = formDecode(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : formDecode(pair.mid(equals + 1));
        parameters.emplace(name, value);
    }
    return parameters;
}

std::optional<QString> valueOf(const RedirectParameters& parameters, const QString& name)
{
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::nullopt : std::optional(found->second);
}

QByteArray answerPage(bool signedIn)
{
    const QByteArray heading = signedIn ? "Signed in" : "Sign-in was cancelled";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Ulvek</title></head>\n"
           "<body style=\"font-family: sans-serif; background: #0b0d10; color: #eee; text-align: center; "
           "margin-top: 15vh;\">\n<h2>" +
        heading + "</h2>\n<p>You can close this tab and go back to Ulvek.</p>\n</body></html>\n";
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    default:
        return "Not Found";
    }
}

// The short-lived server the browser comes back to. Each connection carries one request and is closed
// after its answer.
class LoopbackPage : public QObject {
public:
    explicit LoopbackPage(std::chrono::milliseconds waitLimit) : waitLimit_(waitLimit)
    {
        // The promise starts here but the timer does not: the limit counts from startWaiting.
        promise_.start();
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { complete(std::nullopt); });
        connect(&server_, &QTcpServer::newConnection, this, &LoopbackPage::accept);
    }

    ~LoopbackPage() override
    {
        if (!done_)
            complete(std::nullopt);
    }

    void listen()
    {
        if (!server_.listen(QHostAddress(QHostAddress::LocalHost), 0))
            throw std::runtime_error("The sign-in page cannot listen: " + server_.errorString().toStdString());
    }

    quint16 port() const { return server_.serverPort(); }

    // Until it is known, no redirect is taken.
    void expectState(std::optional<QString> state)
    {
        // An address without a state stores nullopt, which only a redirect without one equals.
        // stateKnown_ tells that apart from a state not yet set.
        expectedState_ = std::move(state);
        stateKnown_ = true;
    }

    void startWaiting() { timer_.start(waitLimit_); }

    QFuture<std::optional<RedirectParameters>> future() { return promise_.future(); }

private:
    void accept()
    {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // Makes the socket a child of the page, where complete finds it to abort it.
            socket->setParent(this);
            // One buffer per connection, since a request head may arrive in several pieces.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] { read(socket, *head); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket* socket, QByteArray& head)
    {
        if (done_ || socket->property("answered").toBool())
            return;
        head += socket->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        // No blank line yet: wait for more bytes, unless over 16384 have already gathered.
        if (end < 0) {
            if (head.size() > maxRequestHead)
                answer(socket, 400, {});
            return;
        }
        // "GET /?code=abc&state=xyz HTTP/1.1" splits into three parts, and the middle one is the
        // target.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            answer(socket, 400, {});
            return;
        }
        // A well-formed request, even a stray one, begins the full wait again. An inactive timer
        // is left alone, so a request before startWaiting does not start the limit.
        if (timer_.isActive())
            timer_.start(waitLimit_);
        const QByteArray& target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        RedirectParameters parameters = parametersOf(question < 0 ? QByteArray() : target.mid(question + 1));
        const bool signedIn = parameters.count(QStringLiteral("code")) > 0;
        if (!signedIn && parameters.count(QStringLiteral("error")) == 0) {
            answer(socket, 404, {}); // the page icon, a stray visit
            return;
        }
        // A mismatch costs only this connection; the page goes on waiting for the right redirect.
        if (!stateKnown_ || valueOf(parameters, QStringLiteral("state")) != expectedState_) {
            answer(socket, 400, {}); // not the answer to this sign-in
            return;
        }
        answer(socket, 200, answerPage(signedIn));
        // The answered connection outlives the server until its page is out.
        socket->setParent(nullptr);
        // The socket is the timer's context, so the abort is dropped if the socket is deleted
        // first.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        else
            socket->deleteLater();
        complete(std::move(parameters));
    }

    void answer(QTcpSocket* socket, int status, const QByteArray& body)
    {
        // Further bytes on this connection make read return at once, so it gets no second answer.
        socket->setProperty("answered", true);
        QByteArray message = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
        if (!body.isEmpty())
            message += "Content-Type: text/html; charset=utf-8\r\n";
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(message);
        socket->flush();
        socket->disconnectFromHost();
    }

    void complete(std::optional<RedirectParameters> result)
    {
        if (done_)
            return;
        // Set before the sockets are aborted, so anything the aborts set off finds the page
        // already finished.
        done_ = true;
        timer_.stop();
        server_.close();
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            socket->abort();
        promise_.addResult(std::move(result));
        promise_.finish();
    }

    std::chrono::milliseconds waitLimit_;
    QTcpServer server_;
    QTimer timer_;
    QPromise<std::optional<RedirectParameters>> promise_;
    std::optional<QString> expectedState_;
    bool stateKnown_ = false;
    bool done_ = false;
};

} // namespace

bool openInDefaultBrowser(const QUrl& address)
{
    return QDesktopServices::openUrl(address);
}

QCoro::Task<std::optional<RedirectParameters>> openSignInPage(AuthorizationAddress makeAddress,
                                                              SignInPageOptions options)
{
    // Destroying the page closes the server, whichever way this ends.
    const auto page = std::make_unique<LoopbackPage>(options.waitLimit);
    page->listen();
    const QString redirect = QStringLiteral("http://localhost:%1/").arg(page->port());
    const QUrl address = co_await makeAddress(redirect);
    // Taken fully encoded, so the state is decoded once, by the same code that decodes the
    // redirect's.
    page->expectState(valueOf(parametersOf(address.query(QUrl::FullyEncoded).toLatin1()), QStringLiteral("state")));
    if (!options.openBrowser || !options.openBrowser(address))
        co_return std::nullopt;
    page->startWaiting();
    co_return co_await page->future();
}

} // namespace ulvek
