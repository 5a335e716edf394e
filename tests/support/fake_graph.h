#pragma once

#include "data/sync/onedrive_drive.h"
#include "support/test_http_server.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

namespace ulvek::test {

// Microsoft Graph's OneDrive application folder on 127.0.0.1, as the service answers:
//   GET    /v1.0/me/drive/special/approot:/<path>:?select=eTag,@microsoft.graph.downloadUrl  ->  the item's
//          metadata, with a pre-authenticated download address on another host; 404 itemNotFound
//   GET    …:/<path>:/content  ->  302 to that download address
//   PUT    …:/<path>:/content[?@microsoft.graph.conflictBehavior=fail]  ->  201 (new) or 200 with the item;
//          If-Match with another eTag, or If-None-Match: * over an existing item, 412; conflictBehavior
//          fail over an existing item 409
//   GET    …:/files:/children?select=name&top=999  ->  {"value":[{"name"}…],"@odata.nextLink"} in pages;
//          404 while the folder does not exist
//   DELETE …:/files/<name>  ->  204, or 404 when it is gone
// Paths are percent-decoded as UTF-8; an upload into "files/" makes the folder. Every request needs a
// bearer token that `acceptsToken` takes, else 401 InvalidAuthenticationToken. eTags are quoted and
// change with every write. The download host refuses any request that carries Authorization (400).
class FakeGraph {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* testToken = "EwBgraph-test-token";

    FakeGraph();

    TestHttpServer server;
    TestHttpServer downloads;

    // This service for a drive, with its download host allowed over http on the loopback address.
    GraphService service() const;

    std::function<bool(const QString& token)> acceptsToken = [](const QString& token) {
        return token == QLatin1String(testToken);
    };
    // The metadata carries the pre-authenticated download address.
    bool offerDownloadUrl = true;
    // The most names the service puts in one page of a listing.
    int pageSize = 999;
    // Every listing page's "@odata.nextLink" is this address instead.
    std::optional<QString> hostileNextLink;
    // What an upload meant to create gets when the item exists: 409 nameAlreadyExists or 412.
    int createConflictStatus = 409;
    // Called before an upload is handled, with its path: another device may write first.
    std::function<void(const QString& path)> beforeUpload;
    // Asked first for every Graph request; an answer it gives is sent instead (an outage, a stall).
    std::function<std::optional<Answer>(const ServedRequest& request)> intercept;
    // While set, the download host answers every request with this, or only those for the item at
    // `downloadAnswerFor` when that is set.
    std::optional<Answer> downloadAnswer;
    std::optional<QString> downloadAnswerFor;

    // Writes an item as another device would.
    void put(const QString& path, const QByteArray& bytes);
    void remove(const QString& path);
    bool has(const QString& path) const;
    QByteArray contentOf(const QString& path) const;
    QString eTagOf(const QString& path) const;
    std::set<QString> paths() const;

    const std::vector<ServedRequest>& graphRequests() const { return server.requests(); }
    const std::vector<ServedRequest>& downloadRequests() const { return downloads.requests(); }

private:
    struct Item {
        QString id;
        QString guid;
        QByteArray bytes;
        int version = 0;
        QString secret; // in its download address
    };

    Answer handle(const ServedRequest& request);
    Answer metadata(const QString& path, const ServedRequest& request) const;
    Answer content(const QString& path) const;
    Answer upload(const QString& path, const ServedRequest& request);
    Answer children(const QString& path, const ServedRequest& request) const;
    Answer erase(const QString& path);
    Answer download(const ServedRequest& request) const;
    QString eTag(const Item& item) const;
    QString downloadUrl(const Item& item) const;
    Json itemJson(const QString& path, const Item& item) const;

    std::map<QString, Item> items_;
    std::set<QString> folders_;
    int created_ = 0;
};

} // namespace ulvek::test
