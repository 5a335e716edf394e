/*
 * Serves a small in-memory part of the Graph drive API from two HTTP servers, one for API calls
 * and one for file bytes. A request under the folder prefix goes to handle, which checks the
 * token, splits the path and passes the call on. Uploads and deletions change the same item map
 * that a test edits through put and remove, so both sides see each other's writes at once.
 * Metadata and content requests hand out a download address with the item's current secret in it,
 * and the download server compares that secret with the map when the address is used.
 */
#include "support/fake_graph.h"

#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <vector>

namespace ulvek::test {

namespace {

using Json = FakeGraph::Json;

// Ends with the colon that opens a path, so what follows it in a well-formed request starts with a
// slash.
constexpr char folderPrefix[] = "/v1.0/me/drive/special/approot:";

Answer graphError(int status, const char* code, const QString& message)
{
    const Json json{{"error", {{"code", code}, {"message", message.toStdString()}}}};
    return Answer::json(QByteArray::fromStdString(json.dump()), status);
}

std::optional<QString> queryOption(const ServedRequest& request, const QString& name)
{
    // Graph takes the OData options with or without their "$".
    if (auto value = request.queryValue(name))
        return value;
    return request.queryValue(QLatin1Char('$') + name);
}

// Base 36 gives digits and lower-case letters alone, so the secret goes into a query without
// escaping.
QString randomSecret()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

// The handlers capture this, so the object has to stay where it is for as long as its servers can
// answer.
FakeGraph::FakeGraph()
{
    for (const QByteArray& method : {QByteArray("GET"), QByteArray("PUT"), QByteArray("DELETE")})
        server.routePrefix(method, folderPrefix, [this](const ServedRequest& request) { return handle(request); });
    downloads.routePrefix("GET", "/download/", [this](const ServedRequest& request) { return download(request); });
}

GraphService FakeGraph::service() const
{
    GraphService graph = GraphService::standard();
    graph.base = QUrl(server.base());
    graph.allowLoopbackHttpDownloads = true;
    return graph;
}

// The id and guid are set by the first write and survive overwrites, while the version and secret
// change with each write. Two writes to one path therefore give eTags that end in 1 and then 2
// around the same guid.
void FakeGraph::put(const QString& path, const QByteArray& bytes)
{
    Item& item = items_[path];
    // An empty id marks an entry that the lookup above has just inserted.
    if (item.id.isEmpty()) {
        // The counter does not go back when an item is removed, so a path that is removed and
        // written again gets a new id and guid and starts at version 1. The first id made is
        // 4E2B1A7C9D3F1!101.
        ++created_;
        item.id = QStringLiteral("4E2B1A7C9D3F%1!%2").arg(created_).arg(100 + created_);
        item.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    item.bytes = bytes;
    ++item.version;
    // Addresses handed out before this write carry the old secret and stop working.
    item.secret = randomSecret();
    // Records just the direct parent: "files/a/b" adds "files/a" but not "files". A path without a
    // slash gives -1 and adds no folder.
    if (const qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0)
        folders_.insert(path.left(slash));
}

// The parent folder stays known, so listing it afterwards gives an empty page and not a 404.
// Removing an absent path does nothing.
void FakeGraph::remove(const QString& path)
{
    items_.erase(path);
}

bool FakeGraph::has(const QString& path) const
{
    return items_.count(path) > 0;
}

// An absent item and an empty one both give empty bytes; has() tells them apart.
QByteArray FakeGraph::contentOf(const QString& path) const
{
    const auto found = items_.find(path);
    return found == items_.end() ? QByteArray() : found->second.bytes;
}

QString FakeGraph::eTagOf(const QString& path) const
{
    const auto found = items_.find(path);
    return found == items_.end() ? QString() : eTag(found->second);
}

std::set<QString> FakeGraph::paths() const
{
    std::set<QString> all;
    for (const auto& [path, item] : items_)
        all.insert(path);
    return all;
}

// The double quotes are part of the value, and upload compares If-Match with them included.
QString FakeGraph::eTag(const Item& item) const
{
    return QStringLiteral("\"{%1},%2\"").arg(item.guid).arg(item.version);
}

// The id holds an exclamation mark, which is escaped here and decoded again in download().
QString FakeGraph::downloadUrl(const Item& item) const
{
    return downloads.base() + QStringLiteral("/download/") + QString::fromLatin1(QUrl::toPercentEncoding(item.id)) +
        QStringLiteral("?tempauth=") + item.secret;
}

Json FakeGraph::itemJson(const QString& path, const Item& item) const
{
    // Without a slash the search gives -1, so the name is the whole path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The cTag is the eTag with "c:" put in after its opening quote, hence the mid(1) that drops
    // the original quote.
    return Json{{"@odata.context", "https://graph.microsoft.com/v1.0/$metadata#drives('4e2b')/items/$entity"},
                {"@microsoft.graph.downloadUrl", downloadUrl(item).toStdString()},
                {"id", item.id.toStdString()},
                {"name", name.toStdString()},
                {"size", item.bytes.size()},
                {"eTag", eTag(item).toStdString()},
                {"cTag", ("\"c:" + eTag(item).mid(1)).toStdString()},
                {"file", {{"mimeType", "application/octet-stream"}}}};
}

Answer FakeGraph::handle(const ServedRequest& request)
{
    // Runs before the token check, so a test can also replace the answer to a request without a
    // valid token. An empty result lets normal handling go on.
    if (intercept) {
        if (std::optional<Answer> answer = intercept(request))
            return *answer;
    }
    const QByteArray authorization = request.header("Authorization").value_or(QByteArray());
    if (!authorization.startsWith("Bearer ") || !acceptsToken(QString::fromUtf8(authorization.mid(7))))
        return graphError(401, "InvalidAuthenticationToken", QStringLiteral("Access token is empty or not valid."));
    // sizeof counts the terminating null, which is taken off. For "/files/a.bin:/content" left
    // over here, the path becomes "files/a.bin" and the action "/content".
    const QByteArray rest = request.path.mid(qsizetype(sizeof(folderPrefix) - 1));
    if (!rest.startsWith('/'))
        return graphError(400, "invalidRequest", QStringLiteral("Invalid request"));
    // The closing colon is looked for before percent-decoding, so an escaped colon in a name does
    // not end the path. Without a colon the whole rest is the path and the action is empty.
    const qsizetype colon = rest.indexOf(':', 1);
    const QByteArray encodedPath = colon < 0 ? rest.mid(1) : rest.mid(1, colon - 1);
    const QByteArray action = colon < 0 ? QByteArray() : rest.mid(colon + 1);
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(encodedPath));
    if (request.method == "GET" && action.isEmpty())
        return metadata(path, request);
    if (request.method == "GET" && action == "/content")
        return content(path);
    if (request.method == "GET" && action == "/children")
        return children(path, request);
    if (request.method == "PUT" && action == "/content")
        return upload(path, request);
    if (request.method == "DELETE" && action.isEmpty())
        return erase(path);
    return graphError(400, "invalidRequest", QStringLiteral("Invalid request"));
}

Answer FakeGraph::metadata(const QString& path, const ServedRequest& request) const
{
    const auto found = items_.find(path);
    if (found == items_.end())
        return graphError(404, "itemNotFound", QStringLiteral("Item not found"));
    Json item = itemJson(path, found->second);
    // Keeps the context and the named fields; a name the item does not have is skipped without an
    // error.
    if (const auto select = queryOption(request, QStringLiteral("select"))) {
        Json selected{{"@odata.context", item["@odata.context"]}};
        for (const QString& field : select->split(QLatin1Char(',')))
            if (item.contains(field.toStdString()))
                selected[field.toStdString()] = item[field.toStdString()];
        item = selected;
    }
    // Comes after the selection, so the address is left out even when the caller asked for it by
    // name.
    if (!offerDownloadUrl)
        item.erase("@microsoft.graph.downloadUrl");
    return Answer::json(QByteArray::fromStdString(item.dump()));
}

// Sends no bytes itself. The target refuses an Authorization header, so a client has to drop its
// token when it follows the redirect.
Answer FakeGraph::content(const QString& path) const
{
    const auto found = items_.find(path);
    if (found == items_.end())
        return graphError(404, "itemNotFound", QStringLiteral("Item not found"));
    return Answer::redirect(302, downloadUrl(found->second).toUtf8());
}

Answer FakeGraph::upload(const QString& path, const ServedRequest& request)
{
    // Has to run before the lookup, so that a write made inside the callback counts in the
    // precondition checks below.
    if (beforeUpload)
        beforeUpload(path);
    const auto found = items_.find(path);
    const bool exists = found != items_.end();
    // A missing item fails If-Match with 412, not 404.
    if (const auto ifMatch = request.header("If-Match")) {
        if (!exists || QString::fromUtf8(*ifMatch) != eTag(found->second))
            return graphError(412, "resourceModified", QStringLiteral("ETag does not match current item's value"));
    }
    const bool createOnly = request.header("If-None-Match") == "*" ||
        request.queryValue(QStringLiteral("@microsoft.graph.conflictBehavior")) == QLatin1String("fail");
    if (createOnly && exists) {
        if (createConflictStatus == 412)
            return graphError(412, "resourceModified",
                              QStringLiteral("The resource has changed since the caller last read it"));
        return graphError(409, "nameAlreadyExists",
                          QStringLiteral("The specified item name already exists. Name: %1").arg(path));
    }
    // exists was read before this write, which is how a new item still gets 201 below.
    put(path, request.body);
    const Item& item = items_.at(path);
    Json json = itemJson(path, item);
    json.erase("@microsoft.graph.downloadUrl");
    return Answer::json(QByteArray::fromStdString(json.dump()), exists ? 200 : 201);
}

Answer FakeGraph::children(const QString& path, const ServedRequest& request) const
{
    if (folders_.count(path) == 0)
        return graphError(404, "itemNotFound", QStringLiteral("Item not found"));
    std::vector<QString> names;
    // The map is sorted by path, so offsets keep their meaning between pages while the items stay
    // the same. For "files", "files/a" is listed as "a" and "files/x/b" is left out.
    for (const auto& [itemPath, item] : items_)
        if (itemPath.startsWith(path + QLatin1Char('/')) && !itemPath.mid(path.size() + 1).contains(QLatin1Char('/')))
            names.push_back(itemPath.mid(path.size() + 1));
    const int top =
        std::min(pageSize, queryOption(request, QStringLiteral("top")).value_or(QStringLiteral("200")).toInt());
    // The token is a plain offset. With five names and pages of two, the links carry 2 and then 4,
    // and the page from 4 has no link because 4 + 2 is past the end.
    const int skip = queryOption(request, QStringLiteral("skiptoken")).value_or(QStringLiteral("0")).toInt();
    Json value = Json::array();
    for (int i = skip; i < int(names.size()) && i < skip + top; ++i)
        value.push_back(Json{{"name", names[std::size_t(i)].toStdString()}});
    Json page{{"@odata.context", "https://graph.microsoft.com/v1.0/$metadata#Collection(driveItem)"}, {"value", value}};
    // A hostile link is added even when no names are left.
    if (skip + top < int(names.size()) || hostileNextLink) {
        const QString next = hostileNextLink ? *hostileNextLink
                                             : server.base() + QString::fromLatin1(folderPrefix) + QLatin1Char('/') +
                path + QStringLiteral(":/children?select=name&top=%1&$skiptoken=%2").arg(top).arg(skip + top);
        page["@odata.nextLink"] = next.toStdString();
    }
    return Answer::json(QByteArray::fromStdString(page.dump()));
}

Answer FakeGraph::erase(const QString& path)
{
    if (items_.erase(path) == 0)
        return graphError(404, "itemNotFound", QStringLiteral("Item not found"));
    return Answer::bare(204);
}

Answer FakeGraph::download(const ServedRequest& request) const
{
    // Checked ahead of the canned answers, so they cannot hide a token sent to this host.
    if (request.header("Authorization"))
        return Answer::json(
            R"({"error":{"code":"invalidRequest","message":"Authorization is not allowed with a pre-authenticated address"}})",
            400);
    // Without a target path the canned answer is sent before the id and secret are looked at.
    if (downloadAnswer && !downloadAnswerFor)
        return *downloadAnswer;
    // Ten is the length of "/download/".
    const QString id = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path.mid(10)));
    for (const auto& [path, item] : items_)
        if (item.id == id && request.queryValue(QStringLiteral("tempauth")) == item.secret) {
            // A canned answer for one item still needs that item's id and current secret to match.
            if (downloadAnswer && path == downloadAnswerFor)
                return *downloadAnswer;
            Answer answer = Answer::bare(200).withHeader("Content-Type", "application/octet-stream");
            answer.body = item.bytes;
            return answer;
        }
    return Answer::text("The link has expired or is not valid.", 401);
}

} // namespace ulvek::test
