/*
 * Shows themed widgets and compares the colours they end up with, read from rendered pixels or
 * from palettes, with the fields of the theme's own Palette. A theme is applied to the whole
 * application, either directly or by changing an observed theme name that a ThemeAnimator fades
 * towards. Because that palette is shared by all widgets, the fixture puts Dark back around each
 * of its tests. Animation and menu tests spin the event loop until a condition holds, since fades,
 * closing menus and saved files come after the call that starts them. The last test is about the
 * geometry of the drop-down's list instead.
 */
#include "fonts.h"
#include "platform/settings.h"
#include "support/async.h"
#include "support/printers.h"
#include "themes.h"
#include "widgets/controls/drop_down.h"
#include "widgets/controls/theme_menu.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/app_style.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/theme_animator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <functional>
#include <gtest/gtest.h>

// Readable failure messages for texts.
using namespace ulvek;

namespace {

// The alpha is part of the text, so two colours that differ just in opacity compare as different:
// opaque 0x12, 0x34, 0x56 gives "#FF123456".
std::string hex(const QColor& color)
{
    return color.name(QColor::HexArgb).toUpper().toStdString();
}

// Throws on an unknown name instead of falling back to Dark, so a misspelt name fails the test
// rather than checking the wrong theme.
const Palette& theme(const char* name)
{
    const Palette* found = themeNamed(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no theme ") + name);
    return *found;
}

// Paints itself in one role of the palette it reads where it is, as the screens' own drawing does.
class RolePatch : public QWidget {
public:
    explicit RolePatch(QColor Palette::*role, QWidget* parent = nullptr) : QWidget(parent), role_(role)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The palette is looked up at each paint and the role is a pointer to member, so the patch
        // shows the section and theme that apply at that moment.
        painter.fillRect(rect(), paletteOf(this).*role_);
    }

private:
    QColor Palette::*role_;
};

// A shown window; samples are taken from the whole window's rendering, background included.
struct Window {
    // Declared before the layout, whose initialiser takes its address. Widgets given to add()
    // become its children and are destroyed with it.
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);

    Window() { window.resize(360, 480); }
    // Hands the widget back with its own type, so a test can create, place and keep it in one
    // expression.
    template<class W>
    W* add(W* widget)
    {
        layout->addWidget(widget);
        return widget;
    }
    void show()
    {
        window.show();
        // Runs the pending layout and paint events, so that sizes are settled before a sample is
        // taken.
        QCoreApplication::processEvents();
    }
    QImage grab(const QWidget* widget) const
    {
        EXPECT_FALSE(widget->size().isEmpty()) << "nothing to sample";
        // Cuts the widget's rectangle out of the window's rendering, so pixels the widget leaves
        // unpainted, such as rounded corners, show what lies behind it. QWidget::grab is not
        // const, hence the cast.
        return const_cast<QWidget&>(window).grab(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size())).toImage();
    }
    // The point is in the widget's own coordinates and meets an image pixel at a device pixel
    // ratio of 1. Each call renders again, so a change of focus or theme between two calls is
    // seen.
    QColor pixel(const QWidget* widget, QPoint at) const { return grab(widget).pixelColor(at); }
    QColor centre(const QWidget* widget) const
    {
        return pixel(widget, QPoint(widget->width() / 2, widget->height() / 2));
    }
};

// A null area means the whole image; any other is clipped to it, and one that lies outside leaves
// an empty box and gives false. The match is exact apart from alpha, which rgb() leaves out, so
// blended edges of a glyph do not count.
bool containsColor(const QImage& image, const QColor& color, const QRect& area = {})
{
    const QRect box = area.isNull() ? image.rect() : area & image.rect();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (image.pixelColor(x, y).rgb() == color.rgb())
                return true;
        }
    }
    return false;
}

// Every channel within the two ends, ends included.
bool within(const QColor& a, const QColor& b, const QColor& c)
{
    // The ends may come in either order: 200 and 50 accept the values from 50 to 200, just as 50
    // and 200 do.
    const auto in = [](int x, int y, int v) { return std::min(x, y) <= v && v <= std::max(x, y); };
    return in(a.red(), b.red(), c.red()) && in(a.green(), b.green(), c.green()) && in(a.blue(), b.blue(), c.blue());
}

