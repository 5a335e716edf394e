#pragma once

#include "platform/settings.h"
#include "support/async.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace ulvek::fuzz {

// The event loop the futures and tasks of the code under test come back on, made once per process.
inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "ulvek_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes the file whole or ends the run: an input the target could not even set up is no finding.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        std::abort();
}

// A settings store over folders of its own, without protection, as a user's files would be read.
struct Settings {
    QTemporaryDir root;
    SettingsStore store{
        SettingsFolders{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("Private"))},
        std::optional<SettingLock>()};

    Settings()
    {
        application();
        QDir().mkpath(store.folders().documents);
        QDir().mkpath(store.folders().privateSettings);
    }
    // Puts the bytes in the setting's file, where the store will read them.
    void put(const QString& name, const QByteArray& bytes) const
    {
        const QString folder = isPrivateSetting(name) ? store.folders().privateSettings : store.folders().documents;
        writeFile(folder + QLatin1Char('/') + name, bytes);
    }
};

} // namespace ulvek::fuzz
