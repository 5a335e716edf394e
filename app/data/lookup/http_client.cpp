/*
 * Runs HTTP requests on Qt's network manager as coroutines, with the body either collected in
 * memory or handed on piece by piece. A collected request uses one Transfer per hop, whose Outcome
 * send throws, returns or follows as a redirect under a shared deadline. A streamed one keeps a
 * State that turns Qt's signals into wake-ups for a single waiting reader: open waits there for
 * the headers, then next and saveBody pull the body. Network failures surface as HttpError, while
 * 4xx and 5xx answers are ordinary responses. The remaining functions decode bodies strictly and
 * encode form fields.
 */
#include "data/lookup/http_client.h"
#include "data/db/write_whole.h"

#include "data/db/errors.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileDevice>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

// Carries a failure as a value through the future, so that the throw happens in the awaiting
// coroutine; response counts just when error is empty.
struct Outcome {
    std::optional<HttpError> error;
    HttpResponse response;
};

// Falls back to the display form when there is no host, so that a message still names something;
// that form leaves out a password.
QString hostOf(const QUrl& url)
{
    return url.host().isEmpty() ? url.toDisplayString() : url.host();
}

HttpError cancelled(const QUrl& url)
{
    return HttpError(HttpError::Kind::Cancelled, QStringLiteral("The request to %1 was cancelled.").arg(hostOf(url)),
                     url);
}

HttpError tooLarge(const QUrl& url, qint64 maxBodyBytes)
{
    return HttpError(HttpError::Kind::BodyTooLarge,
                     QStringLiteral("The answer from %1 is larger than %2 bytes.").arg(hostOf(url)).arg(maxBodyBytes),
                     url);
}

// The errors Qt makes of 4xx and 5xx answers; for a caller they are answers like any other.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError: // 400
    case QNetworkReply::AuthenticationRequiredError:   // 401
    case QNetworkReply::ContentAccessDenied:           // 403
    case QNetworkReply::ContentNotFoundError:          // 404
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    // Qt's catch-all for 4xx codes without a value of their own, such as 429; UnknownServerError
    // does the same for 5xx, such as 502.
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// One request and its answer, without redirects. Lives as a child of its reply and ends with it; the
// future always gets exactly one outcome, also when the reply is destroyed early.
class Transfer : public QObject {
public:
    // remainingMs is what the earlier hops left of the deadline and sets the timer; timeout is the
    // full allowance and serves the message.
    Transfer(QNetworkReply* reply, const QUrl& url, qint64 remainingMs, std::chrono::milliseconds timeout,
             qint64 maxBodyBytes, bool headOnly)
        : QObject(reply), reply_(reply), url_(url), timeout_(timeout), maxBodyBytes_(maxBodyBytes), headOnly_(headOnly)
    {
        promise_.start();
        connect(reply, &QNetworkReply::metaDataChanged, this, &Transfer::checkDeclaredLength);
        connect(reply, &QNetworkReply::readyRead, this, &Transfer::take);
        connect(reply, &QNetworkReply::finished, this, &Transfer::finish);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            stop(HttpError(
                HttpError::Kind::TimedOut,
                QStringLiteral("No complete answer from %1 within %2 ms.").arg(hostOf(url_)).arg(timeout_.count()),
                url_));
        });
        // A used-up deadline gives 0, which fires from the event loop; the upper bound keeps the
        // narrowing to int in range.
        timer_.start(static_cast<int>(std::clamp<qint64>(remainingMs, 0, std::numeric_limits<int>::max())));
        // A reply that has already ended may emit nothing more. Queued, finish runs after the
        // caller has taken the future, and done_ makes a second call harmless.
        if (reply->isFinished())
            QMetaObject::invokeMethod(this, &Transfer::finish, Qt::QueuedConnection);
    }

    // Reached without an outcome when the reply is destroyed early, for example along with its
    // manager; the waiting coroutine then gets a cancellation instead of a future without a
    // result.
    ~Transfer() override
    {
        if (!done_)
            complete(Outcome{cancelled(url_), {}});
    }

    QFuture<Outcome> future() { return promise_.future(); }

