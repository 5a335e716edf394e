/*
 * Poses as the desktop's file manager on a given message bus and records the addresses it is asked
 * to show.
 */
#include "support/file_manager_stand_in.h"

namespace ulvek::test {

namespace {

const QString connectionName = QStringLiteral("file-manager-stand-in");
const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

FileManagerStandIn::FileManagerStandIn(const QString& busAddress)
    : bus_(QDBusConnection::connectToBus(busAddress, connectionName))
{
    // The object is registered before the name is claimed, so a caller who finds the name finds
    // the object too.
    serving_ = bus_.isConnected() &&
        bus_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllSlots) &&
        bus_.registerService(serviceName);
}

FileManagerStandIn::~FileManagerStandIn()
{
    bus_.unregisterService(serviceName);
    QDBusConnection::disconnectFromBus(connectionName);
}

void FileManagerStandIn::ShowItems(const QStringList& uris, const QString&)
{
    shown += uris;
}

} // namespace ulvek::test
