#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ulvek::test {

// Stands in for the desktop's file manager on a private bus while it lives, and records what it is
// asked to show.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManagerStandIn(const QString& busAddress);
    ~FileManagerStandIn() override;

    // Whether it took the file manager's name on the bus.
    bool isServing() const { return serving_; }

    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    QDBusConnection bus_;
    bool serving_ = false;
};

} // namespace ulvek::test
