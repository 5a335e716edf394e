/*
 * Exercises the shell around the application's pages: bundled assets and fonts, font licenses,
 * icon drawing, the carmaker app bar, the about dialog and the switch that hides empty carmakers.
 * Small fixtures at the top own the shared setup: a window with a route stack, a bare window of
 * fixed width, preferences in a temporary folder, and scopes that swap a process-wide setting and
 * put it back. Widget tests build a control, hand it to one of those windows, deliver pending
 * events, then check geometry, text or rendered pixels. Asset folder, link opener and theme are
 * global state, so a test that changes one must restore it before the next test runs.
 */
#include "assets.h"
#include "brand_style.h"
#include "brands.h"
#include "data/stores/brandhall_prefs.h"
#include "fonts.h"
#include "platform/settings.h"
#include "support/async.h"
#include "themes.h"
#include "widgets/controls/about_dialog.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/empty_brands_button.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/app_style.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace ulvek;

namespace {

// Gives a visible marker instead of an empty array when the file cannot be opened, so a comparison
// with expected bytes fails readably. Tests that poll for a file being saved rely on this too:
// until the file exists the marker simply does not match.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile creates the file but not its folders, so these have to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion in a helper leaves only the helper. The calling test is marked as failed
    // but carries on with the file unwritten.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Points the asset store at another folder for one test and back at the real one afterwards.
struct AssetFolderScope {
    // Declare the scope after the QTemporaryDir it points to. Locals are destroyed in reverse
    // order, so the store leaves the folder before the folder is deleted.
    explicit AssetFolderScope(const QString& folder) { setAssetFolder(folder); }
    ~AssetFolderScope() { setAssetFolder(QString()); }
};

// Records the links that would have been opened, and puts the real opener back afterwards.
struct RecordedLinks {
    // Member initialisers run before the constructor body, so this copies the real opener before
    // the body replaces it.
    LinkOpener saved = linkOpener();
    QList<QUrl> urls;
    RecordedLinks()
    {
        // The recorder captures this object's address, so the object must stay where it was built
        // until its destructor has put the saved opener back.
        linkOpener() = [this](const QUrl& url) { urls << url; };
    }
    ~RecordedLinks() { linkOpener() = saved; }
};

// A shown window of a given width with the application's route stack filling it.
struct Frame {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // A plain pointer because the window owns it: adding it to the layout makes the window its
    // parent, and it dies with the window.
    Navigator* navigator = new Navigator;

