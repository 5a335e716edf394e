// "garage_theme.txt" as the user's disk may hold it: loading never fails and only a theme's name is
// ever taken.
#include "fuzz_support.h"
#include "themes.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ulvek;
    static fuzz::Settings settings;
    settings.put(QStringLiteral("garage_theme.txt"), fuzz::bytesOf(data, size));
    ThemeChoice choice([](const QString& name) { return settings.store.load(name); },
                       [](const QString& name, const QString& text) { return settings.store.save(name, text); });
    try {
        test::awaitTask(choice.load());
    } catch (...) {
        std::abort(); // "never fails"
    }
    if (!themeNamed(choice.current.value()))
        std::abort();
    return 0;
}