// Within the two ends, and neither of them.
bool strictlyBetween(const QColor& a, const QColor& b, const QColor& c)
{
    return within(a, b, c) && c.rgb() != a.rgb() && c.rgb() != b.rgb();
}

// Each test starts and ends with the application in Dark.
class ThemeWidgets : public ::testing::Test {
protected:
    void SetUp() override { applyDashboardTheme(darkPalette()); }
    void TearDown() override { applyDashboardTheme(darkPalette()); }
};

// A ThemeChoice that loads and saves through a settings store in a temporary folder, so that the
// tests leave the user's own settings alone.
struct TempChoice {
    // The order of the members matters: the store's folders are built from this path and the
    // choice calls the store. Destruction runs the other way, so the choice goes first and the
    // folder last.
    QTemporaryDir root;
    SettingsStore store{
        SettingsFolders{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("App"))},
        std::optional<SettingLock>()};
    // Both functions hold a pointer to this object, so it has to stay where it was built.
    ThemeChoice choice{[this](const QString& name) { return store.load(name); },
                       [this](const QString& name, const QString& text) { return store.save(name, text); }};
    // Reads the file itself instead of asking the store, so it shows what has reached the disk.
    // "<missing>" tells a file that cannot be opened from an empty one.
    QByteArray saved() const
    {
        QFile in(root.filePath(QStringLiteral("Documents/garage_theme.txt")));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
};

QList<ThemeMenuItem*> itemsOf(QMenu* menu)
{
    QList<ThemeMenuItem*> items;
    for (QAction* action : menu->actions()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        // An action that does not carry a ThemeMenuItem gives a null entry instead of being
        // skipped, so positions in the list stay those in the menu.
        items << (widgetAction ? qobject_cast<ThemeMenuItem*>(widgetAction->defaultWidget()) : nullptr);
    }
    return items;
}

} // namespace

TEST(OnAccent, DarkTakesTheGeneratedSchemesOthersTheirOwn)
{
    const Palette& dark = darkPalette();
    const QColor generated = onAccentOf(dark);
    // Dark has no onAccent of its own, so onAccentOf falls back to the text generated from its
    // seed.
    EXPECT_EQ(hex(generated), hex(generatedOnAccent(dark.seed)));
    // A dark text in the seed's hue.
    EXPECT_LT(generated.lightnessF(), 0.2);
    // hslHueF() runs from 0 to 1, so times 360 it is in degrees. The tolerance is 6 degrees
    // because a dark 8-bit colour has few steps between its channels and can meet a hue only
    // roughly.
    EXPECT_NEAR(generated.hslHueF() * 360, dark.seed.hslHueF() * 360, 6);
    EXPECT_EQ(generated.alpha(), 255);
    for (const NamedPalette& named : themes()) {
        if (named.name == QLatin1String("Dark"))
            continue;
        ASSERT_TRUE(named.palette.onAccent) << named.name.toStdString();
        EXPECT_EQ(hex(onAccentOf(named.palette)), hex(*named.palette.onAccent)) << named.name.toStdString();
    }
    // An animation from Dark starts on the generated text and fades into the theme's own, with no jump.
    const Palette& abyss = theme("Abyss");
    EXPECT_EQ(hex(onAccentOf(dark.lerp(abyss, 0.0))), hex(generated));
    // Halfway, the theme's own lies half over the text generated from the seed halfway.
    const Palette half = dark.lerp(abyss, 0.5);
    // The seed is interpolated as well, so the generated end has to come from the halfway seed and
    // not from Dark's.
    EXPECT_TRUE(strictlyBetween(generatedOnAccent(half.seed), *abyss.onAccent, onAccentOf(half)));
    EXPECT_EQ(hex(onAccentOf(dark.lerp(abyss, 1.0))), hex(*abyss.onAccent));
    // A grey seed has no hue to keep.
    EXPECT_EQ(generatedOnAccent(QColor(128, 128, 128)).hslSaturation(), 0);
}

