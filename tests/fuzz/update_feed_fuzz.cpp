// The maker's update feed: any text gives an offer, nothing, or an exception, and an offer's installer is
// only ever an address of the trusted hosts over https.
#include "data/update/update_check.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ulvek::UpdateSite site = ulvek::UpdateSite::standard();
    try {
        const std::optional<ulvek::NewVersion> offer =
            ulvek::offerInFeed(QString::fromUtf8(ulvek::fuzz::bytesOf(data, size)), site);
        if (offer && offer->installer) {
            const QUrl& installer = *offer->installer;
            if (installer.scheme() != QLatin1String("https") ||
                !site.installers.hosts.contains(installer.host(), Qt::CaseInsensitive))
                std::abort();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
