/*
 * Locates the folder of bundled files and reads texts and images from it. Text, image and icon
 * look-ups all go through assetPath, which throws when the search found no folder. One
 * mutex-guarded store, shared by the whole process, remembers the folder and the texts, while
 * images are loaded from disk on each call. Texts are kept by name alone, so choosing another
 * folder also drops them.
 */
#include "assets.h"
#include "data/db/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPixmap>
#include <QStringDecoder>
#include <optional>

namespace ulvek {

namespace {

// Every asset folder carries the icon; a folder without it is some other "assets".
constexpr char markerAsset[] = "icon/ulvek.png";

struct AssetStore {
    QMutex mutex;
    // Unset means no search has run yet; an empty string means one ran and found nothing, and that
    // answer is kept too.
    std::optional<QString> folder;
    QHash<QString, QString> texts;
};

AssetStore& store()
{
    static AssetStore instance;
    return instance;
}

bool holdsAssets(const QString& folder)
{
    return QFileInfo(folder + QLatin1Char('/') + QLatin1String(markerAsset)).isFile();
}

QString findFolder()
{
    QStringList candidates;
    // applicationDirPath needs the application object, so a first look-up made before it exists
    // cannot try the folders near the program, and its result stays.
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        candidates << programFolder + QStringLiteral("/assets") << programFolder + QStringLiteral("/../assets");
    }
#ifdef ULVEK_BUILD_ASSETS_DIR
    candidates << QStringLiteral(ULVEK_BUILD_ASSETS_DIR);
#endif
    for (const QString& candidate : candidates)
        if (holdsAssets(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    return {};
}

} // namespace

QString assetFolder()
{
    AssetStore& assets = store();
    QMutexLocker lock(&assets.mutex);
    if (!assets.folder)
        assets.folder = findFolder();
    return *assets.folder;
}

void setAssetFolder(const QString& folder)
{
    AssetStore& assets = store();
    QMutexLocker lock(&assets.mutex);
    assets.folder = folder.isEmpty() ? std::nullopt : std::optional<QString>(QDir::cleanPath(folder));
    assets.texts.clear();
}

QString assetPath(const QString& name)
{
    const QString folder = assetFolder();
    if (folder.isEmpty())
        throw AssetError("The application's assets were not found, so \"" + name.toStdString() + "\" cannot be read.");
    return folder + QLatin1Char('/') + name;
}

QString assetText(const QString& name)
{
    // Has to come before the lock below: assetPath takes the same mutex, which is not recursive.
    const QString path = assetPath(name);
    AssetStore& assets = store();
    {
        QMutexLocker lock(&assets.mutex);
        if (const auto known = assets.texts.constFind(name); known != assets.texts.constEnd())
            return *known;
    }
    // Read without the lock, so two threads may both load one text; the later insert replaces the
    // earlier.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AssetError("The asset \"" + path.toStdString() +
                         "\" cannot be read: " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the file count as an error too.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw AssetError("The asset \"" + path.toStdString() + "\" is not UTF-8 text.");
    QMutexLocker lock(&assets.mutex);
    assets.texts.insert(name, text);
    return text;
}

QImage assetImage(const QString& name)
{
    const QString path = assetPath(name);
    QImage image(path);
    if (image.isNull())
        throw AssetError("The asset \"" + path.toStdString() + "\" is not a readable image.");
    return image;
}

QIcon applicationIcon()
{
    // startApplication calls this before showing the window, so an escaping AssetError would leave
    // it hidden.
    try {
        return QIcon(QPixmap::fromImage(assetImage(QStringLiteral("icon/ulvek.png"))));
    } catch (const AssetError&) {
        logFailure(logApp, QStringLiteral("The window has no icon"));
        return {};
    }
}

} // namespace ulvek
