/*
 * Checks the palettes, the colour arithmetic behind them and the saved choice of theme. The
 * palette tests compare colours as hex texts with alpha, first for the finished themes, then for
 * the factory, parser, mixing and blending that make them. The ThemeChoice tests mostly run on a
 * real settings store in a temporary folder of their own, so they can put any bytes in the file
 * and read back what was saved. Loading and choosing are coroutines, run to their end by
 * awaitTask.
 */
#include "support/printers.h"
#include "themes.h"

#include "platform/settings.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure messages for texts.
using namespace ulvek;

namespace {

// Gives #AARRGGBB in capitals. Alpha is part of the text, so two colours that differ only in
// opacity do not compare equal.
std::string hex(const QColor& color)
{
    return color.name(QColor::HexArgb).toUpper().toStdString();
}

// For roles a theme may leave out. "none" cannot be mistaken for a colour, as those texts start
// with a hash.
std::string hex(const std::optional<QColor>& color)
{
    return color ? hex(*color) : std::string("none");
}

QColor argb(quint32 value)
{
    // fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb ignores it and would
    // make every colour opaque.
    return QColor::fromRgba(value);
}

// Throws on an unknown name, so a misspelt theme fails its test instead of dereferencing null.
const Palette& theme(const char* name)
{
    const Palette* found = themeNamed(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no theme ") + name);
    return *found;
}

// A theme choice over its own settings folder, as the program's is over the user's Documents.
struct Choice {
    // The order of the members matters: the folder's path is needed by the store, and the store by
    // the choice. Destruction runs the other way, so the folder is removed last.
    QTemporaryDir root;
    QString documents = root.filePath(QStringLiteral("Documents"));
    SettingsStore store{SettingsFolders{documents, root.filePath(QStringLiteral("App"))}, std::optional<SettingLock>()};
    // Both functions capture this, so the choice must not outlive the struct or be used from
    // another address.
    ThemeChoice choice{[this](const QString& name) { return store.load(name); },
                       [this](const QString& name, const QString& text) { return store.save(name, text); }};
    QString file() const { return documents + QStringLiteral("/garage_theme.txt"); }

    // Makes the Documents folder first, since nothing else has created it in a fresh Choice.
    // Opening for writing empties an earlier file, and the bytes are flushed when the QFile closes
    // on return. A failed assertion leaves only this helper, not the calling test.
    void writeSetting(const QByteArray& bytes)
    {
        QDir().mkpath(documents);
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QByteArray readSetting() const
    {
        QFile in(file());
        // The marker keeps a file that is missing apart from one that is empty.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST(Themes, AreTheEightInMenuOrder)
{
    QStringList names;
    for (const NamedPalette& theme : themes())
        names << theme.name;
    EXPECT_EQ(names, QStringList({"Dark", "Abyss", "Ember", "Evergreen", "Garnet", "Neon", "Plum", "Overlord"}));
    // Compares addresses: the Dark entry of the list and darkPalette() are one object, not two
    // equal ones.
    EXPECT_EQ(themeNamed(QStringLiteral("Dark")), &darkPalette());
    // Names match by exact case, and an unknown one gives null. themeOrDark is the lookup that
    // falls back to Dark instead.
    EXPECT_EQ(themeNamed(QStringLiteral("dark")), nullptr);
    EXPECT_EQ(themeNamed(QString()), nullptr);
    EXPECT_EQ(&themeOrDark(QStringLiteral("Solarized")), &darkPalette());
    EXPECT_EQ(&themeOrDark(QStringLiteral("Plum")), themeNamed(QStringLiteral("Plum")));
}

// Every colour that is not an input, for all eight themes. Dark's are its fixed values; the generated
// themes' were worked out by hand from the derivation rules (channels truncated). Overlord alone gives
// floorTop and spotlight; the others derive them, so Abyss's spotlight is its textGhost input #24436A.
TEST(Themes, DerivedColoursOfEveryTheme)
{
    struct Row {
        const char* name;
        quint32 accentSoft, textSoft, panelDeep, floorTop, spotlight, hairline, seed, panel, track;
    };
    // Example for Abyss: accentSoft is 22% of the way from background #07111D to accent #2EE6C5.
    // Red is 7 + 39 * 0.22 = 15.58, kept as 15 (0F); green is 63.86, kept as 63 (3F); blue is
    // 65.96, kept as 65 (41).
    const Row rows[] = {
        {"Dark", 0xFF0E3A44, 0xB3FFFFFF, 0xFF0D1014, 0xFF12161C, 0xFF2A3644, 0x1FFFFFFF, 0xFF00BCD4, 0xFF2B323C,
         0xFF2A2F36},
        {"Abyss", 0xFF0F3F41, 0xFFB3C7DC, 0xFF060E19, 0xFF0A1625, 0xFF24436A, 0xFF1B3350, 0xFF2EE6C5, 0xFF24436A,
         0xFF24436A},
        {"Ember", 0xFF472A17, 0xFFD2C3B6, 0xFF120E0B, 0xFF19130F, 0xFF4A382B, 0xFF33271E, 0xFFFF8A3D, 0xFF4A382B,
         0xFF4A382B},
        {"Evergreen", 0xFF19412A, 0xFFBDD1C5, 0xFF09130E, 0xFF0E1B14, 0xFF2F4E3D, 0xFF22392C, 0xFF4FE08A, 0xFF2F4E3D,
         0xFF2F4E3D},
        {"Garnet", 0xFF471822, 0xFFDBC1C9, 0xFF11080C, 0xFF190D12, 0xFF55303F, 0xFF3A1F2A, 0xFFFF4D6D, 0xFF55303F,
         0xFF55303F},
        {"Neon", 0xFF093A52, 0xFFC5C1E6, 0xFF0A081E, 0xFF100D29, 0xFF3B3480, 0xFF2B2560, 0xFF00E5FF, 0xFF3B3480,
         0xFF3B3480},
        {"Plum", 0xFF4D213F, 0xFFCFC5E0, 0xFF181223, 0xFF1F172B, 0xFF4A3D61, 0xFF3A2F4D, 0xFFFF4F9A, 0xFF4A3D61,
         0xFF4A3D61},
        {"Overlord", 0xFF52263E, 0xFFCFC5E0, 0xFF1E1629, 0xFF2F2349, 0xFF5A2A50, 0xFF3A2E4D, 0xFFFF5575, 0xFF4A3B60,
         0xFF4A3B60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Palette& p = theme(row.name);
        EXPECT_EQ(hex(p.accentSoft), hex(argb(row.accentSoft)));
        EXPECT_EQ(hex(p.textSoft), hex(argb(row.textSoft)));
        EXPECT_EQ(hex(p.panelDeep), hex(argb(row.panelDeep)));
        EXPECT_EQ(hex(p.floorTop), hex(argb(row.floorTop)));
        EXPECT_EQ(hex(p.spotlight), hex(argb(row.spotlight)));
        EXPECT_EQ(hex(p.hairline), hex(argb(row.hairline)));
        EXPECT_EQ(hex(p.seed), hex(argb(row.seed)));
        EXPECT_EQ(hex(p.panel), hex(argb(row.panel)));
        EXPECT_EQ(hex(p.track), hex(argb(row.track)));
    }
}

// A few inputs of each theme, to show the positional inputs landed in their roles.
TEST(Themes, InputsLandInTheirRoles)
{
    struct Row {
        const char* name;
        quint32 background, card, raised, line, accent, text, bad, warn, textGhost;
        // Empty for Dark, which has no colour of its own for this role; the loop then expects the
        // text "none".
        std::optional<quint32> onAccent;
    };
    const Row rows[] = {
        {"Dark", 0xFF0B0D10, 0xFF15191E, 0xFF1E2329, 0x1FFFFFFF, 0xFF4DE8FF, 0xFFFFFFFF, 0xFFFF5252, 0xFFFFB300,
         0x3DFFFFFF, std::nullopt},
        {"Abyss", 0xFF07111D, 0xFF0E1D30, 0xFF14273E, 0xFF1B3350, 0xFF2EE6C5, 0xFFEAF4FF, 0xFFFF6B7A, 0xFFFFC94D,
         0xFF24436A, 0xFF02150F},
        {"Neon", 0xFF0C0A22, 0xFF161233, 0xFF1F1A45, 0xFF2B2560, 0xFF00E5FF, 0xFFF2F0FF, 0xFFFF5C8A, 0xFFFFD23F,
         0xFF3B3480, 0xFF001A1F},
        {"Overlord", 0xFF221A2F, 0xFF2B2139, 0xFF31273F, 0xFF3A2E4D, 0xFFFF5575, 0xFFF7F1FF, 0xFFFF5871, 0xFFFF9A32,
         0xFF4A3B60, 0xFF1E0712},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Palette& p = theme(row.name);
        EXPECT_EQ(hex(p.background), hex(argb(row.background)));
        EXPECT_EQ(hex(p.card), hex(argb(row.card)));
        EXPECT_EQ(hex(p.raised), hex(argb(row.raised)));
        EXPECT_EQ(hex(p.line), hex(argb(row.line)));
        EXPECT_EQ(hex(p.accent), hex(argb(row.accent)));
        EXPECT_EQ(hex(p.text), hex(argb(row.text)));
        EXPECT_EQ(hex(p.bad), hex(argb(row.bad)));
        EXPECT_EQ(hex(p.warn), hex(argb(row.warn)));
        EXPECT_EQ(hex(p.textGhost), hex(argb(row.textGhost)));
        EXPECT_EQ(hex(p.onAccent), row.onAccent ? hex(argb(*row.onAccent)) : std::string("none"));
    }
}

// Every input a different colour, so a swapped position shows.
TEST(Palette, FromTarnickFillsEveryRole)
{
    // #0000NN for input NN, in the factory's positional order.
    const char* in[] = {"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007",
                        "#000008", "#000009", "#00000A", "#00000B", "#00000C", "#00000D", "#00000E",
                        "#00000F", "#000010", "#000011", "#000012", "#000013", "#000014", "#000015"};
    // The array counts from 0 and the inputs from 1, so in[13] is input 14, #00000E. floorTop and
    // spotlight are left unset, which makes the factory derive them.
    const Palette::Inputs inputs{in[0],  in[1],  in[2],  in[3],  in[4],  in[5],  in[6],  in[7],  in[8],  in[9], in[10],
                                 in[11], in[12], in[13], in[14], in[15], in[16], in[17], in[18], in[19], in[20]};
    const Palette p = Palette::fromTarnick(inputs);
    const auto input = [](int n) { return argb(0xFF000000u + n); };
    // Pointers to members let one loop check the first 14 roles. The rows must stay in the
    // factory's order, because the loop numbers them as it goes.
    const std::pair<const char*, QColor Palette::*> given[] = {
        {"accent", &Palette::accent},
        {"bad", &Palette::bad},
        {"background", &Palette::background},
        {"line", &Palette::line},
        {"floor", &Palette::floor},
        {"textFaint", &Palette::textFaint},
        {"documentsTint", &Palette::documentsTint},
        {"danger", &Palette::danger},
        {"fuelTint", &Palette::fuelTint},
        {"good", &Palette::good},
        {"serviceTint", &Palette::serviceTint},
        {"mileageTint", &Palette::mileageTint},
        {"textMuted", &Palette::textMuted},
        {"textGhost", &Palette::textGhost},
    };
    int n = 1;
    for (const auto& [name, role] : given)
        EXPECT_EQ(hex(p.*role), hex(input(n++))) << name;
    // onAccent is optional and so does not fit a table of plain QColor members; from here the
    // input numbers are written out.
    EXPECT_EQ(hex(p.onAccent), hex(input(15)));
    EXPECT_EQ(hex(p.extraTint), hex(input(16)));
    EXPECT_EQ(hex(p.scheduleTint), hex(input(17)));
    EXPECT_EQ(hex(p.card), hex(input(18)));
    EXPECT_EQ(hex(p.raised), hex(input(19)));
    EXPECT_EQ(hex(p.text), hex(input(20)));
    EXPECT_EQ(hex(p.warn), hex(input(21)));

    // The derived roles.
    EXPECT_EQ(hex(p.hairline), hex(input(4)));
    // Some roles are plain copies: hairline takes line, seed takes the accent, and panel, track
    // and spotlight take textGhost.
    EXPECT_EQ(hex(p.seed), hex(input(1)));
    EXPECT_EQ(hex(p.panel), hex(input(14)));
    EXPECT_EQ(hex(p.track), hex(input(14)));
    EXPECT_EQ(hex(p.spotlight), hex(input(14)));
    // The mixes check which inputs are used, in which direction and by what share. For accentSoft
    // the blue channel runs from 3 towards 1: 3 - 2 * 0.22 = 2.56, kept as 2.
    EXPECT_EQ(hex(p.accentSoft), hex(mixColors(input(3), input(1), 0.22)));
    EXPECT_EQ(hex(p.textSoft), hex(mixColors(input(13), input(20), 0.4)));
    EXPECT_EQ(hex(p.panelDeep), hex(mixColors(input(5), input(3), 0.5)));
    EXPECT_EQ(hex(p.floorTop), hex(mixColors(input(5), input(18), 0.6)));

    // Given explicitly, these two replace the derived values; the other inputs are the same as
    // before.
    Palette::Inputs named = inputs;
    named.floorTop = "#ABCDEF";
    named.spotlight = "#123456";
    const Palette withNamed = Palette::fromTarnick(named);
    EXPECT_EQ(hex(withNamed.floorTop), "#FFABCDEF");
    EXPECT_EQ(hex(withNamed.spotlight), "#FF123456");
}

TEST(Palette, ColourTextsMustBeAHashAndSixHexDigits)
{
    EXPECT_EQ(hex(colorFromText("#2EE6C5")), "#FF2EE6C5");
    EXPECT_EQ(hex(colorFromText("#ff8a3d")), "#FFFF8A3D");
    // The texts with a space or a minus sign have the right length, so they catch a parser that
    // checks the length and then leaves the digits to a lenient number conversion.
    for (const char* bad : {"2EE6C5", "#2EE6C", "#2EE6C5F", "#GGE6C5", "# EE6C5", "", "#", "#-1E6C5"})
        EXPECT_THROW(colorFromText(bad), std::invalid_argument) << bad;
    EXPECT_THROW(colorFromText(nullptr), std::invalid_argument);

    // All 21 inputs are well formed, so the exception below can only come from the spotlight.
    Palette::Inputs inputs{"#2EE6C5", "#FF6B7A", "#07111D", "#1B3350", "#050C16", "#58718F", "#B98CFF",
                           "#FF4D5E", "#FFAE42", "#3EE08F", "#2EE6C5", "#4FB8FF", "#8FA9C6", "#24436A",
                           "#02150F", "#FF7FB0", "#8C9BFF", "#0E1D30", "#14273E", "#EAF4FF", "#FFC94D"};
    // QColor itself knows "red" as a colour name; the factory still refuses it, so the optional
    // inputs follow the same strict format.
    inputs.spotlight = "red";
    EXPECT_THROW(Palette::fromTarnick(inputs), std::invalid_argument);
}

TEST(Palette, MixInterpolatesEachChannelAndDropsTheFraction)
{
    struct Case {
        quint32 a, b;
        double t;
        quint32 expected;
    };
    // Each row is start, end, share and expected result. The sixth mixes Dark's background and
    // accent by the accentSoft rule and gives #193D44, while Dark's own accentSoft is #0E3A44:
    // Dark's values are fixed, not derived.
    const Case cases[] = {
        {0xFF000000, 0xFFFFFFFF, 0.0, 0xFF000000},  {0xFF000000, 0xFFFFFFFF, 1.0, 0xFFFFFFFF},
        {0xFF000000, 0xFFFFFFFF, 0.5, 0xFF7F7F7F},  // 127.5 keeps 127
        {0xFFFFFFFF, 0xFF000000, 0.5, 0xFF7F7F7F},  // going down as well
        {0x00102030, 0xFF102030, 0.5, 0x7F102030},  // alpha is a channel like the others
        {0xFF0B0D10, 0xFF4DE8FF, 0.22, 0xFF193D44}, // 25.52, 61.18, 68.58
        {0xFF000000, 0xFF646464, 2.0, 0xFFC8C8C8},  // beyond 1 extrapolates...
        {0xFF000000, 0xFFC8C8C8, 2.0, 0xFFFFFFFF},  // ...within 0..255
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(mixColors(argb(c.a), argb(c.b), c.t)), hex(argb(c.expected)))
            << hex(argb(c.a)) << " to " << hex(argb(c.b)) << " at " << c.t;
}

TEST(Palette, LerpAtTheEndsAndHalfway)
{
    const Palette& dark = darkPalette();
    const Palette& abyss = theme("Abyss");

    // With no palette to go to, the result is the palette itself, whatever the share.
    EXPECT_EQ(abyss.lerp(std::nullopt, 0.7), abyss);

    // At 0 every colour is the start's; Dark's missing onAccent is Abyss's at no opacity.
    Palette start = dark.lerp(abyss, 0.0);
    // A colour present on one side only fades by its alpha and keeps its own red, green and blue,
    // so it does not pass through black on the way.
    EXPECT_EQ(hex(start.onAccent), "#0002150F");
    // Cleared because Dark has no onAccent at all, and a fully transparent one would make the
    // comparison fail.
    start.onAccent.reset();
    EXPECT_EQ(start, dark);
    EXPECT_EQ(dark.lerp(abyss, 1.0), abyss);

    const Palette half = dark.lerp(abyss, 0.5);
    EXPECT_EQ(hex(half.background), "#FF090F16");
    EXPECT_EQ(hex(half.accent), "#FF3DE7E2");
    // Alpha and colour are mixed separately, without premultiplying. From #1FFFFFFF to #FF1B3350,
    // alpha is (31 + 255) / 2 = 143 (8F) and red is (255 + 27) / 2 = 141 (8D).
    EXPECT_EQ(hex(half.line), "#8F8D99A7");
    EXPECT_EQ(hex(half.textSoft), "#D9D9E3ED");
    // seed is blended from the two seeds, not taken again from the blended accent, which is
    // #FF3DE7E2 here.
    EXPECT_EQ(hex(half.seed), "#FF17D1CC");
    EXPECT_EQ(hex(half.onAccent), "#7F02150F");
    // Fading out goes the same way back.
    EXPECT_EQ(hex(abyss.lerp(dark, 0.5).onAccent), "#7F02150F");
    // At the far end the field still holds a colour, fully transparent; it does not become empty
    // as it is in Dark.
    EXPECT_EQ(hex(abyss.lerp(dark, 1.0).onAccent), "#0002150F");

    // Absent on both sides stays absent.
    EXPECT_FALSE(dark.lerp(dark, 0.5).onAccent.has_value());
    EXPECT_EQ(dark.lerp(dark, 0.5), dark);
}

TEST(Palette, CopyWithReplacesOnlyTheTwoAccents)
{
    const Palette& plum = theme("Plum");
    const Palette copy = plum.copyWith(argb(0xFF112233), argb(0xFF445566));
    EXPECT_EQ(hex(copy.accent), "#FF112233");
    EXPECT_EQ(hex(copy.accentSoft), "#FF445566");
    // Putting the two accents back and comparing whole palettes shows that no other role changed,
    // without naming each one.
    Palette back = copy;
    back.accent = plum.accent;
    back.accentSoft = plum.accentSoft;
    EXPECT_EQ(back, plum);
    // The factory takes seed from the accent, but copyWith does not work it out again: it stays
    // with the original theme.
    EXPECT_EQ(hex(copy.seed), hex(plum.seed));
}

TEST(ThemeChoice, LoadTakesOnlyAnExactThemeName)
{
    struct Case {
        const char* setting; // null: no file
        const char* expected;
    };
    const Case
        cases
            [] =
                {
                    {nullptr, "Dark"},          {"", "Dark"},
                    {" Neon \n", "Neon"},       {"\tOverlord\r\n", "Overlord"},
                    {"Evergreen", "Evergreen"}, {"neon", "Dark"},
                    {"NEON", "Dark"},           {"Solarized", "Dark"},
                    {"Neon Plum", "Dark"},      {"\"Neon\"", "Dark"},
                    {"\xff\xfe", "Dark"}, // not UTF-8: the store refuses it and the choice stays
                };
    // A new Choice for each case starts at Dark, so "Dark" here means the setting was not taken.
    // Surrounding white space is trimmed before the lookup; case, quotes and further words are not
    // forgiven.
    for (const Case& c : cases) {
        Choice choice;
        if (c.setting)
            choice.writeSetting(c.setting);
        test::awaitTask(choice.choice.load());
        EXPECT_EQ(choice.choice.current.value(), QString::fromLatin1(c.expected))
            << (c.setting ? c.setting : "no file");
    }
}

TEST(ThemeChoice, LoadLeavesAnEarlierChoiceAlone)
{
    Choice choice;
    // Garnet is not the default, so the checks below can tell a choice that was kept from one that
    // was reset to Dark.
    test::awaitTask(choice.choice.choose(QStringLiteral("Garnet")));
    for (const QByteArray& bad : {QByteArray("garnet"), QByteArray(""), QByteArray("Nothing"), QByteArray("\x80")}) {
        choice.writeSetting(bad);
        test::awaitTask(choice.choice.load());
        EXPECT_EQ(choice.choice.current.value(), QStringLiteral("Garnet")) << bad.toStdString();
    }
    // A setting that cannot be read at all: a folder in the file's place.
    QFile::remove(choice.file());
    // mkpath gets the file's own path and makes a folder of that name. The file has to be removed
    // first, as a folder cannot be created over it.
    ASSERT_TRUE(QDir().mkpath(choice.file()));
    test::awaitTask(choice.choice.load());
    EXPECT_EQ(choice.choice.current.value(), QStringLiteral("Garnet"));
}

TEST(ThemeChoice, ChooseSetsAtOnceThenSaves)
{
    Choice choice;
    // The spy has to be connected before choose is called, because the change is announced during
    // that call.
    QSignalSpy changes(&choice.choice.current, &ObservableSignals::changed);
    // A QCoro task starts running when it is called, up to its first suspension. Holding it
    // without awaiting it lets the test look at the state in between.
    QCoro::Task<> saving = choice.choice.choose(QStringLiteral("Neon"));
    // Set before the save has run.
    EXPECT_EQ(choice.choice.current.value(), QStringLiteral("Neon"));
    EXPECT_EQ(changes.count(), 1);
    test::awaitTask(std::move(saving));
    EXPECT_EQ(choice.readSetting(), QByteArray("Neon"));

    // Choosing the theme already chosen saves again and tells nobody.
    choice.writeSetting("stale");
    test::awaitTask(choice.choice.choose(QStringLiteral("Neon")));
    EXPECT_EQ(choice.readSetting(), QByteArray("Neon"));
    EXPECT_EQ(changes.count(), 1);

    // A loaded choice comes back from what was saved.
    Choice again;
    again.writeSetting(choice.readSetting());
    test::awaitTask(again.choice.load());
    EXPECT_EQ(again.choice.current.value(), QStringLiteral("Neon"));
}

TEST(ThemeChoice, ANameThatIsNoThemeDoesNothing)
{
    // choose is stricter than load: " Neon" and "Neon\n" are refused here, although load trims the
    // same white space from a file.
    for (const char* name : {"neon", "", "Solarized", " Neon", "Neon\n"}) {
        Choice choice;
        QSignalSpy changes(&choice.choice.current, &ObservableSignals::changed);
        test::awaitTask(choice.choice.choose(QString::fromLatin1(name)));
        EXPECT_EQ(choice.choice.current.value(), QStringLiteral("Dark")) << name;
        EXPECT_EQ(changes.count(), 0) << name;
        EXPECT_FALSE(QFile::exists(choice.file())) << name;
        // Not even the Documents folder appears, so the name was turned down before the store
        // began to write.
        EXPECT_FALSE(QFileInfo::exists(choice.documents)) << name;
    }
    // Over a saved choice the file keeps what it held.
    Choice choice;
    test::awaitTask(choice.choice.choose(QStringLiteral("Plum")));
    test::awaitTask(choice.choice.choose(QStringLiteral("plum")));
    EXPECT_EQ(choice.readSetting(), QByteArray("Plum"));
    EXPECT_EQ(choice.choice.current.value(), QStringLiteral("Plum"));
}

TEST(ThemeChoice, AFailedSaveKeepsTheChoiceForThisRun)
{
    Choice choice;
    // A file where the Documents folder should be: the save cannot write.
    {
        // Opening the file for writing creates it, and the inner block closes it again. With a
        // plain file at that path, the folder the setting belongs in cannot be made.
        QFile blocker(choice.documents);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // A failed save is not passed on to the caller. The value was set before the save began, so
    // the theme still applies.
    EXPECT_NO_THROW(test::awaitTask(choice.choice.choose(QStringLiteral("Ember"))));
    EXPECT_EQ(choice.choice.current.value(), QStringLiteral("Ember"));

    // A save function that throws at once is no different.
    ThemeChoice throwing([](const QString&) -> QFuture<std::optional<QString>> { throw std::runtime_error("no disk"); },
                         [](const QString&, const QString&) -> QFuture<void> { throw std::runtime_error("no disk"); });
    // Here the exception comes out of the call itself, before there is a future to wait for, and
    // choose must absorb that too.
    EXPECT_NO_THROW(test::awaitTask(throwing.choose(QStringLiteral("Abyss"))));
    EXPECT_EQ(throwing.current.value(), QStringLiteral("Abyss"));
    // A load that fails in the same way leaves Abyss in place and does not go back to Dark.
    EXPECT_NO_THROW(test::awaitTask(throwing.load()));
    EXPECT_EQ(throwing.current.value(), QStringLiteral("Abyss"));
}

TEST(ThemeChoice, TheProcessWideChoiceStartsDark)
{
    // The tests above use ThemeChoice objects of their own, so they have not changed this shared
    // one.
    EXPECT_EQ(themeChoice().value(), QStringLiteral("Dark"));
    // Safe here: a name that is no theme's writes nothing, not even to the user's Documents.
    test::awaitTask(chooseTheme(QStringLiteral("No such theme")));
    EXPECT_EQ(themeChoice().value(), QStringLiteral("Dark"));
    // Compares addresses: themeChoice() hands out the shared object's own observable, so anyone
    // connected to it hears of changes made through chooseTheme.
    EXPECT_EQ(&themeChoice(), &defaultThemeChoice().current);
}