TEST_F(ThemeWidgets, AFilledButtonWritesInTheOnAccentColour)
{
    for (const char* name : {"Dark", "Abyss", "Ember"}) {
        applyDashboardTheme(theme(name));
        Window w;
        auto* button = w.add(new QPushButton(QStringLiteral("MWM")));
        button->setProperty("look", QStringLiteral("filled"));
        QFont font = button->font();
        // Large, bold letters have strokes wide enough for some pixels to be the pure text colour,
        // which containsColor needs for its exact match.
        font.setPixelSize(28);
        font.setBold(true);
        button->setFont(font);
        w.show();
        const QImage image = w.grab(button);
        const Palette& palette = theme(name);
        // Row 3 lies inside the button's fill but above the letters, so this samples the filling
        // alone.
        EXPECT_EQ(hex(image.pixelColor(button->width() / 2, 3)), hex(palette.accent)) << name;
        EXPECT_TRUE(containsColor(image, onAccentOf(palette))) << name << " text " << hex(onAccentOf(palette));
    }
}

TEST_F(ThemeWidgets, SurfacesFieldsAndButtonsComeFromThePalette)
{
    struct Case {
        const char* what;
        // Called once for each theme, because the Window of a round destroys its widgets when the
        // round ends.
        std::function<QWidget*()> make;
        std::function<QColor(const Palette&)> centre;
    };
    // Returns a factory and not a frame. Without a value the property is set to the boolean true,
    // as "card" expects; with one it is a string, such as "raised" for "surface".
    const auto frame = [](const char* property, const char* value) {
        return [property, value]() -> QWidget* {
            auto* f = new QFrame;
            f->setProperty(property, value == nullptr ? QVariant(true) : QVariant(QString::fromLatin1(value)));
            f->setFixedSize(120, 80);
            return f;
        };
    };
    const auto button = [](const char* look) {
        return [look]() -> QWidget* {
            // Without text, the centre pixel is the button's fill and not part of a letter.
            auto* b = new QPushButton;
            b->setProperty("look", QString::fromLatin1(look));
            b->setFixedSize(96, 40);
            return b;
        };
    };
    // Where the expected colour is the background, the widget must show no fill of its own at its
    // centre.
    const Case cases[] = {
        {"card", frame("card", nullptr), [](const Palette& p) { return p.card; }},
        {"raised surface", frame("surface", "raised"), [](const Palette& p) { return p.raised; }},
        {"message surface", frame("surface", "message"), [](const Palette& p) { return p.raised; }},
        {"plain frame", frame("plain", "yes"), [](const Palette& p) { return p.background; }},
        {"line edit", [] { return new QLineEdit; }, [](const Palette& p) { return p.card; }},
        {"text edit",
         [] {
             auto* edit = new QTextEdit;
             edit->setFixedSize(160, 80);
             return edit;
         },
         [](const Palette& p) { return p.card; }},
        {"filled button", button("filled"), [](const Palette& p) { return p.accent; }},
        {"floating button", button("floating"), [](const Palette& p) { return p.accentSoft; }},
        {"danger button", button("danger"), [](const Palette& p) { return p.danger; }},
        {"outlined button", button("outlined"), [](const Palette& p) { return p.background; }},
        {"text button", button("text"), [](const Palette& p) { return p.background; }},
    };
    for (const char* name : {"Dark", "Neon"}) {
        const Palette& palette = theme(name);
        Window w;
        std::vector<QWidget*> widgets;
        for (const Case& c : cases)
            widgets.push_back(w.add(c.make()));
        w.show();
        // The theme may change while the widgets are up.
        applyDashboardTheme(palette);
        // The widgets were made in the order of the cases, so one index serves both.
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(hex(w.centre(widgets[i])), hex(cases[i].centre(palette))) << name << ": " << cases[i].what;
        // The point (2, 2) lies in the layout's margin, outside the widgets, so it shows the
        // window itself.
        EXPECT_EQ(hex(w.window.grab().toImage().pixelColor(2, 2)), hex(palette.background)) << name << ": window";
    }
}

