/*
 * Carries out the cloud drive's reads, writes, listing and deletes as HTTP requests on one
 * application folder. Requests to Graph get a fresh bearer token on the way out, while
 * pre-authenticated download addresses go straight to the client without one. Reading takes two
 * steps: the item's metadata gives its version and perhaps a download address, then the content is
 * fetched. Answers with an unexpected status become a CloudError, and malformed JSON a format or
 * type error, so callers see either a result or an exception. Nothing is kept between calls except
 * the token source, the client and the service settings.
 */
#include "data/sync/onedrive_drive.h"
#include "data/db/bounded_json.h"

#include "build_settings.h"
#include "data/db/errors.h"

#include <QHostAddress>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace ulvek {

namespace {

using Json = nlohmann::ordered_json;

// Has no closing slash, because addresses continue with ":/" and the path inside the folder.
constexpr char folderPath[] = "/v1.0/me/drive/special/approot";
const QString garageName = QStringLiteral("garage.json");
const QString filesFolder = QStringLiteral("files/");

// encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay.
QByteArray encodeComponent(const QString& text)
{
    // Qt already leaves letters, digits and - . _ ~ alone, so only the other five marks are
    // listed: "a b(1).pdf" becomes "a%20b(1).pdf".
    return text.toUtf8().toPercentEncoding("!*'()");
}

// Never returns, so code after a status check can rely on the status being an accepted one.
[[noreturn]] void fail(const HttpResponse& response)
{
    throw CloudError(response.status, QString::fromUtf8(response.body));
}

Json jsonObjectOf(const HttpResponse& response)
{
    const QByteArray text = bodyText(response).toUtf8();
    // A page of a folder's names is far below this.
    constexpr std::size_t maxAnswer = 32 << 20;
    Json json;
    try {
        // The view borrows the bytes of `text`, which therefore has to stay alive until parsing
        // ends. The limit, 32 << 20, is 33,554,432 bytes.
        json = parseBoundedJson(std::string_view(text.constData(), std::size_t(text.size())), maxAnswer);
    } catch (const JsonTextError&) {
        throw FormatError("OneDrive's answer is not JSON");
    }
    // An array or a plain value is valid JSON too, but value() on it would throw the library's own
    // error; callers rely on getting an object.
    if (!json.is_object())
        throw TypeError("OneDrive's answer is not an object");
    return json;
}

QString eTagOf(const Json& item)
{
    // A missing key gives the null default, so an absent eTag and one of another type fail the
    // same way.
    const Json eTag = item.value("eTag", Json());
    if (!eTag.is_string())
        throw TypeError("OneDrive's answer has no eTag");
    return QString::fromStdString(eTag.get<std::string>());
}

bool isLoopback(const QUrl& url)
{
    const QHostAddress address(url.host());
    return url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        (!address.isNull() && address.isLoopback());
}

} // namespace

GraphService GraphService::standard()
{
    // The fields not named keep their defaults, so plain http downloads stay refused.
    return {.base = QUrl(QStringLiteral("https://") + QString::fromUtf8(build::graphHost))};
}

OneDriveDrive::OneDriveDrive(AccessTokenSource token, HttpClient& client, GraphService service)
    : token_(std::move(token)), client_(client), service_(std::move(service))
{
}

QUrl OneDriveDrive::itemAddress(const QString& path, const QByteArray& suffix) const
{
    // The separators are encoded with the rest and then put back. A name that itself holds the
    // text "%2F" is encoded as "%252F", which the replacement does not match, so it cannot turn
    // into a separator.
    const QByteArray encoded = encodeComponent(path).replace("%2F", "/");
    return QUrl::fromEncoded(service_.base.toEncoded() + folderPath + ":/" + encoded + ":" + suffix, QUrl::StrictMode);
}

HttpLimits OneDriveDrive::requestLimits() const
{
    HttpLimits limits = client_.defaults();
    limits.timeout = service_.requestTimeout;
    return limits;
}

