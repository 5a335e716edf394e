// The start screen's "quendle.json" in the Documents folder, as the user's disk may hold it: loading
// never fails and takes only values of the right kind.
#include "data/stores/brandhall_prefs.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ulvek;
    static fuzz::Settings settings;
    settings.put(QStringLiteral("quendle.json"), fuzz::bytesOf(data, size));
    BrandhallPrefs prefs([](const QString& name) { return settings.store.load(name); },
                         [](const QString& name, const QString& text) { return settings.store.save(name, text); });
    try {
        test::awaitTask(prefs.load());
    } catch (...) {
        std::abort(); // "never fails"
    }
    return 0;
}
