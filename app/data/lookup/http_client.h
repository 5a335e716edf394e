#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>

class QIODevice;
class QNetworkAccessManager;

namespace ulvek {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The value of the first header of that name, compared without regard to case.
std::optional<QByteArray> findHeader(const HttpHeaders& headers, QByteArrayView name);

// Same scheme, host and port (the scheme's own when none is given).
bool sameOrigin(const QUrl& a, const QUrl& b);

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url{};
    HttpHeaders headers{};
    QByteArray body{};
};

// Bounds of one call, redirects included.
struct HttpLimits {
    // From the call to the last byte of the final answer; a steady trickle does not extend it.
    std::chrono::milliseconds timeout{30000};
    // Bytes of one answer's body after any content decoding, so a compressed bomb is caught too.
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    int maxRedirects = 5;
};

// The final answer, whatever its status.
struct HttpResponse {
    int status = 0;
    QByteArray reason{};
    HttpHeaders headers{};
    QByteArray body{};
    // Where the answer came from, after redirects.
    QUrl url{};

    std::optional<QByteArray> header(QByteArrayView name) const { return findHeader(headers, name); }
};

// A call that produced no answer.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        Connection, // refused, reset, closed early, unreadable HTTP, name not found, TLS failure
        TimedOut,   // the call's time-out passed
        BodyTooLarge,
        Redirect,  // too many, to another scheme, or from https to http
        Cancelled, // the client went away first
    };

    HttpError(Kind kind, const QString& message, QUrl url)
        : std::runtime_error(message.toStdString()), kind_(kind), url_(std::move(url))
    {
    }
    Kind kind() const { return kind_; }
    const QUrl& url() const { return url_; }

private:
    Kind kind_;
    QUrl url_;
};

// Bounds of a streamed answer, which has no total time-out: a large download may take long, as long as
// it keeps coming.
struct StreamLimits {
    // From the request to the answer's headers.
    std::chrono::milliseconds headers{30000};
    // The longest wait for the next piece of the body.
    std::chrono::milliseconds idle{60000};
    // Unread bytes Qt holds for the reader at most; it stops reading from the network beyond that.
    qint64 bufferBytes = 1024 * 1024;
    // From the request to the body's last byte, when the whole transfer has a limit of its own.
    std::optional<std::chrono::milliseconds> total;
};

class HttpStream;

// The program's one way to make HTTP calls: a total time-out per call, a cap on the body, and redirects
// followed here rather than by Qt, so that credentials never go to another origin and a POST turned
// into a GET loses its body. Calls run on the thread that made the client, which needs an event loop;
// every result is delivered there. Destroying the client ends its calls with a Cancelled error.
class HttpClient {
public:
    explicit HttpClient(HttpLimits defaults = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpLimits& defaults() const { return defaults_; }

    // Gives the final answer of any status; throws HttpError when there is none.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<HttpResponse> send(HttpRequest request, HttpLimits limits);
    QCoro::Task<HttpResponse> get(QUrl url) { return send(HttpRequest{.url = std::move(url)}); }

    // Sends the request and gives its answer once the headers are in, with the body still to read. A
    // redirect is given as it is, to be followed (or not) by the caller. Throws HttpError, TimedOut when
    // the headers take longer than the limit.
    QCoro::Task<std::unique_ptr<HttpStream>> open(HttpRequest request, StreamLimits limits = {});

private:
    HttpLimits defaults_;
    std::shared_ptr<QNetworkAccessManager> manager_;
};

// The body as text in the character set its Content-Type names, UTF-8 when it names none; throws
// FormatError for malformed UTF-8 or a character set this program does not know.
QString bodyText(const HttpResponse& response);

// Every character other than ASCII letters, digits and - . _ ~ percent-encoded from its UTF-8 bytes,
// a blank written "+": the form encoding of application/x-www-form-urlencoded. Unlike QUrlQuery, a "+"
// is encoded too, so the receiver never reads it as a blank.
QByteArray formEncode(const QString& text);

// Name=value pairs form-encoded and joined with "&", in the order given.
QByteArray formBody(const QList<std::pair<QString, QString>>& fields);
// An answer whose body is read piece by piece as it arrives, so that it is never held whole. Ending it
// before the body is read aborts the transfer.
class HttpStream {
public:
    struct State; // the reply's signals reach it

    explicit HttpStream(std::unique_ptr<State> state);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int status() const;
    const HttpHeaders& headers() const;
    std::optional<QByteArray> header(QByteArrayView name) const { return findHeader(headers(), name); }
    const QUrl& url() const;
    // The Content-Length the answer declares, when it declares one.
    std::optional<qint64> declaredLength() const;

    // The next piece of the body, none at its end. Throws HttpError: TimedOut when nothing came within
    // the idle limit, Connection when the connection broke before the body was whole, Cancelled when the
    // client went away.
    QCoro::Task<std::optional<QByteArray>> next();
    // Reads the rest of the body and drops it.
    QCoro::Task<> discard();

private:
    friend class HttpClient;
    std::unique_ptr<State> state_;
};

struct SavedBody {
    qint64 bytes = 0;
    // SHA-256 of the bytes written, computed as they were written.
    QByteArray sha256;
};

// Writes the rest of the body to the open file, computing its SHA-256 in the same pass. After each piece
// `written` (when given) hears the total so far. Throws HttpError BodyTooLarge as soon as the total passes
// maxBytes, before that piece is written; std::runtime_error naming `target` (what the bytes become)
// with the system's reason when the file cannot be written.
QCoro::Task<SavedBody> saveBody(HttpStream& stream, QIODevice& file, QString target, qint64 maxBytes,
                                std::function<void(qint64 written)> written = {});

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut short.
bool isValidUtf8(QByteArrayView bytes);

// The text of well-formed UTF-8 (a leading byte-order mark is dropped); throws FormatError
// naming the offset of the first malformed byte otherwise, instead of substituting U+FFFD.
QString decodeUtf8Strict(QByteArrayView bytes);

} // namespace ulvek
