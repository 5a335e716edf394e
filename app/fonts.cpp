#include "fonts.h"
#include "data/db/logging.h"

#include "assets.h"

#include <QDebug>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <array>

namespace ulvek {

namespace {

ShippedFont font(const char* family, std::initializer_list<const char*> files, const char* license,
                 FontUse use = FontUse::Text)
{
    ShippedFont result{QString::fromLatin1(family), {}, QString::fromLatin1(license), use};
    for (const char* file : files)
        result.files << QString::fromLatin1(file);
    return result;
}

FontLoadResult load()
{
    FontLoadResult result;
    QString folder;
    try {
        folder = assetPath(QString());
    } catch (const AssetError& error) {
        result.failures << QString::fromStdString(error.what());
        return result;
    }
    for (const ShippedFont& shipped : shippedFonts()) {
        QStringList declared;
        for (const QString& file : shipped.files) {
            const QString path = folder + file;
            const int id = QFile::exists(path) ? QFontDatabase::addApplicationFont(path) : -1;
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty()) {
                result.failures << QStringLiteral("The font file \"%1\" could not be loaded.").arg(path);
                continue;
            }
            declared << families.first();
        }
        if (declared.isEmpty())
            continue;
        // The static Montserrat files are cut from the variable font and keep its default instance's
        // name ("Montserrat Thin"), though each carries its own weight; the family is reached under
        // the name the screens ask for through a substitution.
        if (!declared.contains(shipped.family))
            QFont::insertSubstitution(shipped.family, declared.first());
        result.families << shipped.family;
    }
    for (const QString& failure : result.failures)
        qCWarning(logApp).noquote() << failure;
    return result;
}

} // namespace

std::span<const ShippedFont> shippedFonts()
{
    // Only the Latin subsets: the extended-Latin files carry the same family and style names, and Qt
    // keeps one face per name, so which subset it draws with would be left to chance (a debug build
    // drew "ULVEK" with a fallback font). Extended letters fall back to the system's fonts instead.
    // The icon sets' Latin files hold all of their icons.
    static const std::array<ShippedFont, 4> fonts = {
        font("Michroma", {"fonts/michroma-latin-400-normal.ttf"}, "fonts/Michroma-OFL.txt"),
        font("Montserrat",
             {"fonts/montserrat-latin-400-normal.ttf", "fonts/montserrat-latin-500-normal.ttf",
              "fonts/montserrat-latin-600-normal.ttf", "fonts/montserrat-latin-700-normal.ttf"},
             "fonts/Montserrat-OFL.txt"),
        font("Material Icons", {"fonts/material-icons-latin-400-normal.ttf"}, "fonts/MaterialIcons-OFL.txt",
             FontUse::Icons),
        font("Material Icons Outlined", {"fonts/material-icons-outlined-latin-400-normal.ttf"},
             "fonts/MaterialIcons-OFL.txt", FontUse::Icons),
    };
    return fonts;
}

const FontLoadResult& loadFonts()
{
    static const FontLoadResult result = load();
    return result;
}

void LicenseRegistry::addSource(LicenseSource source)
{
    sources_.push_back(std::move(source));
}

void LicenseRegistry::list(const LicenseSink& sink) const
{
    bool going = true;
    const LicenseSink guarded = [&](const LicenseEntry& entry) {
        // A source that ignores a stop still delivers nothing more.
        if (going)
            going = sink(entry);
        return going;
    };
    for (const LicenseSource& source : sources_) {
        source(guarded);
        if (!going)
            return;
    }
}

std::vector<LicenseEntry> LicenseRegistry::entries() const
{
    std::vector<LicenseEntry> all;
    list([&](const LicenseEntry& entry) {
        all.push_back(entry);
        return true;
    });
    return all;
}

LicenseRegistry& licenseRegistry()
{
    static LicenseRegistry registry;
    return registry;
}

void registerFontLicenses(LicenseRegistry& registry)
{
    registry.addSource([](const LicenseSink& sink) {
        for (const ShippedFont& shipped : shippedFonts())
            if (!sink(LicenseEntry{shipped.family, licenseParagraphs(assetText(shipped.licenseAsset))}))
                return;
    });
}

QStringList licenseParagraphs(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (plain.endsWith(QLatin1Char('\n')))
        plain.chop(1);
    if (plain.isEmpty())
        return {};
    return plain.split(QLatin1Char('\n'));
}

QFont pixelFont(int pixelSize, int weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace ulvek