TEST_F(ThemeWidgets, BordersOfCardsAndFieldsAndTheFocusedField)
{
    const Palette& neon = theme("Neon"); // every colour opaque, so a border pixel is the colour itself
    applyDashboardTheme(neon);
    Window w;
    auto* card = w.add(new QFrame);
    card->setProperty("card", true);
    card->setFixedSize(120, 80);
    auto* edit = w.add(new QLineEdit);
    auto* other = w.add(new QLineEdit);
    auto* floating = w.add(new QPushButton);
    floating->setProperty("look", QStringLiteral("floating"));
    floating->setFixedSize(120, 56);
    w.show();
    w.window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // Moves the focus away from the first field, so that its resting border can be sampled before
    // the focused one.
    other->setFocus();
    QCoreApplication::processEvents();

    // The card is 120 by 80: (60, 0) is the middle of its top edge and (0, 40) that of its left
    // edge. One pixel further in, at (60, 1), the fill must already begin, so the border is one
    // pixel wide.
    EXPECT_EQ(hex(w.pixel(card, QPoint(60, 0))), hex(neon.line));
    EXPECT_EQ(hex(w.pixel(card, QPoint(0, 40))), hex(neon.line));
    EXPECT_EQ(hex(w.pixel(card, QPoint(60, 1))), hex(neon.card));
    // The corner is rounded: the window shows through.
    EXPECT_EQ(hex(w.pixel(card, QPoint(0, 0))), hex(neon.background));
    EXPECT_EQ(hex(w.pixel(edit, QPoint(edit->width() / 2, 0))), hex(neon.line));
    EXPECT_EQ(hex(w.pixel(floating, QPoint(60, 0))), hex(neon.accent));

    edit->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(hex(w.pixel(edit, QPoint(edit->width() / 2, 0))), hex(neon.accent));
    // The border must also go back to the plain line on the field that lost the focus.
    EXPECT_EQ(hex(w.pixel(other, QPoint(other->width() / 2, 0))), hex(neon.line));
}

TEST_F(ThemeWidgets, ASectionReTintsWhatIsInsideIt)
{
    Window w;
    auto* outside = w.add(new RolePatch(&Palette::accent));
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    auto* inside = new RolePatch(&Palette::accent);
    auto* soft = new RolePatch(&Palette::accentSoft);
    auto* card = new QFrame;
    card->setProperty("card", true);
    card->setFixedSize(120, 60);
    auto* edit = new QLineEdit;
    // A section inside a section: the patch must take the tint of the nearest one, fuelTint, and
    // not the serviceTint around it.
    auto* inner = new SectionTint(&Palette::fuelTint, new RolePatch(&Palette::accent));
    for (QWidget* child : {static_cast<QWidget*>(inside), static_cast<QWidget*>(soft), static_cast<QWidget*>(card),
                           static_cast<QWidget*>(edit), static_cast<QWidget*>(inner)})
        bodyLayout->addWidget(child);
    // Given as a pointer to member, the tint is read from the theme in force and changes with it.
    // The next section gets a plain colour, which has no such link.
    auto* section = w.add(new SectionTint(&Palette::serviceTint, body));
    auto* fixed = w.add(new SectionTint(QColor(0x12, 0x34, 0x56), new RolePatch(&Palette::accent)));
    w.show();

    // The same widgets stay up through both themes, so the second round also checks that the tints
    // are worked out again after a change.
    for (const char* name : {"Dark", "Evergreen"}) {
        const Palette& p = theme(name);
        applyDashboardTheme(p);
        SCOPED_TRACE(name);
        EXPECT_EQ(hex(w.centre(outside)), hex(p.accent));
        EXPECT_EQ(hex(w.centre(inside)), hex(p.serviceTint));
        // accentSoft is not replaced by the tint itself but mixed anew from the theme's background
        // and the section's colour.
        EXPECT_EQ(hex(w.centre(soft)), hex(mixColors(p.background, p.serviceTint, 0.22)));
        EXPECT_EQ(hex(w.centre(inner->child())), hex(p.fuelTint));
        // A fixed colour stays as given.
        EXPECT_EQ(hex(w.centre(fixed->child())), "#FF123456");
        EXPECT_EQ(hex(w.centre(card)), hex(mixColors(p.card, p.serviceTint, 0.07)));
        const SurfaceColors surfaces = surfaceColorsOf(card);
        // The border is the tint at reduced opacity. rgb() leaves the alpha out, so the colour and
        // the opacity are checked separately.
        EXPECT_EQ(surfaces.cardBorder.rgb(), p.serviceTint.rgb());
        // 0.28 of 255 is 71.4, which is kept as 71.
        EXPECT_EQ(surfaces.cardBorder.alpha(), 71); // 28 %
        EXPECT_EQ(hex(surfaces.secondaryContainer), hex(mixColors(p.card, p.serviceTint, 0.35)));
        EXPECT_EQ(hex(surfaces.onSecondaryContainer), hex(p.text));
        // Everything else is the theme's; fields stay filled with the plain card.
        EXPECT_EQ(hex(paletteOf(inside).background), hex(p.background));
        EXPECT_EQ(hex(w.centre(edit)), hex(p.card));
        EXPECT_EQ(hex(edit->palette().color(QPalette::Highlight)), hex(p.serviceTint));
        // Outside the sections the card and line are the theme's unchanged, and the container is
        // mixed with the theme's accent where a section uses its tint.
        EXPECT_EQ(surfaceColorsOf(outside), (SurfaceColors{p.card, p.line, mixColors(p.card, p.accent, 0.35), p.text}));
        EXPECT_EQ(hex(section->color()), hex(p.serviceTint));
        // A menu opened from inside the section keeps its colours.
        QMenu menu(inside);
        EXPECT_EQ(hex(paletteOf(&menu).accent), hex(p.serviceTint));
    }
}

