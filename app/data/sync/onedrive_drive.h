#pragma once

#include "data/lookup/http_client.h"
#include "data/stores/file_store.h"
#include "data/sync/cloud_drive.h"

#include <QUrl>
#include <chrono>
#include <functional>

namespace ulvek {

// Gives a valid access token; asked anew for every request, so a refresh within a run is picked up.
using AccessTokenSource = std::function<QCoro::Task<QString>()>;

// Where Microsoft Graph is, and the bounds of the requests to it.
struct GraphService {
    // "https://" + the Graph host; tests point it at 127.0.0.1. The access token goes nowhere else.
    QUrl base{};
    // Metadata, listings and deletes.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    // Every upload and every content download.
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(300)};
    // The largest download of the sync file and of an attachment (the attach limit and a margin).
    qint64 maxGarageBytes = 256 * 1024 * 1024;
    qint64 maxFileBytes = attachLimitBytes + 1024 * 1024;
    // Download addresses must be https; tests serve them over http from the loopback address.
    bool allowLoopbackHttpDownloads = false;

    // The build settings.
    static GraphService standard();
};

// The OneDrive application folder ("approot") through Microsoft Graph: the sync file "garage.json" at
// its root and the attachments in its folder "files". Every failure is raised, never retried here.
class OneDriveDrive : public CloudDrive {
public:
    // Owns neither; both must outlive every call.
    OneDriveDrive(AccessTokenSource token, HttpClient& client, GraphService service = GraphService::standard());

    QCoro::Task<std::optional<CloudFile>> readGarage() override;
    QCoro::Task<QString> writeGarage(QByteArray bytes, std::optional<QString> eTag) override;
    QCoro::Task<QSet<QString>> fileNames() override;
    QCoro::Task<void> readFile(QString name, QIODevice& into) override;
    QCoro::Task<void> writeFile(QString name, QByteArray bytes) override;
    QCoro::Task<void> deleteFile(QString name) override;
    QCoro::Task<void> keepCopy(QString name, QByteArray bytes) override;

    // The address of a path inside the folder with a suffix: base + ":/" + the path percent-encoded as
    // a URI component, its "/" kept, + ":" + the suffix.
    QUrl itemAddress(const QString& path, const QByteArray& suffix) const;

private:
    // The request with the bearer token, which goes to the Graph host only.
    QCoro::Task<HttpResponse> authorized(HttpRequest request, HttpLimits limits);
    QCoro::Task<void> addToken(HttpRequest& request);
    // An item's version and, when the service gives one, its pre-authenticated download address.
    struct Item {
        QString eTag;
        std::optional<QUrl> downloadUrl;
    };
    // Nothing when there is no such item.
    QCoro::Task<std::optional<Item>> itemOf(QString path);
    // Only https, or http on the loopback address when the service allows it.
    void requireDownloadAddress(const QUrl& address, int status) const;
    QCoro::Task<std::optional<CloudFile>> download(QString path, qint64 maxBytes);
    QCoro::Task<void> upload(QString path, QByteArray bytes);
    HttpLimits requestLimits() const;
    HttpLimits transferLimits(qint64 maxBodyBytes) const;

    AccessTokenSource token_;
    HttpClient& client_;
    GraphService service_;
};

} // namespace ulvek