private:
    void checkDeclaredLength()
    {
        // An answer to HEAD may declare the length a GET would have had although no body follows,
        // so the cap does not apply.
        if (done_ || headOnly_)
            return;
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBodyBytes_)
            stop(tooLarge(url_, maxBodyBytes_));
    }

    void take()
    {
        if (done_ || stopping_)
            return;
        // Never more than one byte past the cap is held; the rest stays in Qt's buffer until the abort.
        body_.append(reply_->read(maxBodyBytes_ + 1 - body_.size()));
        // With a cap of 10 and 8 bytes held, the read above asks for at most 3: ending at 10
        // passes, while reaching 11 proves the body too large.
        if (body_.size() > maxBodyBytes_)
            stop(tooLarge(url_, maxBodyBytes_));
    }

    // The first reason wins. It must be stored before abort, since abort re-enters finish through
    // the signal and finish would otherwise report a plain cancellation.
    void stop(HttpError reason)
    {
        if (done_ || stopping_)
            return;
        stopping_ = true;
        stopReason_ = std::move(reason);
        reply_->abort(); // emits finished at once
        // Covers an abort that emitted nothing because the reply had already ended. This object
        // still exists here, as finish deletes the reply by deleteLater.
        if (!done_)
            finish();
    }

    void finish()
    {
        if (done_)
            return;
        timer_.stop();
        Outcome outcome;
        // Our own reason goes before the reply's error, which after an abort says no more than
        // that the operation was cancelled.
        if (stopReason_) {
            outcome.error = stopReason_;
        } else {
            const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const QNetworkReply::NetworkError error = reply_->error();
            // A status alone is not enough: a connection lost halfway through a 200 has one too,
            // and must end as a connection error instead of a shortened body.
            if (status.isValid() && (error == QNetworkReply::NoError || isStatusError(error))) {
                // Collects what is still buffered when the reply ends, under the same cap as take.
                body_.append(reply_->read(maxBodyBytes_ + 1 - body_.size()));
                if (body_.size() > maxBodyBytes_) {
                    outcome.error = tooLarge(url_, maxBodyBytes_);
                } else {
                    outcome.response.status = status.toInt();
                    outcome.response.reason =
                        reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
                    for (const auto& [name, value] : reply_->rawHeaderPairs())
                        outcome.response.headers.emplaceBack(name, value);
                    outcome.response.body = std::move(body_);
                    outcome.response.url = url_;
                }
            } else if (error == QNetworkReply::OperationCanceledError) {
                outcome.error = cancelled(url_);
            } else {
                // Refused, reset, closed before the whole body, or bytes that are no HTTP answer.
                outcome.error =
                    HttpError(HttpError::Kind::Connection,
                              QStringLiteral("No answer from %1: %2").arg(hostOf(url_), reply_->errorString()), url_);
            }
        }
        complete(std::move(outcome));
        // Takes this object along, as the reply's child; done_ is set by then, so the destructor
        // adds no second outcome.
        reply_->deleteLater();
    }

    void complete(Outcome outcome)
    {
        // Set before the promise finishes, so that the guards in the other methods already hold
        // for whatever that sets off.
        done_ = true;
        promise_.addResult(std::move(outcome));
        promise_.finish();
    }

    // The parent of this object. It may be half destroyed while the destructor runs, which is why
    // the destructor does not touch it.
    QNetworkReply* reply_;
    QUrl url_;
    std::chrono::milliseconds timeout_;
    qint64 maxBodyBytes_;
    bool headOnly_;
    QPromise<Outcome> promise_;
    QTimer timer_;
    QByteArray body_;
    std::optional<HttpError> stopReason_;
    bool stopping_ = false;
    bool done_ = false;
};