TEST_F(ThemeWidgets, TheFocusedFieldInASectionIsBorderedInTheSectionColour)
{
    // Neon's colours are opaque, so the border pixel can be compared with the tint directly.
    const Palette& neon = theme("Neon");
    applyDashboardTheme(neon);
    Window w;
    auto* edit = new QLineEdit;
    w.add(new SectionTint(&Palette::documentsTint, edit));
    w.show();
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    edit->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(hex(w.pixel(edit, QPoint(edit->width() / 2, 0))), hex(neon.documentsTint));
}

TEST_F(ThemeWidgets, ARoleGivesALabelItsColourAndFollowsChanges)
{
    Window w;
    auto* muted = w.add(new QLabel(QStringLiteral("muted")));
    muted->setProperty("role", QStringLiteral("muted"));
    auto* plain = w.add(new QLabel(QStringLiteral("plain")));
    auto* unknown = w.add(new QLabel(QStringLiteral("unknown")));
    // A role that is not known must leave the label in the theme's ordinary text colour.
    unknown->setProperty("role", QStringLiteral("shiny"));
    auto* sectioned = new QLabel(QStringLiteral("accent"));
    sectioned->setProperty("role", QStringLiteral("accent"));
    w.add(new SectionTint(&Palette::mileageTint, sectioned));
    w.show();
    // Reads the label's palette and not its pixels. No events are processed between setting a role
    // and reading the colour, so a new role has to take effect at once.
    const auto textOf = [](const QLabel* label) { return hex(label->palette().color(label->foregroundRole())); };

    struct Case {
        const char* role;
        QColor Palette::*expected;
    };
    const Case cases[] = {{"soft", &Palette::textSoft}, {"faint", &Palette::textFaint}, {"ghost", &Palette::textGhost},
                          {"accent", &Palette::accent}, {"good", &Palette::good},       {"warn", &Palette::warn},
                          {"bad", &Palette::bad},       {"danger", &Palette::danger},   {"text", &Palette::text}};
    for (const char* name : {"Dark", "Garnet"}) {
        const Palette& p = theme(name);
        applyDashboardTheme(p);
        SCOPED_TRACE(name);
        // The loop over the cases leaves this label in its last role, "text", so the second theme
        // needs the first role put back.
        muted->setProperty("role", QStringLiteral("muted"));
        EXPECT_EQ(textOf(muted), hex(p.textMuted));
        EXPECT_EQ(textOf(plain), hex(p.text));
        EXPECT_EQ(textOf(unknown), hex(p.text));
        EXPECT_EQ(textOf(sectioned), hex(p.mileageTint));
        for (const Case& c : cases) {
            muted->setProperty("role", QString::fromLatin1(c.role));
            EXPECT_EQ(textOf(muted), hex(p.*c.expected)) << c.role;
        }
        // Checked apart from the table because Palette::onAccent is an optional and does not fit a
        // pointer to a QColor member; its colour is worked out by onAccentOf.
        EXPECT_EQ(hex(*roleColor(p, u"onAccent")), hex(onAccentOf(p)));
    }
    // Taking the role away gives the label back to the application's palette.
    muted->setProperty("role", QVariant());
    applyDashboardTheme(theme("Plum"));
    EXPECT_EQ(textOf(muted), hex(theme("Plum").text));
}