// Uploads pass the client's own default as the body limit, since their answers are small; the
// garage download passes its larger bound.
HttpLimits OneDriveDrive::transferLimits(qint64 maxBodyBytes) const
{
    HttpLimits limits = client_.defaults();
    limits.timeout = service_.transferTimeout;
    limits.maxBodyBytes = maxBodyBytes;
    return limits;
}

QCoro::Task<HttpResponse> OneDriveDrive::authorized(HttpRequest request, HttpLimits limits)
{
    // The token has to be in the headers before the request is moved into send(); if adding it
    // throws, nothing is sent.
    co_await addToken(request);
    co_return co_await client_.send(std::move(request), limits);
}

// Holds the request by reference across a suspension, so the caller must keep it alive and await
// this at once, as authorized() and readFile() do with a request in their own frame.
QCoro::Task<void> OneDriveDrive::addToken(HttpRequest& request)
{
    // The bearer token is for Graph alone.
    if (!sameOrigin(request.url, service_.base))
        throw CloudError(0, QStringLiteral("Refused to send the sign-in to %1").arg(request.url.host()));
    // Asked for only after the origin check, so a refused address does not even cause a token
    // refresh.
    const QString token = co_await token_();
    request.headers.prepend({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
}

QCoro::Task<std::optional<OneDriveDrive::Item>> OneDriveDrive::itemOf(QString path)
{
    // Arguments of an awaited call are named first: GCC 12 mishandles temporaries in a co_await.
    HttpRequest metadataRequest{.url =
                                    itemAddress(path, QByteArrayLiteral("?select=eTag,@microsoft.graph.downloadUrl"))};
    const HttpResponse metadata = co_await authorized(std::move(metadataRequest), requestLimits());
    // Absence is an ordinary result here: download() passes it on as nothing, while readFile()
    // turns it into an error.
    if (metadata.status == 404)
        co_return std::nullopt;
    if (metadata.status != 200)
        fail(metadata);
    const Json item = jsonObjectOf(metadata);
    Item found{.eTag = eTagOf(item), .downloadUrl = std::nullopt};
    // An absent or null address is accepted and sends the readers to the "/content" address
    // instead; a value of another type is an error.
    const Json downloadUrl = item.value("@microsoft.graph.downloadUrl", Json());
    if (!downloadUrl.is_null() && !downloadUrl.is_string())
        throw TypeError("OneDrive's download address is not a text");
    if (downloadUrl.is_string()) {
        const QUrl address =
            QUrl::fromEncoded(QByteArray::fromStdString(downloadUrl.get<std::string>()), QUrl::StrictMode);
        // Checked before it is stored, so download() and readFile() can use the address as it is.
        // Text that strict parsing rejects gives an invalid QUrl and is refused here too.
        requireDownloadAddress(address, metadata.status);
        found.downloadUrl = address;
    }
    co_return found;
}

// The status only labels the error: it is that of the answer which supplied the address.
void OneDriveDrive::requireDownloadAddress(const QUrl& address, int status) const
{
    const bool https = address.scheme() == QLatin1String("https");
    const bool loopbackHttp =
        service_.allowLoopbackHttpDownloads && address.scheme() == QLatin1String("http") && isLoopback(address);
    if (!address.isValid() || address.host().isEmpty() || !(https || loopbackHttp))
        throw CloudError(status, QStringLiteral("The download address is not an https address"));
}

QCoro::Task<std::optional<CloudFile>> OneDriveDrive::download(QString path, qint64 maxBytes)
{
    // The version is read before the content. If the file changes in between, the returned eTag is
    // the older one, and a later conditional write with it is refused instead of overwriting the
    // change.
    const std::optional<Item> item = co_await itemOf(path);
    if (!item)
        co_return std::nullopt;
    HttpResponse content;
    if (item->downloadUrl) {
        // Pre-authenticated: it carries its own short-lived permission and gets no bearer token.
        HttpRequest request{.url = *item->downloadUrl};
        content = co_await client_.send(std::move(request), transferLimits(maxBytes));
    } else {
        HttpRequest request{.url = itemAddress(path, QByteArrayLiteral("/content"))};
        content = co_await authorized(std::move(request), transferLimits(maxBytes));
    }
    if (content.status != 200)
        fail(content);
    co_return CloudFile{std::move(content.body), item->eTag};
}

QCoro::Task<std::optional<CloudFile>> OneDriveDrive::readGarage()
{
    co_return co_await download(garageName, service_.maxGarageBytes);
}

QCoro::Task<QString> OneDriveDrive::writeGarage(QByteArray bytes, std::optional<QString> eTag)
{
    HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    QUrl address;
    if (eTag) {
        address = itemAddress(garageName, QByteArrayLiteral("/content"));
        // The write succeeds only while the stored file still has this version.
        headers.emplaceBack(QByteArrayLiteral("If-Match"), eTag->toUtf8());
    } else {
        // Create-only: another device's first upload must not be overwritten.
        address = itemAddress(garageName, QByteArrayLiteral("/content?@microsoft.graph.conflictBehavior=fail"));
        headers.emplaceBack(QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*"));
    }
    HttpRequest request{.method = QByteArrayLiteral("PUT"),
                        .url = std::move(address),
                        .headers = std::move(headers),
                        .body = std::move(bytes)};
    const HttpResponse response =
        co_await authorized(std::move(request), transferLimits(client_.defaults().maxBodyBytes));
    // A name conflict (409) and a failed precondition (412) both mean that the file is not in the
    // state the caller assumed, so they get their own exception, apart from other failures.
    if (response.status == 409 || response.status == 412)
        throw CloudChanged();
    if (response.status != 200 && response.status != 201)
        fail(response);
    // The new version, which the caller needs as the eTag of its next write.
    co_return eTagOf(jsonObjectOf(response));
}

QCoro::Task<QSet<QString>> OneDriveDrive::fileNames()
{
    QSet<QString> names;
    // Asks for up to 999 names a page, so 1,200 files need at least two rounds of the loop.
    QUrl address = itemAddress(QStringLiteral("files"), QByteArrayLiteral("/children?select=name&top=999"));
    while (true) {
        HttpRequest request{.url = address};
        const HttpResponse response = co_await authorized(std::move(request), requestLimits());
        // Before the first attachment is uploaded there may be no such folder, which counts as an
        // empty listing.
        if (response.status == 404)
            co_return names;
        if (response.status != 200)
            fail(response);
        const Json page = jsonObjectOf(response);
        const Json value = page.value("value", Json());
        if (!value.is_array())
            throw TypeError("OneDrive's listing has no list of items");
        for (const Json& item : value) {
            const Json name = item.is_object() ? item.value("name", Json()) : Json();
            if (!name.is_string())
                throw TypeError("OneDrive's listing has an item without a name");
            names.insert(QString::fromStdString(name.get<std::string>()));
        }
        // The last page has no next link; until then the link replaces the whole address, query
        // included.
        const Json next = page.value("@odata.nextLink", Json());
        if (!next.is_string())
            co_return names;
        address = QUrl::fromEncoded(QByteArray::fromStdString(next.get<std::string>()), QUrl::StrictMode);
        // addToken() would refuse a foreign address as well, but with status 0; here the error
        // carries the listing's status.
        if (!sameOrigin(address, service_.base))
            throw CloudError(response.status, QStringLiteral("The listing's next page is on another host"));
    }
}

// Streams the content instead of holding it in memory. The device is taken by reference and must
// outlive the task.
QCoro::Task<void> OneDriveDrive::readFile(QString name, QIODevice& into)
{
    const QString path = filesFolder + name;
    const std::optional<Item> item = co_await itemOf(path);
    if (!item)
        throw CloudError::fileNotFound();
    const StreamLimits limits{
        .headers = service_.transferTimeout, .idle = service_.transferTimeout, .total = service_.transferTimeout};
    std::unique_ptr<HttpStream> content;
    if (item->downloadUrl) {
        HttpRequest request{.url = *item->downloadUrl};
        content = co_await client_.open(std::move(request), limits);
    } else {
        // The content address sends the client on to a pre-authenticated one, which gets no token.
        HttpRequest request{.url = itemAddress(path, QByteArrayLiteral("/content"))};
        // authorized() returns a whole response, so the token is added separately here and the
        // request opened as a stream.
        co_await addToken(request);
        content = co_await client_.open(std::move(request), limits);
        const std::optional<QByteArray> location = content->header("Location");
        if (content->status() >= 300 && content->status() <= 399 && location) {
            // Location may be relative, so it is resolved against the address that answered.
            const QUrl next = content->url().resolved(QUrl::fromEncoded(location->trimmed(), QUrl::StrictMode));
            requireDownloadAddress(next, content->status());
            co_await content->discard();
            // A new request without headers, so the Authorization header is not carried over. One
            // redirect is followed; a second one ends in the status check below.
            HttpRequest redirected{.url = next};
            content = co_await client_.open(std::move(redirected), limits);
        }
    }
    if (content->status() != 200) {
        HttpResponse answer{.status = content->status()};
        // Only the start of an error's text is kept.
        constexpr qint64 keptErrorBytes = 64 * 1024;
        for (;;) {
            const std::optional<QByteArray> piece = co_await content->next();
            if (!piece)
                break;
            // Later pieces are still read but dropped. With 60,000 bytes kept, a piece of 10,000
            // adds 5,536 to reach 65,536.
            if (answer.body.size() < keptErrorBytes)
                answer.body += piece->first(std::min(piece->size(), keptErrorBytes - answer.body.size()));
        }
        fail(answer);
    }
    // A declared length over the limit fails before any content is read. The length may be
    // missing, so saveBody() gets the same limit.
    if (const std::optional<qint64> declared = content->declaredLength(); declared && *declared > service_.maxFileBytes)
        throw HttpError(HttpError::Kind::BodyTooLarge,
                        QStringLiteral("The attachment is larger than %1 bytes").arg(service_.maxFileBytes),
                        content->url());
    co_await saveBody(*content, into, name, service_.maxFileBytes);
}

// Sends no version condition, unlike writeGarage(), so a file already at the path is replaced.
QCoro::Task<void> OneDriveDrive::upload(QString path, QByteArray bytes)
{
    HttpRequest request{.method = QByteArrayLiteral("PUT"),
                        .url = itemAddress(path, QByteArrayLiteral("/content")),
                        .headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")}},
                        .body = std::move(bytes)};
    const HttpResponse response =
        co_await authorized(std::move(request), transferLimits(client_.defaults().maxBodyBytes));
    if (response.status != 200 && response.status != 201)
        fail(response);
}

QCoro::Task<void> OneDriveDrive::writeFile(QString name, QByteArray bytes)
{
    const QString path = filesFolder + name;
    co_await upload(path, std::move(bytes));
}

QCoro::Task<void> OneDriveDrive::keepCopy(QString name, QByteArray bytes)
{
    // Without the "files/" prefix the copy lands beside the sync file, and fileNames() does not
    // list it.
    co_await upload(name, std::move(bytes));
}

QCoro::Task<void> OneDriveDrive::deleteFile(QString name)
{
    // Built by hand because itemAddress() would end the path with ":". The name is encoded as one
    // component, so a "/" in it stays "%2F".
    const QUrl address = QUrl::fromEncoded(service_.base.toEncoded() + folderPath + ":/files/" + encodeComponent(name),
                                           QUrl::StrictMode);
    HttpRequest request{.method = QByteArrayLiteral("DELETE"), .url = address};
    const HttpResponse response = co_await authorized(std::move(request), requestLimits());
    // A file that is already gone counts as deleted, so repeating a delete does no harm.
    if (response.status != 204 && response.status != 404)
        fail(response);
}

} // namespace ulvek
