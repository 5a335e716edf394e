#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace ulvek {

// A cloud request that failed, with the answer's status and text.
class CloudError : public std::runtime_error {
public:
    CloudError(int statusCode, QString body)
        : std::runtime_error(QStringLiteral("CloudError(%1): %2").arg(statusCode).arg(body).toStdString())
        , statusCode_(statusCode)
        , body_(std::move(body))
    {
    }
    int statusCode() const { return statusCode_; }
    const QString& body() const { return body_; }

    // An attachment that is not in the cloud.
    static CloudError fileNotFound() { return CloudError(404, QStringLiteral("File not found")); }

private:
    int statusCode_;
    QString body_;
};

// The sync file in the cloud is no longer the version that was read: someone else wrote it first.
class CloudChanged : public std::runtime_error {
public:
    CloudChanged() : std::runtime_error("The sync file in the cloud has changed") { }
};

// The sync file as it was read: its bytes and the version they are.
struct CloudFile {
    QByteArray bytes;
    QString eTag;
};

// The cloud store the sync is written against: the sync file and a folder of attachment copies. It
// moves bytes, names and versions and knows nothing of the garage.
class CloudDrive {
public:
    virtual ~CloudDrive() = default;

    // Nothing when there is no sync file yet.
    virtual QCoro::Task<std::optional<CloudFile>> readGarage() = 0;
    // Uploads the sync file over the version read (or only when there is none, without one) and gives
    // its new version; throws CloudChanged when the cloud copy is another by then.
    virtual QCoro::Task<QString> writeGarage(QByteArray bytes, std::optional<QString> eTag) = 0;
    // The names in the attachment folder; none when the folder does not exist.
    virtual QCoro::Task<QSet<QString>> fileNames() = 0;
    // Writes the attachment into the device as it arrives, capped; throws CloudError::fileNotFound()
    // when it is missing. A download that breaks off leaves in the device what came so far.
    virtual QCoro::Task<void> readFile(QString name, QIODevice& into) = 0;
    // Replaces any attachment of that name.
    virtual QCoro::Task<void> writeFile(QString name, QByteArray bytes) = 0;
    // An attachment that is already gone counts as deleted.
    virtual QCoro::Task<void> deleteFile(QString name) = 0;
    // A file of that name beside the sync file, replacing any; keeps a damaged sync file.
    virtual QCoro::Task<void> keepCopy(QString name, QByteArray bytes) = 0;
};

} // namespace ulvek