    explicit Frame(int width = 800, int height = 600)
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // With no transition time, a push or pop can be checked right after the events are
        // processed, without waiting for an animation.
        navigator->setTransitionDuration(0);
        layout->addWidget(navigator);
        window->resize(width, height);
        // The start page guarantees that the stack has a first route, which tests swap for their
        // own page through routes().front().
        navigator->pushPage(page(nullptr));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    ~Frame()
    {
        // The window goes first, then the deletions that were only scheduled with deleteLater are
        // carried out. A test has no running event loop to do that, so such widgets would
        // otherwise live on into the next test.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A page holding the widget at its top.
    static QWidget* page(QWidget* top)
    {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        if (top)
            layout->addWidget(top);
        // The stretch takes the spare height, so the widget above it keeps its preferred height
        // instead of being pulled down the whole page.
        layout->addStretch(1);
        return page;
    }
    void resize(int width) const
    {
        window->resize(width, window->height());
        // Delivers the resize and layout events now, so that geometry read afterwards belongs to
        // the new width.
        QCoreApplication::processEvents();
    }
    template<class T>
    T* top() const
    {
        // Tries the top route's widget itself first and then its descendants, so a test can ask
        // for a control without knowing how deep it sits in the page. The result is null when
        // there is no route or no match.
        const Route* route = navigator->top();
        if (!route || !route->widget())
            return nullptr;
        if (auto* widget = qobject_cast<T*>(route->widget()))
            return widget;
        return route->widget()->findChild<T*>();
    }
};

// A window of a given width that holds only the widget, at the top.
struct Holder {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    explicit Holder(QWidget* widget, int width)
    {
        // The layout makes the window the widget's parent, so the widget must come from new and
        // must not be deleted by the test.
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        layout->addStretch(1);
        window->resize(width, 300);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
};

// The preferences over a settings store in a folder of their own.
struct TempPrefs {
    // Members are built in this order and destroyed in reverse. The store's folders are derived
    // from root, and the callbacks in prefs use the store, so neither may move above what it
    // needs.
    QTemporaryDir root;
    SettingsStore store{
        SettingsFolders{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("App"))},
        std::optional<SettingLock>()};
    // Both callbacks capture this object and reach the store through it, so a TempPrefs has to
    // stay at one address for as long as its preferences are used.
    BrandhallPrefs prefs{[this](const QString& name) { return store.load(name); },
                         [this](const QString& name, const QString& text) { return store.save(name, text); }};
    QString file() const { return root.filePath(QStringLiteral("Documents/quendle.json")); }
};

QImage imageOf(const QIcon& icon, int size)
{
    // A pixel ratio of 1.0 makes size count real pixels, whatever the screen. The fixed format
    // matters because images are compared with ==, and two QImages of different formats are
    // unequal even when they look the same.
    return icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage imageOf(char16_t glyph, const QColor& color, int size, IconSet set = IconSet::Filled)
{
    return iconPixmap(glyph, color, size, 1.0, set).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int opaquePixels(const QImage& image)
{
    // Counts pixels that are more than about half covered: alpha 129 to 255 counts, 128 and below
    // does not. Faint antialiased edges therefore do not pass for drawing.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

// The families the text is really set in, fallbacks included.
QStringList familiesSetting(const QFont& font, const QString& text)
{
    // Glyph runs exist only once a line has been laid out, hence the begin, create and end calls
    // before they are read.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // One entry per glyph run, repeats included. A text set wholly in one font normally gives a
    // single entry, while a fallback for even one character adds another.
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}

// Equal but for the rounding of a gradient.
bool near(const QColor& a, const QColor& b)
{
    // Each channel may differ by up to 2: red 77 matches 79 but not 80. Alpha is not compared.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
        std::abs(a.blue() - b.blue()) <= 2;
}

// Plain ASCII, so its byte length equals its character count. The test that cuts the title
// compares a QString size with qstrlen and depends on that.
const char longTitle[] = "2019 E-Class Cabriolet with the long name nobody ever reads to the end";

} // namespace

// ---- assets and fonts

TEST(Assets, TheBuildTreesFolderHoldsEveryShippedFile)
{
    const QString folder = assetFolder();
    ASSERT_FALSE(folder.isEmpty());
    QStringList names{QStringLiteral("icon/ulvek.png")};
    for (const ShippedFont& font : shippedFonts())
        names << font.files << font.licenseAsset;
    // Expectations rather than assertions, so one run names every file that is absent.
    for (const QString& name : names)
        EXPECT_TRUE(QFileInfo(assetPath(name)).isFile()) << name.toStdString();
    const QImage icon = assetImage(QStringLiteral("icon/ulvek.png"));
    EXPECT_EQ(icon.size(), QSize(512, 512));
}

// Checks the four-byte signature at the start of each font file instead of trusting its extension.
TEST(Assets, EveryShippedFontIsTrueTypeOrOpenType)
{
    // What Windows' font database reads; WOFF2 ("wOF2") loads nowhere there.
    for (const ShippedFont& font : shippedFonts()) {
        for (const QString& name : font.files) {
            const QByteArray head = readFile(assetPath(name)).left(4);
            // The length is given because the signature begins with a zero byte. Without it
            // QByteArray would treat the literal as a C string and stop at once, leaving nothing
            // to compare.
            EXPECT_TRUE(head == QByteArray("\x00\x01\x00\x00", 4) || head == "OTTO" || head == "true")
                << name.toStdString() << " starts with " << head.toHex().toStdString();
        }
    }
}

TEST(Assets, TheWindowIconIsTheApplicationImage)
{
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image =
        assetImage(QStringLiteral("icon/ulvek.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Asking for the image's own size at ratio 1.0 avoids scaling, so the icon's pixels can be
    // compared exactly.
    EXPECT_EQ(icon.pixmap(QSize(512, 512), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), image);

    // Without the image the window goes without an icon, and nothing fails.
    QTemporaryDir empty;
    AssetFolderScope scope(empty.path());
    EXPECT_TRUE(applicationIcon().isNull());
}

TEST(Assets, ATextIsReadOnceAndThenKept)
{
    QTemporaryDir copy;
    writeFile(copy.filePath(QStringLiteral("icon/ulvek.png")), readFile(assetPath(QStringLiteral("icon/ulvek.png"))));
    // The umlauts take two bytes each in UTF-8, so the check also shows that the text is decoded
    // and not merely widened byte by byte.
    writeFile(copy.filePath(QStringLiteral("notes.txt")), "first ÄÖ\n");
    AssetFolderScope scope(copy.path());

    EXPECT_EQ(assetText(QStringLiteral("notes.txt")), QStringLiteral("first ÄÖ\n"));
    // Changes the file behind the store's back. The next read still has to give the first text,
    // which shows that it comes from memory and not from the disk.
    writeFile(copy.filePath(QStringLiteral("notes.txt")), "second\n");
    EXPECT_EQ(assetText(QStringLiteral("notes.txt")), QStringLiteral("first ÄÖ\n"));
}

TEST(Assets, AMissingOrDamagedAssetIsAClearError)
{
    QTemporaryDir empty;
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so decoding has to fail on the first
    // one.
    writeFile(empty.filePath(QStringLiteral("bad.txt")), "\xff\xfe not UTF-8");
    AssetFolderScope scope(empty.path());

    struct Case {
        // The second field is a fragment of the expected message. The first case includes the
        // closing quote after the path, so the error has to quote the name of the asset and not
        // just say that something failed.
        const char* name;
        const char* says;
    };
    for (const Case& c : {Case{"fonts/Michroma-OFL.txt", "fonts/Michroma-OFL.txt\" cannot be read"},
                          Case{"bad.txt", "is not UTF-8 text"}}) {
        try {
            assetText(QString::fromLatin1(c.name));
            // Reached only if no error was thrown. Without it, a damaged asset that was read
            // quietly would let the test pass.
            ADD_FAILURE() << c.name << " was read";
        } catch (const AssetError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(assetImage(QStringLiteral("bad.txt")), AssetError);
}

TEST(Fonts, BothShippedTextFamiliesSetText)
{
    const FontLoadResult& loaded = loadFonts();
    EXPECT_TRUE(loaded.failures.isEmpty()) << loaded.failures.join(QLatin1Char('\n')).toStdString();
    // The order is part of the check: the loop below takes the first two families as the text
    // fonts and leaves out the icon fonts, which are not meant to set words.
    EXPECT_EQ(loaded.families,
              (QStringList{QStringLiteral("Michroma"), QStringLiteral("Montserrat"), QStringLiteral("Material Icons"),
                           QStringLiteral("Material Icons Outlined")}));
    // Loading again is the same one load.
    EXPECT_EQ(&loadFonts(), &loaded);

    for (const QString& family : loaded.families.first(2)) {
        QFont font(family);
        font.setPixelSize(20);
        const QStringList used = familiesSetting(font, QStringLiteral("ULVEK Garage 2024"));
        // Exactly one run means that letters, digits and spaces all came from the same font, with
        // no fallback for some of them.
        ASSERT_EQ(used.size(), 1) << family.toStdString() << ": " << used.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(used.front().startsWith(family, Qt::CaseInsensitive)) << used.front().toStdString();
    }
}

TEST(Fonts, EveryMontserratWeightIsReachedByItsName)
{
    loadFonts();
    struct Case {
        int weight;
        const char* style;
    };
    for (const Case& c : {Case{400, "Regular"}, Case{500, "Medium"}, Case{600, "SemiBold"}, Case{700, "Bold"}}) {
        QFont font(QStringLiteral("Montserrat"));
        font.setPixelSize(16);
        font.setWeight(QFont::Weight(c.weight));
        const QFontInfo info(font);
        EXPECT_TRUE(info.family().startsWith(QStringLiteral("Montserrat"))) << info.family().toStdString();
        // The style name comes from the font that was matched, so it tells a real SemiBold face
        // from a neighbouring weight that merely stands in for it.
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style)) << c.weight;
    }
    // The carmaker style's 650 lies between two shipped weights and takes one of them.
    const QFontInfo badge(Brand::textStyle(13).font);
    EXPECT_TRUE(badge.family().startsWith(QStringLiteral("Montserrat"))) << badge.family().toStdString();
    EXPECT_TRUE(badge.styleName() == QLatin1String("SemiBold") || badge.styleName() == QLatin1String("Bold"))
        << badge.styleName().toStdString();
}

TEST(Licenses, TheFontsEntriesInOrderWithTheirWholeTexts)
{
    LicenseRegistry registry;
    registerFontLicenses(registry);
    const std::vector<LicenseEntry> entries = registry.entries();
    // Four entries from three texts: the two icon families share one license file but are listed
    // separately.
    ASSERT_EQ(entries.size(), 4u);

    struct Expected {
        const char* package;
        const char* file;
        const char* copyright;
    };
    const Expected expected[] = {
        {"Michroma", "fonts/Michroma-OFL.txt", "Copyright 2011 The Michroma Project Authors"},
        {"Montserrat", "fonts/Montserrat-OFL.txt", "Copyright 2011 The Montserrat Project Authors"},
        {"Material Icons", "fonts/MaterialIcons-OFL.txt", "Google Inc."},
        {"Material Icons Outlined", "fonts/MaterialIcons-OFL.txt", "Google Inc."},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LicenseEntry& entry = entries[i];
        EXPECT_EQ(entry.package, QString::fromLatin1(expected[i].package));
        // Has to be an assertion, since the next check reads the first paragraph and an empty list
        // has none.
        ASSERT_GT(entry.paragraphs.size(), 20);
        EXPECT_TRUE(entry.paragraphs.front().startsWith(QString::fromLatin1(expected[i].copyright)))
            << entry.paragraphs.front().toStdString();
        EXPECT_TRUE(entry.paragraphs.contains(QStringLiteral("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007")));
        // Every line is there, in order: the paragraphs give the file back.
        QString file = QString::fromUtf8(readFile(assetPath(QString::fromLatin1(expected[i].file))));
        // Paragraphs carry no carriage returns, so a file with Windows line endings must be
        // brought to the same form before comparing.
        file.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Joining puts a line break between paragraphs but none after the last, so one is added.
        // For example, "first" and "second" join to two lines, and the extra break restores the
        // file's final one.
        EXPECT_EQ(entry.paragraphs.join(QLatin1Char('\n')) + QLatin1Char('\n'), file);
    }
}

TEST(Licenses, TheListingStopsWhenItsConsumerDoes)
{
    LicenseRegistry registry;
    registerFontLicenses(registry);
    int laterSourceAsked = 0;
    // Registered after the fonts, this source counts how often it is asked, which shows whether
    // the listing went on past the first entry.
    registry.addSource([&](const LicenseSink& sink) {
        ++laterSourceAsked;
        sink(LicenseEntry{QStringLiteral("Later"), {QStringLiteral("text")}});
    });

    QStringList seen;
    registry.list([&](const LicenseEntry& entry) {
        seen << entry.package;
        // Returning false asks the registry to stop. Only the first font may be seen, and the
        // source added after the fonts must not be called at all.
        return false;
    });
    EXPECT_EQ(seen, QStringList{QStringLiteral("Michroma")});
    EXPECT_EQ(laterSourceAsked, 0);

    seen.clear();
    registry.list([&](const LicenseEntry& entry) {
        seen << entry.package;
        // Returning true keeps the listing going, so sources now appear in the order they were
        // registered, with the later one at the end.
        return true;
    });
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("Michroma"), QStringLiteral("Montserrat"), QStringLiteral("Material Icons"),
                           QStringLiteral("Material Icons Outlined"), QStringLiteral("Later")}));
}

// Line breaks end a paragraph rather than separate two: "first\nsecond\n" gives two paragraphs,
// not a third empty one. Blank lines in the middle stay as empty paragraphs, carriage returns are
// dropped and leading spaces are kept, so the layout of a license survives.
TEST(Licenses, ParagraphsAreTheLines)
{
    struct Case {
        const char* text;
        QStringList paragraphs;
    };
    const Case cases[] = {
        {"", {}},
        {"one line", {"one line"}},
        {"first\nsecond\n", {"first", "second"}},
        {"title\r\n\r\n  indented\r\n", {"title", "", "  indented"}},
        {"a\n\n\nb", {"a", "", "", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(licenseParagraphs(QString::fromLatin1(c.text)), c.paragraphs) << c.text;
}

TEST(Licenses, WithoutTheTextsTheLicensePageSaysWhatIsMissing)
{
    QTemporaryDir empty;
    AssetFolderScope scope(empty.path());
    LicenseRegistry registry;
    // Registering succeeds although the texts are absent. The error appears only when the entries
    // are asked for, so start-up does not depend on the license files.
    registerFontLicenses(registry);
    EXPECT_THROW(registry.entries(), AssetError);

    // The page must be constructible in spite of that error: it lists no packages and names the
    // unreadable file in one of its labels.
    LicensePage page(registry);
    EXPECT_TRUE(page.packages().isEmpty());
    bool told = false;
    for (const QLabel* label : page.findChildren<QLabel*>())
        told = told || label->text().contains(QStringLiteral("Michroma-OFL.txt"));
    EXPECT_TRUE(told);
}

// ---- icons

TEST(Icons, EveryNamedGlyphIsInTheIconFont)
{
    // From the program's own assets, whatever fonts the system has.
    EXPECT_TRUE(QFileInfo(assetPath(QStringLiteral("fonts/material-icons-latin-400-normal.ttf"))).isFile());
    ASSERT_EQ(iconFontFamily(), QStringLiteral("Material Icons"));
    const QRawFont font = QRawFont::fromFont(iconFont(24));
    ASSERT_TRUE(font.isValid());
    ASSERT_EQ(font.familyName(), QStringLiteral("Material Icons"));
    const QFontMetrics metrics(iconFont(24));
    std::set<std::string> names;
    for (const NamedGlyph& glyph : namedGlyphs()) {
        EXPECT_TRUE(font.supportsCharacter(QChar(glyph.codepoint))) << glyph.name;
        EXPECT_TRUE(metrics.inFont(QChar(glyph.codepoint))) << glyph.name;
        // The set refuses a name it already holds, and second is then false, so a glyph listed
        // twice is reported by name.
        EXPECT_TRUE(names.insert(glyph.name).second) << glyph.name << " twice";
    }
    // The table is made from the same list as the constants.
    EXPECT_EQ(namedGlyphs().size(), names.size());
    EXPECT_EQ(namedGlyphs().front().codepoint, glyph::arrowBack);
}

// Works on pixels: the glyph must cover enough of the square and have the exact colour, while a
// character outside the icon font must leave the square empty.
TEST(Icons, AGlyphIsDrawnInItsColourAndAMissingOneStaysBlank)
{
    const QColor accent(0x4D, 0xE8, 0xFF);
    const QImage drawn = imageOf(glyph::check, accent, 24);
    ASSERT_EQ(drawn.size(), QSize(24, 24));
    EXPECT_GT(opaquePixels(drawn), 30);
    // The glyph's colour, wherever it is fully covered.
    bool sawSolid = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (qAlpha(drawn.pixel(x, y)) == 255) {
                sawSolid = true;
                // Only fully opaque pixels are compared, because in a premultiplied image the
                // colour of a partly covered pixel is rounded and would not match exactly.
                EXPECT_EQ(QColor(drawn.pixel(x, y)), accent);
            }
    // Without this the loop would also pass if it had found no opaque pixel to compare.
    EXPECT_TRUE(sawSolid);

    // A character the font lacks: nothing from another font shows instead.
    ASSERT_FALSE(QRawFont::fromFont(iconFont(24)).supportsCharacter(QChar(0x4E00)));
    EXPECT_EQ(opaquePixels(imageOf(0x4E00, accent, 24)), 0);

    // The icon draws the same glyph, sharp at twice the pixels on a double-density screen.
    EXPECT_EQ(imageOf(iconOf(glyph::check, accent, 24), 24), drawn);
    const QPixmap sharp = iconOf(glyph::check, accent, 24).pixmap(QSize(24, 24), 2.0);
    // A 24 by 24 icon at ratio 2.0 has to be 48 by 48 real pixels, which still take up 24 by 24 on
    // the screen.
    EXPECT_EQ(sharp.size(), QSize(48, 48));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST(Icons, TheOutlinedSetDrawsTheShellsOutlinedShapes)
{
    ASSERT_EQ(iconFontFamily(IconSet::Outlined), QStringLiteral("Material Icons Outlined"));
    ASSERT_EQ(QRawFont::fromFont(iconFont(24, IconSet::Outlined)).familyName(),
              QStringLiteral("Material Icons Outlined"));
    const QColor white(Qt::white);
    for (const char16_t outlined : {glyph::visibility, glyph::visibilityOff, glyph::palette}) {
        const QImage filled = imageOf(outlined, white, 24);
        const QImage outline = imageOf(outlined, white, 24, IconSet::Outlined);
        // The lower bound is needed beside the comparison below, since a blank image would also
        // cover less than the filled shape.
        EXPECT_GT(opaquePixels(outline), 20) << int(outlined);
        // An outline covers less than the filled shape.
        EXPECT_LT(opaquePixels(outline), opaquePixels(filled)) << int(outlined);
    }
}

// ---- the app bar

TEST(BrandAppBar, IsTheToolbarAndTheAccentLineHigh)
{
    // Carmakers are picked by their position in the list here and in other tests, so reordering
    // the list changes which one a test uses.
    const Brand& bmw = brands()[9];
    auto* bar = new BrandAppBar(bmw, QStringLiteral("X5"));
    Holder holder(bar, 800);
    EXPECT_EQ(bar->sizeHint().height(), 59);
    EXPECT_EQ(bar->height(), 59);

    // The line runs from the accent on the left to nothing on the right, under the toolbar's background.
    const Palette& palette = paletteOf(bar);
    const QImage image = bar->grab().toImage();
    // Sampled near the right end of the toolbar, away from the badge and the short title. Row 57
    // in the checks below lies in the accent line beneath it.
    EXPECT_EQ(QColor(image.pixel(bar->width() - 60, 20)), palette.background);
    EXPECT_TRUE(near(QColor(image.pixel(0, 57)), palette.accent)) << QColor(image.pixel(0, 57)).name().toStdString();
    const QColor right(image.pixel(bar->width() - 1, 57));
    EXPECT_TRUE(near(right, palette.background)) << right.name().toStdString();
    const QColor middle(image.pixel(bar->width() / 2, 57));
    // The middle has to be clearly between the two ends, by more than 40 in blue on either side.
    // This only works in a theme whose accent has over 80 more blue than its background.
    EXPECT_GT(middle.blue(), palette.background.blue() + 40);
    EXPECT_LT(middle.blue(), palette.accent.blue() - 40);
}

TEST(BrandAppBar, TheBadgeShowsTheCarmakerInCapitals)
{
    struct Case {
        const char* id;
        const char* badge;
    };
    for (const Case& c : {Case{"mercedes", "MERCEDES-BENZ"}, Case{"ford", "FORD"}, Case{"bmw", "BMW"}}) {
        const auto brand =
            std::find_if(brands().begin(), brands().end(), [&](const Brand& b) { return b.id == QLatin1String(c.id); });
        // Must stop the test, since the next line dereferences the iterator.
        ASSERT_NE(brand, brands().end());
        BrandAppBar bar(*brand, QStringLiteral("Cars"));
        EXPECT_EQ(bar.badge()->text(), QString::fromLatin1(c.badge));
    }
}

TEST(BrandAppBar, ALongTitleIsCutWhileTheBadgeStaysWhole)
{
    const Brand& mercedes = brands()[10];
    struct Case {
        int windowWidth;
        const char* title;
        bool cut;
    };
    // The same long title is cut at 360 px and whole at 1400 px, and a short one is whole at 360
    // px. The cut therefore depends on the space available and not on the width or the title
    // alone.
    for (const Case& c : {Case{360, longTitle, true}, Case{1400, longTitle, false}, Case{360, "E 300", false}}) {
        auto* bar = new BrandAppBar(mercedes, QString::fromUtf8(c.title));
        Holder holder(bar, c.windowWidth);
        const QString shown = bar->shownTitle();
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_LT(shown.size(), int(qstrlen(c.title)));
            // Dropping the ellipsis, which is one character, must leave an unchanged beginning of
            // the title.
            EXPECT_TRUE(QString::fromUtf8(c.title).startsWith(shown.chopped(1)));
            EXPECT_LE(bar->titleRect().right(), bar->width());
        } else {
            EXPECT_EQ(shown, QString::fromUtf8(c.title)) << c.windowWidth;
        }
        EXPECT_EQ(bar->badge()->text(), QStringLiteral("MERCEDES-BENZ"));
        EXPECT_EQ(bar->badge()->size(), bar->badge()->sizeHint()) << c.windowWidth;
        // The title begins after the badge and its gap, never under it.
        EXPECT_EQ(bar->titleRect().left(), bar->badge()->geometry().right() + 1 + (c.windowWidth < 600 ? 10 : 14));
    }
}

TEST(BrandAppBar, TheLayoutFollowsTheWindowAcrossSixHundredPixels)
{
    const Brand& kia = brands()[6];
    auto* bar = new BrandAppBar(kia, QStringLiteral("Sorento"));
    Holder holder(bar, 800);
    EXPECT_FALSE(bar->isNarrow());
    // Kept as a copy, so the badge can be compared with its first size after the window has shrunk
    // and grown again.
    const QSize wideBadge = bar->badge()->size();

    // One pixel below the limit gives the narrow layout, and exactly 600 gives the wide one again.
    holder.window->resize(599, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isNarrow());
    EXPECT_LT(bar->badge()->height(), wideBadge.height());
    EXPECT_LT(bar->badge()->width(), wideBadge.width());
    EXPECT_EQ(bar->titleRect().left(), bar->badge()->geometry().right() + 1 + 10);

    holder.window->resize(600, 300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isNarrow());
    EXPECT_EQ(bar->badge()->size(), wideBadge);
    EXPECT_EQ(bar->height(), 59);
}

TEST(BrandAppBar, TheBackButtonShowsWhereThePageCanGoBackAndGoesBack)
{
    Frame frame;
    const Brand& honda = brands()[1];
    auto* first = new BrandAppBar(honda, QStringLiteral("HONDA"));
    // A bar on the start page has nowhere to go back to.
    auto* home = new BrandAppBar(honda, QStringLiteral("Home"));
    frame.navigator->replace(frame.navigator->routes().front(), Frame::page(home));
    QCoreApplication::processEvents();
    // Reads the button's own hidden state. Checking isVisible instead would also be false whenever
    // a parent is not shown, which says nothing about the bar's decision.
    EXPECT_TRUE(home->backButton()->isHidden());

    frame.navigator->pushPage(Frame::page(first));
    QCoreApplication::processEvents();
    ASSERT_FALSE(first->backButton()->isHidden());
    EXPECT_EQ(first->backButton()->toolTip(), QStringLiteral("Back"));
    // The title row starts 8 px after the back button's slot.
    EXPECT_EQ(first->badge()->x(), BrandAppBar::toolbarHeight + 8);
    EXPECT_EQ(home->badge()->x(), 8);

    QTest::mouseClick(first->backButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.navigator->routes().size(), 1);
    EXPECT_EQ(frame.top<BrandAppBar>(), home);
}

TEST(BrandAppBar, APageThatMayNotBeLeftStaysWhenBackIsPressed)
{
    Frame frame;
    auto* bar = new BrandAppBar(brands()[0], QStringLiteral("Camry"));
    Route* route = frame.navigator->pushPage(Frame::page(bar));
    // The route asks this before it lets a press of the back button remove it. Returning false has
    // to keep the page on top.
    route->mayPop = [] { return false; };
    QCoreApplication::processEvents();
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.navigator->top(), route);
}

TEST(BrandAppBar, ActionsSitAtTheRightEnd)
{
    auto* action = new QToolButton;
    action->setFixedSize(40, 40);
    auto* bar = new BrandAppBar(brands()[13], QStringLiteral("Model 3"), {action});
    Holder holder(bar, 800);
    EXPECT_EQ(action->parentWidget(), bar);
    // The action's outer edge ends 4 px before the bar's: in an 800 px bar the 40 px action covers
    // pixels 756 to 795.
    EXPECT_EQ(action->geometry().right() + 1 + 4, bar->width());
    // The centre of a QRect 40 px high is 19 px below its top, not 20, which accounts for the 1
    // taken off half the toolbar's height.
    EXPECT_EQ(action->geometry().center().y(), BrandAppBar::toolbarHeight / 2 - 1);
    EXPECT_LE(bar->titleRect().right(), action->x() - 8);
}

// ---- the about dialog

TEST(About, TheContentSaysWhatTheAppIsAndDoes)
{
    AboutContent content;
    EXPECT_EQ(content.nameLabel()->text(), QStringLiteral("Ulvek"));
    EXPECT_EQ(content.versionLabel()->text(), QStringLiteral("Version 1.0.1"));
    const QList<QLabel*> texts = content.textLabels();
    // Guards the indexing below and in the table of sizes.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0]->text(),
              QStringLiteral("A private logbook for your cars. Your garage is kept on this PC, and only copied to "
                             "your own OneDrive if you turn on sync (optional, off until you connect it). Apart from "
                             "sync, the app only goes online to see if a new version is out, and when you press Look "
                             "up (VIN) or Check for recalls, which ask NHTSA, the US road safety agency."));
    EXPECT_EQ(texts[1]->text(),
              QStringLiteral("Carmaker names are used only so you can find your own car. Ulvek is not affiliated "
                             "with or endorsed by any carmaker. Ulvek was called Quendle until version 0.13."));
    EXPECT_EQ(texts[2]->text(),
              QStringLiteral("Ulvek is free to use. Your support helps keep Ulvek alive and pays "
                             "for new updates."));
    struct Size {
        const QLabel* label;
        int pixels;
        const char* role;
    };
    // Sizes are in pixels, and the role is the dynamic property set on each label. The texts must
    // also be plain, so Qt does not guess from their content whether to read them as markup.
    for (const Size& s : {Size{content.nameLabel(), 24, "text"}, Size{texts[0], 14, "text"},
                          Size{texts[1], 13, "muted"}, Size{texts[2], 13, "muted"}}) {
        EXPECT_EQ(s.label->font().pixelSize(), s.pixels) << s.label->text().toStdString();
        EXPECT_EQ(s.label->property("role").toString(), QString::fromLatin1(s.role));
        EXPECT_EQ(s.label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(content.licensesButton()->text(), QStringLiteral("View licenses"));
    EXPECT_EQ(content.closeButton()->text(), QStringLiteral("Close"));
}

// Presses each button with the recorder in place of the real opener, so no browser or mail program
// starts while the tests run.
TEST(About, EachLinkButtonOpensItsAddress)
{
    RecordedLinks links;
    AboutContent content;
    struct Case {
        QPushButton* button;
        const char* label;
        const char* look;
        const char* url;
    };
    const Case cases[] = {
        {content.feedbackButton(), "Send feedback", "outlined",
         "mailto:feedback@velstrand.app?subject=Ulvek%20feedback"},
        {content.websiteButton(), "https://velstrand.app", "outlined", "https://velstrand.app"},
        {content.donationButton(), "Buy me a coffee on Ko-fi", "filled", "https://ko-fi.com/velstrand"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(c.button->property("look").toString(), QString::fromLatin1(c.look));
        EXPECT_FALSE(c.button->icon().isNull()) << c.label;
        // Cleared for each button, so the count of one below belongs to this press alone.
        links.urls.clear();
        c.button->click();
        ASSERT_EQ(links.urls.size(), 1) << c.label;
        // Compared in encoded form, where the space in the mail subject has to remain %20.
        EXPECT_EQ(links.urls.front().toEncoded(), QByteArray(c.url));
    }
}

TEST(About, TheContentKeepsItsGapsAndWrapsItsLinks)
{
    auto* content = new AboutContent;
    Holder holder(content, 560);
    const QList<QLabel*> texts = content->textLabels();
    // The distance between two widgets is the lower one's top minus the upper one's last pixel
    // minus 1. A label ending at row 39 with the next starting at row 52 gives 12.
    EXPECT_EQ(texts[1]->y() - texts[0]->geometry().bottom() - 1, 12);
    // The link buttons share a row widget with the support text, so their positions are relative
    // to that row and not to the content.
    QWidget* links = content->feedbackButton()->parentWidget();
    EXPECT_EQ(links->y() - texts[1]->geometry().bottom() - 1, 16);

    // 8 px apart along a row, 8 px between rows; nothing sticks out of the row.
    const QRect feedback = content->feedbackButton()->geometry();
    const QRect website = content->websiteButton()->geometry();
    const QRect support = texts[2]->geometry();
    const QRect donation = content->donationButton()->geometry();
    EXPECT_EQ(website.left() - feedback.right() - 1, 8);
    EXPECT_EQ(website.top(), feedback.top());
    EXPECT_GT(support.top(), feedback.bottom());
    // Measured from the lower of the two buttons above, since the taller one decides where the
    // next row starts.
    EXPECT_EQ(support.top() - std::max(feedback.bottom(), website.bottom()) - 1, 8);
    EXPECT_GT(donation.top(), support.top());
    for (const QRect& part : {feedback, website, support, donation})
        EXPECT_LE(part.right(), links->width() - 1);
    EXPECT_LE(links->geometry().bottom(), content->licensesButton()->y());
}

// Walks the whole path from the button to the dialog, on to the license page and back.
// Registration sits in a static because it acts on the shared registry and would otherwise run
// again each time the test is repeated in one process.
TEST(About, TheButtonOpensTheDialogWhichListsTheLicensesAndCloses)
{
    // As the entry point does at start-up.
    static const bool registered = (registerFontLicenses(), true);
    ASSERT_TRUE(registered);
    Frame frame;
    auto* button = new AboutButton;
    frame.navigator->replace(frame.navigator->routes().front(), Frame::page(button));
    QCoreApplication::processEvents();
    EXPECT_EQ(button->toolTip(), QStringLiteral("About Ulvek"));
    EXPECT_EQ(imageOf(button->icon(), 24), imageOf(glyph::infoOutline, paletteOf(button).textMuted, 24));

    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(frame.navigator->routes().size(), 2);
    EXPECT_EQ(frame.navigator->top()->kind(), RouteKind::Dialog);
    auto* about = frame.top<AboutContent>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());

    QTest::mouseClick(about->licensesButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(frame.navigator->routes().size(), 3);
    auto* licenses = frame.top<LicensePage>();
    ASSERT_NE(licenses, nullptr);
    EXPECT_EQ(licenses->packages(),
              (QStringList{QStringLiteral("Michroma"), QStringLiteral("Montserrat"), QStringLiteral("Material Icons"),
                           QStringLiteral("Material Icons Outlined")}));
    ASSERT_EQ(licenses->texts().size(), 4);
    for (const QString& text : licenses->texts())
        EXPECT_TRUE(text.contains(QStringLiteral("SIL OPEN FONT LICENSE Version 1.1")));

    QTest::mouseClick(licenses->closeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The same object as before and not merely another dialog: closing the license page uncovers
    // the one that was left underneath.
    EXPECT_EQ(frame.top<AboutContent>(), about);
    QTest::mouseClick(about->closeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.navigator->routes().size(), 1);
}

// ---- the empty-carmaker switch

TEST(EmptyBrandsButton, PressingTwiceReturnsToTheFirstStateAndSavesBothTimes)
{
    TempPrefs temp;
    auto* button = new EmptyBrandsButton(temp.prefs);
    Holder holder(button, 300);
    const Palette& palette = paletteOf(button);

    struct State {
        bool hidden;
        char16_t glyph;
        QColor color;
        const char* tooltip;
        // The exact bytes expected in the preferences file, key order included. Null means that
        // nothing may have been written yet: showing the switch must not save.
        const char* saved;
    };
    const State shown{false, glyph::visibility, palette.textMuted, "Hide brands with no cars", nullptr};
    const State hidden{true, glyph::visibilityOff, palette.accent, "Show all brands",
                       R"({"hideEmptyBrands":true,"lastVehicleId":null})"};
    const State shownAgain{false, glyph::visibility, palette.textMuted, "Hide brands with no cars",
                           R"({"hideEmptyBrands":false,"lastVehicleId":null})"};

    int step = 0;
    for (const State& state : {shown, hidden, shownAgain}) {
        // The first state is checked without a press, the other two after one press each. The
        // counter has already gone up when messages print it, so they number the states from 1.
        if (step++ > 0)
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(temp.prefs.hideEmptyBrands.value(), state.hidden) << step;
        EXPECT_EQ(button->glyph(), state.glyph) << step;
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(state.tooltip)) << step;
        EXPECT_EQ(imageOf(button->icon(), 24), imageOf(state.glyph, state.color, 24, IconSet::Outlined)) << step;
        // Saving finishes some time after the press, so the file is polled until it holds the
        // expected text. Reading it once could catch it absent or still holding the previous
        // state.
        if (state.saved)
            EXPECT_TRUE(test::spinUntil([&] { return readFile(temp.file()) == state.saved; }))
                << step << ": " << readFile(temp.file()).toStdString();
        else
            EXPECT_FALSE(QFile::exists(temp.file()));
    }
}

TEST(EmptyBrandsButton, StartsFromTheLoadedPreference)
{
    TempPrefs temp;
    writeFile(temp.file(), R"({"hideEmptyBrands":true,"lastVehicleId":"car-1"})");
    // The load has to finish before the button is built, as the test is about the state the button
    // starts with.
    test::awaitTask(temp.prefs.load());
    EmptyBrandsButton button(temp.prefs);
    EXPECT_EQ(button.glyph(), glyph::visibilityOff);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Show all brands"));

    // A change made elsewhere shows at once.
    test::awaitTask(temp.prefs.setHideEmptyBrands(false));
    EXPECT_EQ(button.glyph(), glyph::visibility);
    // The awaited change includes its save, so the file can be read at once. The vehicle id has to
    // come through unchanged when the other setting is rewritten.
    EXPECT_EQ(readFile(temp.file()), QByteArray(R"({"hideEmptyBrands":false,"lastVehicleId":"car-1"})"));
}

// ---- under the application's look

TEST(Shell, AThemeChangeRecoloursTheControls)
{
    // Declared before the window that shows the switch, so the preferences outlive the widget that
    // follows them.
    TempPrefs temp;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    auto* bar = new BrandAppBar(brands()[4], QStringLiteral("Leaf"));
    auto* about = new AboutButton;
    auto* empty = new EmptyBrandsButton(temp.prefs);
    column->addWidget(bar);
    column->addWidget(about);
    column->addWidget(empty);
    Holder shown(holder, 700);

    // The theme applies to the whole application, so a destructor puts the dark one back however
    // the test ends, and later tests find the colours they expect.
    struct Restore {
        ~Restore() { applyDashboardTheme(darkPalette()); }
    } restore;
    // Dark has to come last: the check after the loop compares the switch with the dark palette's
    // accent.
    for (const char* name : {"Neon", "Ember", "Dark"}) {
        const Palette& theme = *themeNamed(QString::fromLatin1(name));
        applyDashboardTheme(theme);
        QCoreApplication::processEvents();
        // Redraws the expected icon in the new theme's colour and compares every pixel, so an icon
        // still cached in the old colour is noticed.
        EXPECT_EQ(imageOf(about->icon(), 24), imageOf(glyph::infoOutline, theme.textMuted, 24)) << name;
        EXPECT_EQ(imageOf(empty->icon(), 24), imageOf(glyph::visibility, theme.textMuted, 24, IconSet::Outlined))
            << name;
        EXPECT_EQ(imageOf(bar->backButton()->icon(), 24), imageOf(glyph::arrowBack, theme.text, 24)) << name;
        const QImage image = bar->grab().toImage();
        EXPECT_EQ(QColor(image.pixel(bar->width() - 30, 10)), theme.background) << name;
        EXPECT_TRUE(near(QColor(image.pixel(0, 57)), theme.accent)) << name;
    }
    // The switch keeps following its preference under the style.
    QTest::mouseClick(empty, Qt::LeftButton);
    EXPECT_EQ(imageOf(empty->icon(), 24), imageOf(glyph::visibilityOff, darkPalette().accent, 24, IconSet::Outlined));
    // Waits for the save started by the press to produce its file while the preferences and their
    // temporary folder still exist.
    EXPECT_TRUE(test::spinUntil([&] { return QFile::exists(temp.file()); }));
}