TEST_F(ThemeWidgets, TheAnimationReachesTheNewThemesColours)
{
    // Declared before the animator that watches it, so it is destroyed after it.
    Observable<QString> choice(QStringLiteral("Dark"));
    ThemeAnimator animator(choice);
    EXPECT_EQ(animator.duration(), 200);
    // Long enough to catch it midway on a busy machine; the length is not what is tested.
    animator.setDuration(3000);
    Window w;
    auto* patch = w.add(new RolePatch(&Palette::background));
    w.show();
    const QColor start = darkPalette().background;
    const QColor end = theme("Plum").background;
    ASSERT_EQ(hex(w.centre(patch)), hex(start));

    // Set up before the name changes, so the signal cannot be missed.
    QSignalSpy settled(&animator, &ThemeAnimator::settled);
    choice.set(QStringLiteral("Plum"));
    // Being animated is not enough: the wait also needs the background to have left its starting
    // colour, or the samples could still show Dark.
    ASSERT_TRUE(test::spinUntil([&] { return animator.isAnimating() && currentPalette().background != start; }));
    // No timer runs between this sample and the next, so both show the same step of the fade and
    // can be compared exactly. The assertion after them makes sure that the fade had not ended by
    // then.
    const QColor mid = w.centre(patch);
    const QColor midWindow = w.window.grab().toImage().pixelColor(2, 2);
    ASSERT_TRUE(animator.isAnimating());
    EXPECT_TRUE(strictlyBetween(start, end, mid)) << hex(mid);
    // The application's palette moves in the same steps.
    EXPECT_EQ(hex(midWindow), hex(mid));

    ASSERT_TRUE(test::spinUntil([&] { return !settled.isEmpty(); }));
    EXPECT_FALSE(animator.isAnimating());
    EXPECT_EQ(hex(w.centre(patch)), hex(end));
    EXPECT_EQ(hex(w.window.grab().toImage().pixelColor(2, 2)), hex(end));
    // Compares the whole palette, since the samples above cover just the background.
    EXPECT_EQ(currentPalette(), theme("Plum"));
}

TEST_F(ThemeWidgets, AChangeMidwayGoesOnFromWhereTheColoursAre)
{
    Observable<QString> choice(QStringLiteral("Evergreen"));
    ThemeAnimator animator(choice);
    animator.setDuration(3000);
    // The first theme is in place as soon as the animator exists, without a fade.
    EXPECT_EQ(currentPalette(), theme("Evergreen"));

    choice.set(QStringLiteral("Garnet"));
    ASSERT_TRUE(test::spinUntil([&] { return currentPalette().background != theme("Evergreen").background; }));
    // The colour at which the fade to Garnet is interrupted, and from which the one to Overlord
    // must go on.
    const QColor mid = currentPalette().background;
    QList<QColor> seen;
    // The animator is the context object, so the connection ends with it. CurrentPalette outlives
    // the test, and without this TearDown's change of theme would append to a list that is gone.
    QObject::connect(&CurrentPalette::instance(), &CurrentPalette::changed, &animator,
                     [&] { seen << currentPalette().background; });
    QSignalSpy settled(&animator, &ThemeAnimator::settled);
    choice.set(QStringLiteral("Overlord"));
    ASSERT_TRUE(test::spinUntil([&] { return !settled.isEmpty(); }));
    const QColor end = theme("Overlord").background;
    ASSERT_FALSE(seen.isEmpty());
    for (const QColor& step : seen) {
        // A restart from Evergreen or a jump to Garnet would give steps outside these ends
        // wherever a channel lies beyond them. The ends themselves are allowed, as the last step
        // lands on Overlord.
        EXPECT_TRUE(within(mid, end, step)) << hex(step) << " between " << hex(mid) << " and " << hex(end);
    }
    EXPECT_EQ(currentPalette(), theme("Overlord"));
}

TEST_F(ThemeWidgets, TheAnimationEndsOnTheThemeItself)
{
    Observable<QString> choice(QStringLiteral("Abyss"));
    ThemeAnimator animator(choice);
    EXPECT_EQ(currentPalette(), theme("Abyss"));
    QSignalSpy settled(&animator, &ThemeAnimator::settled);
    choice.set(QStringLiteral("Dark"));
    ASSERT_TRUE(test::spinUntil([&] { return !settled.isEmpty(); }));
    // Not a fully transparent onAccent left over from fading out Abyss's.
    EXPECT_FALSE(currentPalette().onAccent.has_value());
    EXPECT_EQ(currentPalette(), darkPalette());

    // A name that is not a theme shows Dark; without a duration, a change is applied at once.
    animator.setDuration(0);
    // No event loop is spun from here on, so the palette must already be right when set() returns.
    choice.set(QStringLiteral("Neon"));
    EXPECT_EQ(currentPalette(), theme("Neon"));
    choice.set(QStringLiteral("Not a theme"));
    EXPECT_EQ(currentPalette(), darkPalette());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), darkPalette().background);
}

