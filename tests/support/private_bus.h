#pragma once

#include <QProcess>
#include <QString>
#include <cstdlib>
#include <stdexcept>

namespace ulvek::test {

// A D-Bus session bus of the test's own, so that nothing reaches the user's desktop session. Start it
// before anything touches the session bus: Qt and libsecret remember the first address they see.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000))
            throw std::runtime_error("dbus-daemon did not start");
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
    }
    ~PrivateBus()
    {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// The test program's private bus. A program that links this starts it before its main, so before Qt
// first reaches for the session bus.
PrivateBus& privateBus();

} // namespace ulvek::test