// Sends a single hop. The Transfer belongs to the reply and needs no owner here; the future
// outlives both.
QFuture<Outcome> startTransfer(QNetworkAccessManager& manager, const HttpRequest& request,
                               const QDeadlineTimer& deadline, const HttpLimits& limits)
{
    QNetworkRequest qtRequest(request.url);
    // Redirects are followed by the caller, which decides what goes along.
    qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        qtRequest.setRawHeader(name, value);
    QNetworkReply* reply = nullptr;
    const bool headOnly = request.method == "HEAD";
    if (request.method == "GET" && request.body.isEmpty())
        reply = manager.get(qtRequest);
    else if (headOnly)
        reply = manager.head(qtRequest);
    else
        reply = manager.sendCustomRequest(qtRequest, request.method, request.body);
    auto* transfer =
        new Transfer(reply, request.url, deadline.remainingTime(), limits.timeout, limits.maxBodyBytes, headOnly);
    return transfer->future();
}

bool isWebScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

void removeHeader(HttpHeaders& headers, QByteArrayView name)
{
    headers.removeIf([name](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace

// Fills in the default port, so that an https address without a port matches one that spells out
// 443. A different scheme alone makes the origins differ.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
        a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Ignores case and gives the first match when a name is repeated. An absent header is nullopt,
// whereas a present but blank one is an empty value.
std::optional<QByteArray> findHeader(const HttpHeaders& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// The manager is shared so that send can watch it through a weak handle and notice when the client
// is gone.
HttpClient::HttpClient(HttpLimits defaults) : defaults_(defaults), manager_(std::make_shared<QNetworkAccessManager>())
{
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    return send(std::move(request), defaults_);
}

// Takes the request by value: the loop rewrites its method, headers, body and address from hop to
// hop, and a reference could dangle across a suspension.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, HttpLimits limits)
{
    // Only the weak handle is kept across suspensions: the client may be gone when the coroutine resumes.
    const std::weak_ptr<QNetworkAccessManager> managerHandle = manager_;
    // Spans the whole redirect chain: with a timeout of 10000 ms and a first hop that took 4000,
    // the second has 6000 left.
    const QDeadlineTimer deadline(limits.timeout);
    if (!request.url.isValid() || !isWebScheme(request.url))
        throw HttpError(HttpError::Kind::Connection,
                        QStringLiteral("Not a web address: %1").arg(request.url.toDisplayString()), request.url);
    for (int redirects = 0;; ++redirects) {
        QFuture<Outcome> pending;
        {
            // The strong handle ends with this block. Held across the await, it would keep the
            // manager alive after the client is destroyed, and the pending transfer would not be
            // cancelled.
            const auto manager = managerHandle.lock();
            if (!manager)
                throw cancelled(request.url);
            pending = startTransfer(*manager, request, deadline, limits);
        }
        Outcome outcome = co_await pending;
        if (outcome.error)
            throw *outcome.error;
        HttpResponse response = std::move(outcome.response);

        const int status = response.status;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const auto location = response.header("Location");
        // A redirect status without a Location leads nowhere and is returned as an ordinary
        // answer, as are other 3xx codes such as 304.
        if (!redirect || !location)
            co_return response;
        // With a limit of 2, the redirects met at counts 0 and 1 are followed and the third
        // throws; a limit of 0 refuses the first.
        if (redirects >= limits.maxRedirects)
            throw HttpError(
                HttpError::Kind::Redirect,
                QStringLiteral("More than %1 redirects from %2.").arg(limits.maxRedirects).arg(hostOf(request.url)),
                request.url);
        // Location may be relative, and is resolved against the address of this hop, not the first
        // one.
        const QUrl target = request.url.resolved(QUrl::fromEncoded(location->trimmed()));
        if (!target.isValid() || !isWebScheme(target))
            throw HttpError(
                HttpError::Kind::Redirect,
                QStringLiteral("%1 redirected to an address that is not a web address.").arg(hostOf(request.url)),
                request.url);
        if (request.url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
            throw HttpError(HttpError::Kind::Redirect,
                            QStringLiteral("%1 redirected to an unencrypted address.").arg(hostOf(request.url)),
                            request.url);
        // The headers leave the request itself, so a later hop back to the first origin goes
        // without them too.
        if (!sameOrigin(request.url, target)) {
            // What proves who the caller is was meant for the first origin alone.
            removeHeader(request.headers, "Authorization");
            removeHeader(request.headers, "Cookie");
        }
        // A 303 turns methods other than HEAD into GET, while 301 and 302 do so just for POST. 307
        // and 308 repeat the method and body unchanged.
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            if (request.method != "HEAD")
                request.method = QByteArrayLiteral("GET");
            request.body.clear();
            // These described the body just dropped and would be wrong on a request without one.
            removeHeader(request.headers, "Content-Type");
            removeHeader(request.headers, "Content-Length");
        }
        // Replaced last, as the checks above compare the old address with the new one.
        request.url = target;
    }
}

// One streamed reply: wakes the reader when headers or body bytes arrive, the reply ends, or a limit
// passes. Owned by its HttpStream; the reply may go first, when the client is destroyed.
struct HttpStream::State : QObject {
    State(QNetworkReply* answer, QUrl address, StreamLimits bounds)
        : reply(answer), url(std::move(address)), limits(bounds)
    {
        // Limits what Qt holds ahead of the reader: with the buffer full it stops reading from the
        // socket until next takes some, which slows the sender down.
        reply->setReadBufferSize(limits.bufferBytes);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (this->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                headersIn = true;
            wake();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            // Restarted with each arrival, so it measures a pause and not the whole download; that
            // is totalTimer's part.
            timer.start(limits.idle);
            wake();
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            timer.stop();
            totalTimer.stop();
            finished = true;
            wake();
        });
        // The QPointer is already null when destroyed is emitted, so the woken reader finds the
        // reply gone and reports a cancellation.
        connect(reply, &QObject::destroyed, this, [this] { wake(); });
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] {
            // Must be set before the abort, whose finished signal wakes the reader at once; the
            // reader would otherwise see a mere cancellation.
            stopReason = HttpError(
                HttpError::Kind::TimedOut,
                headersIn
                    ? QStringLiteral("Nothing more came from %1 within %2 ms.")
                          .arg(hostOf(url))
                          .arg(limits.idle.count())
                    : QStringLiteral("No answer from %1 within %2 ms.").arg(hostOf(url)).arg(limits.headers.count()),
                url);
            if (this->reply)
                this->reply->abort();
            wake();
        });
        // Counts the wait for the headers first; open and readyRead restart the same timer with
        // the idle limit.
        timer.start(limits.headers);
        if (limits.total) {
            totalTimer.setSingleShot(true);
            connect(&totalTimer, &QTimer::timeout, this, [this] {
                stopReason = HttpError(
                    HttpError::Kind::TimedOut,
                    QStringLiteral("%1 did not send it all within %2 ms.").arg(hostOf(url)).arg(limits.total->count()),
                    url);
                if (this->reply)
                    this->reply->abort();
                wake();
            });
            totalTimer.start(*limits.total);
        }
        // A reply that ended before the connections were made may not signal again; noting it here
        // keeps open from waiting in vain.
        finished = reply->isFinished();
    }

    ~State() override
    {
        if (reply) {
            // Dropping the stream midway stops the download. The finished handler runs during this
            // abort and still finds the members alive, as they are destroyed after the body of the
            // destructor.
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
    }

    // A future that is done at the next event worth looking at.
    QFuture<void> event()
    {
        // Replaces an earlier promise, so there is room for one waiter: calls to next on the same
        // stream must not overlap.
        waiting.emplace();
        waiting->start();
        return waiting->future();
    }

    void wake()
    {
        // An event without a waiter can be dropped, because open and next check the state before
        // they wait.
        if (!waiting)
            return;
        // Moved out and cleared before finishing, since a resumed reader may call event again and
        // store a new promise in waiting.
        QPromise<void> promise = std::move(*waiting);
        waiting.reset();
        promise.finish();
    }

    // The failure the reply ended with, if any; an answer of any status is none.
    std::optional<HttpError> failure() const
    {
        if (stopReason)
            return stopReason;
        if (!reply)
            return cancelled(url);
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError || (headersIn && isStatusError(error)))
            return std::nullopt;
        if (error == QNetworkReply::OperationCanceledError)
            return cancelled(url);
        return HttpError(HttpError::Kind::Connection,
                         QStringLiteral("No answer from %1: %2").arg(hostOf(url), reply->errorString()), url);
    }

    QPointer<QNetworkReply> reply;
    QUrl url;
    StreamLimits limits;
    QTimer timer;
    QTimer totalTimer;
    std::optional<QPromise<void>> waiting;
    std::optional<HttpError> stopReason;
    bool headersIn = false;
    bool finished = false;
    // This and the two fields below are filled by open, so they stay readable after the reply has
    // gone.
    int status = 0;
    HttpHeaders headers;
    std::optional<qint64> declaredLength;
};

HttpStream::HttpStream(std::unique_ptr<State> state) : state_(std::move(state)) { }

// Defined here because deleting the State needs its complete type.
HttpStream::~HttpStream() = default;

int HttpStream::status() const
{
    return state_->status;
}

const HttpHeaders& HttpStream::headers() const
{
    return state_->headers;
}

const QUrl& HttpStream::url() const
{
    return state_->url;
}

std::optional<qint64> HttpStream::declaredLength() const
{
    return state_->declaredLength;
}

QCoro::Task<std::optional<QByteArray>> HttpStream::next()
{
    // Held across suspensions, so the HttpStream must outlive the task.
    State& state = *state_;
    for (;;) {
        // A passed limit ends the stream even if bytes are still buffered.
        if (state.stopReason)
            throw *state.stopReason;
        if (!state.reply)
            throw cancelled(state.url);
        // Looked at before the end of the reply, so that one which has finished, even with an
        // error, first hands over what it holds.
        if (state.reply->bytesAvailable() > 0)
            co_return state.reply->read(state.limits.bufferBytes);
        if (state.finished || state.reply->isFinished()) {
            if (auto failure = state.failure())
                throw *failure;
            co_return std::nullopt;
        }
        // A wake-up says no more than that something changed, so the checks start over.
        co_await state.event();
    }
}

// Reads to the end and drops the bytes; a failure on the way comes out of next as an exception.
QCoro::Task<> HttpStream::discard()
{
    for (;;) {
        const std::optional<QByteArray> piece = co_await next();
        if (!piece)
            co_return;
    }
}

// Returns once the headers are in. Redirects are not followed here: a 302 comes back as a stream
// with that status.
QCoro::Task<std::unique_ptr<HttpStream>> HttpClient::open(HttpRequest request, StreamLimits limits)
{
    if (!request.url.isValid() || !isWebScheme(request.url))
        throw HttpError(HttpError::Kind::Connection,
                        QStringLiteral("Not a web address: %1").arg(request.url.toDisplayString()), request.url);
    QNetworkRequest qtRequest(request.url);
    qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        qtRequest.setRawHeader(name, value);
    // The manager is used before the first suspension and not after it; from then on the State
    // notices if the reply vanishes.
    QNetworkReply* reply = request.method == "GET" && request.body.isEmpty()
        ? manager_->get(qtRequest)
        : manager_->sendCustomRequest(qtRequest, request.method, request.body);
    auto stream = std::make_unique<HttpStream>(std::make_unique<HttpStream::State>(reply, request.url, limits));
    HttpStream::State& state = *stream->state_;
    while (!state.headersIn) {
        if (state.finished || !state.reply || state.stopReason) {
            if (auto failure = state.failure())
                throw *failure;
            // Reached when the reply ended without an error and yet brought no status.
            throw HttpError(HttpError::Kind::Connection, QStringLiteral("No answer from %1.").arg(hostOf(state.url)),
                            state.url);
        }
        co_await state.event();
    }
    state.timer.start(limits.idle);
    state.status = state.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : state.reply->rawHeaderPairs())
        state.headers.emplaceBack(name, value);
    if (const QVariant length = state.reply->header(QNetworkRequest::ContentLengthHeader); length.isValid())
        state.declaredLength = length.toLongLong();
    co_return stream;
}