TEST_F(ThemeWidgets, TheMenuListsTheThemesAndChoosesOne)
{
    TempChoice temp;
    Window w;
    auto* button = w.add(new ThemeMenu(temp.choice));
    w.show();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Theme: Dark"));
    int opened = 0;
    // Counts an opening only if the menu sent is already the one openMenu() returns, so a listener
    // may use either.
    QObject::connect(button, &ThemeMenu::menuOpened, button,
                     [&](QMenu* menu) { opened += menu == button->openMenu(); });

    QTest::mouseClick(button, Qt::LeftButton);
    // The click returns while the menu is still open, so the test can go on to inspect it and
    // click in it.
    ASSERT_EQ(opened, 1);
    QMenu* menu = button->openMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    const QList<ThemeMenuItem*> items = itemsOf(menu);
    QStringList names;
    for (ThemeMenuItem* item : items) {
        ASSERT_TRUE(item);
        names << item->name();
    }
    EXPECT_EQ(names, QStringList({"Dark", "Abyss", "Ember", "Evergreen", "Garnet", "Neon", "Plum", "Overlord"}));
    const QColor accent = darkPalette().accent;
    for (ThemeMenuItem* item : items) {
        SCOPED_TRACE(item->name().toStdString());
        EXPECT_EQ(item->height(), 48);
        EXPECT_EQ(item->isCurrent(), item->name() == QLatin1String("Dark"));
        const QImage image = item->grab().toImage();
        // The check mark, in the current accent, on the current theme's row only.
        EXPECT_EQ(containsColor(image, accent, item->checkRect()), item->isCurrent());
        // The swatch shows the accent of the row's own theme, whichever theme is in force.
        EXPECT_EQ(hex(image.pixelColor(item->swatchCentre())), hex(themeOrDark(item->name()).accent));
    }

    // Position 5 is Neon, counting from Dark at 0 in the list of names checked above.
    ThemeMenuItem* neon = items[5];
    QTest::mouseClick(neon, Qt::LeftButton);
    EXPECT_EQ(temp.choice.current.value(), QStringLiteral("Neon"));
    // The choice itself changes within the click, while the closing of the menu and the saving may
    // come later and are waited for.
    ASSERT_TRUE(test::spinUntil([&] { return button->openMenu() == nullptr; }));
    ASSERT_TRUE(test::spinUntil([&] { return temp.saved() == "Neon"; }));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Theme: Neon"));

    // The next opening checks Neon; the keyboard chooses too.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->openMenu());
    // The first menu is gone by now, so its items must not be used again; these are the new
    // menu's.
    const QList<ThemeMenuItem*> again = itemsOf(button->openMenu());
    for (ThemeMenuItem* item : again)
        EXPECT_EQ(item->isCurrent(), item->name() == QLatin1String("Neon")) << item->name().toStdString();
    QTest::keyClick(again[7], Qt::Key_Return);
    EXPECT_EQ(temp.choice.current.value(), QStringLiteral("Overlord"));
    ASSERT_TRUE(test::spinUntil([&] { return button->openMenu() == nullptr && temp.saved() == "Overlord"; }));
}

TEST_F(ThemeWidgets, TheMenuButtonsIconFollowsTheTheme)
{
    TempChoice temp;
    Window w;
    auto* button = w.add(new ThemeMenu(temp.choice));
    w.show();
    for (const char* name : {"Neon", "Ember"}) { // opaque textMuted, so the glyph's inside is the colour itself
        applyDashboardTheme(theme(name));
        // One button stays up through both themes, so its icon must be drawn again when the theme
        // changes.
        EXPECT_TRUE(containsColor(w.grab(button), theme(name).textMuted)) << name;
    }
}

