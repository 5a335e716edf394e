/*
 * Stands up the feed and two installer hosts for update tests, and makes the installer bytes they
 * serve. The bytes depend just on their offset, so installer and installerDigest agree on the
 * content without either storing a whole file.
 */
#include "support/fake_update_site.h"

#include <QCryptographicHash>
#include <map>
#include <stdexcept>

namespace ulvek::test {

namespace {

constexpr qint64 blockSize = 1 << 20;

const QByteArray& block()
{
    static const QByteArray bytes = [] {
        QByteArray made(blockSize, Qt::Uninitialized);
        // Fixed and not zero: the same start gives the same bytes in each run, and zero would stay
        // zero through the shifts below.
        quint64 x = 0x9e3779b97f4a7c15ull;
        for (qint64 i = 0; i < blockSize; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            made[i] = char(x >> 56);
        }
        return made;
    }();
    return bytes;
}

} // namespace

FakeUpdateSite::FakeUpdateSite()
{
    // Both installer hosts on one port, so one trusted port covers both; the second address may find
    // that port taken, then both try again.
    for (int attempt = 0; attempt < 20 && !hostB; ++attempt) {
        hostA = std::make_unique<TestHttpServer>(QHostAddress(QHostAddress::LocalHost));
        try {
            hostB = std::make_unique<TestHttpServer>(QHostAddress(QStringLiteral("127.0.0.2")), hostA->port());
        } catch (const std::runtime_error&) {
            // A new round needs a new hostA as well, because both hosts must share one port.
            hostA.reset();
        }
    }
    if (!hostB)
        throw std::runtime_error("No port free on both 127.0.0.1 and 127.0.0.2");
}

UpdateSite FakeUpdateSite::site() const
{
    UpdateSite site = UpdateSite::standard();
    site.feed = feed.url(QStringLiteral("/ulvek/latest.json"));
    site.installers = TrustedInstallers{
        QStringLiteral("http"), {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, hostA->port()};
    return site;
}

QString FakeUpdateSite::installerUrl(char host, const QString& path) const
{
    return (host == 'a' ? hostA : hostB)->base() + path;
}

void FakeUpdateSite::publish(const Json& body)
{
    feed.route("GET", "/ulvek/latest.json", Answer::json(QByteArray::fromStdString(body.dump())));
}

QByteArray FakeUpdateSite::installerBytes(qint64 offset, qint64 length)
{
    QByteArray bytes;
    bytes.reserve(length);
    while (length > 0) {
        // A range may cross the end of the block: offset 1048570 with length 10 gives 6 bytes from
        // its end, then 4 from its start.
        const qint64 at = offset % blockSize;
        const qint64 n = std::min(length, blockSize - at);
        bytes.append(block().constData() + at, n);
        offset += n;
        length -= n;
    }
    return bytes;
}

Answer FakeUpdateSite::installer(qint64 size)
{
    return Answer::generated(size, &FakeUpdateSite::installerBytes);
}

QString FakeUpdateSite::installerDigest(qint64 size)
{
    static std::map<qint64, QString> known;
    if (const auto found = known.find(size); found != known.end())
        return found->second;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Hashes at most one block at a time, so memory stays small for a large size; the result is
    // then kept per size.
    for (qint64 at = 0; at < size; at += blockSize)
        digest.addData(installerBytes(at, std::min(blockSize, size - at)));
    return known[size] = QString::fromLatin1(digest.result().toHex());
}

} // namespace ulvek::test