// Returns the size and SHA-256 of what was written. On a throw, the pieces already written stay in
// the file for the caller to deal with; target serves just the error message.
QCoro::Task<SavedBody> saveBody(HttpStream& stream, QIODevice& file, QString target, qint64 maxBytes,
                                std::function<void(qint64 written)> written)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    SavedBody saved;
    // Not `while (co_await …)`: GCC 12 mishandles a co_await in a loop's condition.
    for (;;) {
        const std::optional<QByteArray> piece = co_await stream.next();
        if (!piece)
            break;
        saved.bytes += piece->size();
        // Checked before the write, so the body never puts more than maxBytes into the file;
        // exactly maxBytes passes.
        if (saved.bytes > maxBytes)
            throw tooLarge(stream.url(), maxBytes);
        digest.addData(*piece);
        if (!writeWhole(file, piece->constData(), piece->size()))
            throw std::runtime_error(
                QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()).toStdString());
        // Gets the running total, not the size of the piece: two pieces of 100 report 100, then
        // 200.
        if (written)
            written(saved.bytes);
    }
    saved.sha256 = digest.result();
    co_return saved;
}

namespace {

// The offset of the first byte that starts no well-formed sequence, or -1.
qsizetype firstMalformedUtf8(QByteArrayView bytes)
{
    // Unsigned, as plain char may be signed and bytes from 0x80 up would then compare as negative.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The well-formed sequences of Unicode's table 3-7: the second byte's range depends on the first.
        int length = 0;
        unsigned low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 are left out, as they could just spell ASCII in two bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            // A lower second byte would encode a value below 0x800, which fits in two bytes: E0 80
            // AF would be a second spelling of the slash.
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            // Keeps out the surrogates: ED A0 80 would be U+D800.
            high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4;
            // Lower would encode a value below 0x10000, which fits in three bytes.
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            // F4 8F BF BF is U+10FFFF, the last code point.
            high = 0x8F;
        } else {
            // A continuation byte without a lead, 0xC0, 0xC1, or 0xF5 and above.
            return i;
        }
        // The length test comes first, so that the second byte is known to exist. For 41 E2 82,
        // two bytes remain at offset 1 where three are needed, and the result is 1, the start of
        // the cut sequence.
        if (n - i < length || p[i + 1] < low || p[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return i;
        i += length;
    }
    return -1;
}

} // namespace