TEST_F(ThemeWidgets, TheMenuOpensAsANavigatorRoute)
{
    TempChoice temp;
    Navigator navigator;
    // Without transitions, pushing the page and opening the menu leave no animation to wait for.
    navigator.setTransitionDuration(0);
    navigator.resize(400, 300);
    auto* page = new QWidget;
    // The button is not handed the navigator; it just sits in a page that the navigator shows.
    auto* button = new ThemeMenu(temp.choice, page);
    navigator.pushPage(page);
    navigator.show();
    QCoreApplication::processEvents();

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->openMenu());
    ASSERT_TRUE(navigator.top());
    EXPECT_EQ(navigator.top()->kind(), RouteKind::Menu);
    EXPECT_EQ(navigator.top()->widget(), button->openMenu());

    QTest::mouseClick(itemsOf(button->openMenu())[2], Qt::LeftButton);
    EXPECT_EQ(temp.choice.current.value(), QStringLiteral("Ember"));
    ASSERT_TRUE(test::spinUntil([&] { return navigator.top() && navigator.top()->kind() == RouteKind::Page; }));
    // Just the menu's route is gone; the page underneath must remain.
    EXPECT_EQ(navigator.routes().size(), 1);
    ASSERT_TRUE(test::spinUntil([&] { return temp.saved() == "Ember"; }));
}

TEST_F(ThemeWidgets, ADropDownOpensWithRowsOfTextHeightInsideTheWindow)
{
    struct Case {
        QSize window;
        int comboTop; // where the drop-down stands in the window
        int current;  // the entry shown when it opens
    };
    // In the second case the drop-down ends at 490 + 44 = 534, which leaves 26 of the 560 pixels
    // below it. That is less than one row of 32, so the list cannot simply open downwards.
    const Case cases[] = {
        {{760, 560}, 200, 0},
        {{760, 560}, 490, 6}, // near the bottom edge
        {{390, 560}, 10, 3},  // at the top, a middle entry shown
        {{390, 260}, 120, 6}, // a window lower than the list
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(c.window);
        window.move(20, 20);
        auto* combo = new DropDown(&window);
        combo->setFont(pixelFont(15));
        for (const char* entry : {"Not set", "Gasoline", "Diesel", "Hybrid", "Plug-in hybrid", "Electric", "Flex fuel"})
            combo->addItem(QString::fromLatin1(entry));
        combo->setGeometry(20, c.comboTop, 150, 44);
        combo->setCurrentIndex(c.current);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        combo->showPopup();
        // The list's view sits in a separate popup window, and that window's position is what is
        // checked.
        QWidget* popup = combo->view()->window();
        ASSERT_TRUE(test::spinUntil([&] { return popup->isVisible(); }));
        const std::string at =
            QStringLiteral("%1x%2 at %3").arg(c.window.width()).arg(c.window.height()).arg(c.comboTop).toStdString();
        // The popup's geometry is in screen coordinates, so the window's rectangle is brought into
        // them too, and cut to the screen in case the window reaches past it.
        const QRect inWindow = QRect(window.mapToGlobal(QPoint(0, 0)), window.size()) & window.screen()->geometry();
        EXPECT_TRUE(inWindow.contains(popup->geometry()))
            << at << ": popup " << popup->geometry().y() << "+" << popup->geometry().height();
        const QRect viewport = combo->view()->viewport()->rect();
        for (int row = 0; row < combo->count(); ++row) {
            const QModelIndex index = combo->model()->index(row, 0);
            const QRect item = combo->view()->visualRect(index);
            EXPECT_GE(item.height(), 32) << at << " row " << row;
            EXPECT_LE(item.height(), 56) << at << " row " << row;
            // Each entry's whole row fits across the list.
            EXPECT_LE(combo->view()->sizeHintForIndex(index).width(), viewport.width()) << at << " row " << row;
        }
        // The entry shown is in view, and all of them where the window has room.
        EXPECT_TRUE(viewport.contains(combo->view()->visualRect(combo->model()->index(c.current, 0)))) << at;
        // Seven entries at the largest height allowed above need 7 × 56 = 392 pixels. The windows
        // 560 high pass this test, while the one 260 high is left out, as its list may have to
        // scroll.
        if (c.window.height() >= 7 * 56) {
            // With the first and last rows in view, those between them are too.
            for (const int row : {0, combo->count() - 1})
                EXPECT_TRUE(viewport.contains(combo->view()->visualRect(combo->model()->index(row, 0)))) << at << row;
        }
        // Closes the popup before the window and its drop-down are destroyed at the end of the
        // round.
        combo->hidePopup();
    }
}
