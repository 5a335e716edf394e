#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

namespace ulvek {

// What the runner reports on standard error ("ulvek.runner").
Q_DECLARE_LOGGING_CATEGORY(runnerLog)

// One running copy per user. The first start holds a lock file for as long as it runs and listens on a
// local socket beside it; a later start finds the lock taken, asks the first over the socket to bring
// its window forward, and leaves.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `folder` holds the lock file and the socket: the user's runtime folder by default.
    explicit SingleInstance(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening. False when another copy holds the lock. A lock that cannot
    // be taken for another reason (no folder, no space) counts as no other copy: the program goes on as
    // the first, without the socket if need be.
    bool claim();

    // For a later start: asks the first copy to show its window. Gives whether the request was
    // delivered; a first copy that is still starting may not be listening yet.
    bool askFirstToShow();

    // The user's runtime folder (XDG_RUNTIME_DIR), else the temporary folder.
    static QString defaultFolder();

signals:
    // A later start asked for the window.
    void showRequested();

private:
    void readRequest(class QLocalSocket* connection);

    QString lockPath_;
    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
};

} // namespace ulvek