QString bodyText(const HttpResponse& response)
{
    QByteArray charset;
    // mid(1) skips the media type itself; if charset is given twice, the last one counts.
    for (const QByteArray& parameter : response.header("Content-Type").value_or(QByteArray()).split(';').mid(1)) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.toLower().startsWith("charset="))
            charset = trimmed.mid(8).replace('"', "").trimmed().toLower();
    }
    // A body that names no character set is held to UTF-8 as well.
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return decodeUtf8Strict(response.body);
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        throw FormatError("Unknown character set " + charset.toStdString());
    // The conversion to QString does the decoding, so hasError tells something just after this
    // line.
    QString text = decoder(response.body);
    if (decoder.hasError())
        throw FormatError("Not valid " + charset.toStdString());
    return text;
}

QByteArray formEncode(const QString& text)
{
    // The plain percent-encoding keeps exactly the four marks; a blank, encoded as any other byte, is
    // then the only "%20", as a "%" of the text itself became "%25".
    return text.toUtf8().toPercentEncoding().replace("%20", "+");
}

QByteArray formBody(const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // An encoded field has at least its "=", so the body is empty just before the first one.
        // The fields "a b" = "c&d" and "e" = "" give "a+b=c%26d&e=".
        if (!body.isEmpty())
            body += '&';
        body += formEncode(name) + '=' + formEncode(value);
    }
    return body;
}

bool isValidUtf8(QByteArrayView bytes)
{
    return firstMalformedUtf8(bytes) < 0;
}

QString decodeUtf8Strict(QByteArrayView bytes)
{
    // Checked first because fromUtf8 does not fail: it would put replacement characters in place
    // of malformed bytes.
    if (const qsizetype bad = firstMalformedUtf8(bytes); bad >= 0)
        throw FormatError("Not valid UTF-8 at byte " + std::to_string(bad));
    return QString::fromUtf8(bytes);
}

} // namespace ulvek
