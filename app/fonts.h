#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>
#include <vector>

namespace ulvek {

// The application's default family at a size in device-independent pixels, as every screen sizes text.
QFont pixelFont(int pixelSize, int weight = QFont::Normal);

enum class FontUse { Text, Icons };

// A font family the application ships, with its files and licence text under the asset folder.
struct ShippedFont {
    QString family;
    QStringList files;
    QString licenseAsset;
    FontUse use = FontUse::Text;
};
// "Michroma" and "Montserrat" (weights 400, 500, 600 and 700), then the icon sets "Material Icons" and
// "Material Icons Outlined", as TrueType files made from their npm packages' Latin WOFF2 files.
std::span<const ShippedFont> shippedFonts();

struct FontLoadResult {
    // The shipped families that text can now be set in.
    QStringList families;
    // One message for every file that could not be loaded.
    QStringList failures;
};
// Loads the shipped fonts into the application's font database. Only the first call loads; later
// calls give the first one's result. Needs the QGuiApplication.
const FontLoadResult& loadFonts();

// One entry of the licence page: a package and its licence text in paragraphs.
struct LicenseEntry {
    QString package;
    QStringList paragraphs;

    bool operator==(const LicenseEntry&) const = default;
};
// Takes one entry; returning false stops the listing there.
using LicenseSink = std::function<bool(const LicenseEntry&)>;
// Hands its entries, made when asked, to the sink one by one until the sink stops it.
using LicenseSource = std::function<void(const LicenseSink&)>;

// The licences the licence page lists, from sources that make their entries only when listed.
class LicenseRegistry {
public:
    void addSource(LicenseSource source);
    // Every source's entries in the order the sources were added, until the sink returns false.
    // A source that cannot read its text throws AssetError.
    void list(const LicenseSink& sink) const;
    std::vector<LicenseEntry> entries() const;

private:
    std::vector<LicenseSource> sources_;
};

// The application's registry, made on first use.
LicenseRegistry& licenseRegistry();

// Adds the shipped fonts' licences to the registry, one entry per family in shippedFonts' order, each
// from its OFL text in the asset folder, read once and kept.
void registerFontLicenses(LicenseRegistry& registry = licenseRegistry());

// A licence text's paragraphs: one per line, blank lines kept, so that joining them with line breaks
// gives the text back.
QStringList licenseParagraphs(const QString& text);

} // namespace ulvek
