#pragma once

#include "data/update/update_check.h"
#include "support/test_http_server.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>

namespace ulvek::test {

// The maker's side of updates on loopback: the feed at "/ulvek/latest.json" on 127.0.0.1, and two
// installer hosts, 127.0.0.1 and 127.0.0.2, on one port, trusted as the build trusts its three https
// hosts. Installers are answered by route on either host.
class FakeUpdateSite {
public:
    using Json = nlohmann::ordered_json;

    FakeUpdateSite();

    TestHttpServer feed;
    std::unique_ptr<TestHttpServer> hostA; // 127.0.0.1
    std::unique_ptr<TestHttpServer> hostB; // 127.0.0.2

    // The build's site with the feed and the trusted installer hosts here.
    UpdateSite site() const;
    quint16 installerPort() const { return hostA->port(); }
    // "http://127.0.0.1:PORT<path>" on host A, "http://127.0.0.2:PORT<path>" on host B.
    QString installerUrl(char host, const QString& path) const;

    // What the feed answers from now on.
    void publish(const Json& feed);

    // Installer bytes of any length: a fixed pseudo-random mebibyte over and over, so that a large one
    // is made as it is sent.
    static QByteArray installerBytes(qint64 offset, qint64 length);
    static Answer installer(qint64 size);
    // The lower-case hexadecimal SHA-256 of the first `size` installer bytes.
    static QString installerDigest(qint64 size);
};

} // namespace ulvek::test
