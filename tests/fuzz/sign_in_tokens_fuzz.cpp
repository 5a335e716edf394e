// The stored sign-in tokens as the private-settings folder may hold them: unreadable tokens count as
// signed out. The identity service is a closed port, so a refresh fails at once with an error.
#include "data/lookup/http_client.h"
#include "data/sync/microsoft_account.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ulvek;
    static fuzz::Settings settings;
    static HttpClient client;
    settings.put(QString::fromLatin1(tokensSetting), fuzz::bytesOf(data, size));
    MicrosoftAccount account(client, settings.store,
                             SignInService{QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("client")});
    try {
        test::awaitTask(account.signedIn());
        test::awaitTask(account.accessToken());
    } catch (const std::exception&) {
        // signed out, or the refresh failed: both are told as errors
    }
    return 0;
}
