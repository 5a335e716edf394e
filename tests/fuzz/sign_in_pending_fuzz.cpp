// The pending sign-in as the private-settings folder may hold it: a damaged one is refused with an
// error and, like any other, is good for one try only.
#include "data/lookup/http_client.h"
#include "data/sync/microsoft_account.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ulvek;
    static fuzz::Settings settings;
    static HttpClient client;
    settings.put(QString::fromLatin1(pendingSignInSetting), fuzz::bytesOf(data, size));
    MicrosoftAccount account(client, settings.store,
                             SignInService{QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("client")});
    try {
        test::awaitTask(account.finishSignIn(RedirectParameters{{QStringLiteral("state"), QStringLiteral("s")}}));
    } catch (const std::exception&) {
        // a damaged pending sign-in is an error
    }
    return 0;
}
