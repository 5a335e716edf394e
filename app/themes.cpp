/*
 * Builds the fixed list of named palettes and keeps track of which one is chosen. Dark is written
 * out role by role, while the others go from colour texts through fromTarnick, which mixes the
 * roles that have no input of their own. Lookups by name hand out pointers into one list that
 * lives as long as the program. ThemeChoice checks names against that list before it changes its
 * observable, so a stale setting cannot select a missing theme. Reading and writing the setting
 * may fail without stopping the program: the failure is logged and the current theme stays.
 */
#include "themes.h"
#include "data/db/logging.h"
#include "data/db/process_wide.h"

#include "platform/settings.h"

#include <QDebug>
#include <algorithm>
#include <cctype>
#include <qcoro/qcorofuture.h>
#include <stdexcept>
#include <vector>

namespace ulvek {

namespace {

// The same key serves loading and saving; changing it would leave earlier choices unread.
const QString settingName = QStringLiteral("garage_theme.txt");

QColor argb(quint32 value)
{
    // fromRgba keeps the alpha byte, which QColor's constructor from a QRgb would replace with
    // full opacity. 0x1FFFFFFF thus becomes white at alpha 31.
    return QColor::fromRgba(value);
}

int mixChannel(int a, int b, double t)
{
    // The same double arithmetic and truncation as the toolkit the colours were designed in, so the
    // derived colours match its values to the bit.
    const double value = a + (b - a) * t;
    // The cast drops the fraction: from 11 to 77 at 0.22 gives 25.52 and so 25. The clamp matters
    // when t lies outside 0 to 1: from 200 to 250 at 2 gives 300, held at 255.
    return std::clamp(static_cast<int>(value), 0, 255);
}

// Keeps red, green and blue, so a mix towards the result changes only the alpha and does not
// darken the colour on the way.
QColor withoutOpacity(const QColor& color)
{
    QColor clear = color;
    clear.setAlpha(0);
    return clear;
}

// The softer text roles are white at falling alpha, 179, 138, 98 and 61 of 255, so the surface
// beneath shows through them. The palettes made from colour texts use opaque colours for the same
// roles. Designated initialisers have to follow the order in which Palette declares its fields.
Palette makeDark()
{
    return Palette{
        .background = argb(0xFF0B0D10),
        .card = argb(0xFF15191E),
        .raised = argb(0xFF1E2329),
        .line = argb(0x1FFFFFFF),
        .accent = argb(0xFF4DE8FF),
        .accentSoft = argb(0xFF0E3A44),
        .text = argb(0xFFFFFFFF),
        .textSoft = argb(0xB3FFFFFF),
        .textMuted = argb(0x8AFFFFFF),
        .textFaint = argb(0x62FFFFFF),
        .textGhost = argb(0x3DFFFFFF),
        .hairline = argb(0x1FFFFFFF),
        .good = argb(0xFF66BB6A),
        .warn = argb(0xFFFFB300),
        .bad = argb(0xFFFF5252),
        .danger = argb(0xFFF44336),
        .floor = argb(0xFF050608),
        .floorTop = argb(0xFF12161C),
        .spotlight = argb(0xFF2A3644),
        .panel = argb(0xFF2B323C),
        .panelDeep = argb(0xFF0D1014),
        .track = argb(0xFF2A2F36),
        .scheduleTint = argb(0xFF818CF8),
        .mileageTint = argb(0xFF38BDF8),
        .fuelTint = argb(0xFFF59E0B),
        .documentsTint = argb(0xFFA78BFA),
        .serviceTint = argb(0xFF2DD4BF),
        .extraTint = argb(0xFFF472B6),
        .seed = argb(0xFF00BCD4),
        .onAccent = std::nullopt,
    };
}

// The order here is the order themes() gives out. A name is also what gets saved as the user's
// choice, so renaming a theme makes saved choices of it unknown, and of two equal names only the
// first would be found.
std::vector<NamedPalette> makeThemes()
{
    using Inputs = Palette::Inputs;
    std::vector<NamedPalette> all;
    // Has to stay first, because darkPalette takes the front of the list.
    all.push_back({QStringLiteral("Dark"), makeDark()});
    // accent, bad, background, line, floor, textFaint, documentsTint, danger, fuelTint, good,
    // serviceTint, mileageTint, textMuted, textGhost, onAccent, extraTint, scheduleTint, card, raised,
    // text, warn[, floorTop, spotlight]
    all.push_back({QStringLiteral("Abyss"),
                   Palette::fromTarnick(Inputs{.accent = "#2EE6C5",
                                               .bad = "#FF6B7A",
                                               .background = "#07111D",
                                               .line = "#1B3350",
                                               .floor = "#050C16",
                                               .textFaint = "#58718F",
                                               .documentsTint = "#B98CFF",
                                               .danger = "#FF4D5E",
                                               .fuelTint = "#FFAE42",
                                               .good = "#3EE08F",
                                               .serviceTint = "#2EE6C5",
                                               .mileageTint = "#4FB8FF",
                                               .textMuted = "#8FA9C6",
                                               .textGhost = "#24436A",
                                               .onAccent = "#02150F",
                                               .extraTint = "#FF7FB0",
                                               .scheduleTint = "#8C9BFF",
                                               .card = "#0E1D30",
                                               .raised = "#14273E",
                                               .text = "#EAF4FF",
                                               .warn = "#FFC94D"})});
    // accentSoft is not given but mixed, 0.22 of the way from background to accent. Here red goes
    // from 20 to 255, giving 71.7 and so 71; green gives 42 and blue 23, which makes #472A17.
    all.push_back({QStringLiteral("Ember"),
                   Palette::fromTarnick(Inputs{.accent = "#FF8A3D",
                                               .bad = "#FF6450",
                                               .background = "#14100D",
                                               .line = "#33271E",
                                               .floor = "#100C09",
                                               .textFaint = "#7D6A5B",
                                               .documentsTint = "#FF7FB5",
                                               .danger = "#FF4F3F",
                                               .fuelTint = "#FFB13B",
                                               .good = "#8BD45A",
                                               .serviceTint = "#3FD9B0",
                                               .mileageTint = "#5FC3FF",
                                               .textMuted = "#B8A493",
                                               .textGhost = "#4A382B",
                                               .onAccent = "#1C0D03",
                                               .extraTint = "#FF6450",
                                               .scheduleTint = "#C79BFF",
                                               .card = "#1F1813",
                                               .raised = "#2A2019",
                                               .text = "#FBF3EC",
                                               .warn = "#FFC845"})});
    // panelDeep lies halfway between floor and background. Here that is 9.5, 19 and 14, cut to
    // #09130E. accent and good are the same colour in this theme, so they cannot be told apart by
    // hue.
    all.push_back({QStringLiteral("Evergreen"),
                   Palette::fromTarnick(Inputs{.accent = "#4FE08A",
                                               .bad = "#FF7466",
                                               .background = "#0B1510",
                                               .line = "#22392C",
                                               .floor = "#08110C",
                                               .textFaint = "#62806F",
                                               .documentsTint = "#C59BFF",
                                               .danger = "#FF5A4E",
                                               .fuelTint = "#F2A541",
                                               .good = "#4FE08A",
                                               .serviceTint = "#3DD6C2",
                                               .mileageTint = "#5CC6F2",
                                               .textMuted = "#9DB8A8",
                                               .textGhost = "#2F4E3D",
                                               .onAccent = "#04160B",
                                               .extraTint = "#FF8FB1",
                                               .scheduleTint = "#9FA8FF",
                                               .card = "#13221A",
                                               .raised = "#1A2E23",
                                               .text = "#EEF8F1",
                                               .warn = "#F2C94C"})});
    // textSoft lies 0.4 of the way from textMuted to text. Here green goes from 163 to 240, giving
    // 193.8 and so 193, and the whole colour becomes #DBC1C9.
    all.push_back({QStringLiteral("Garnet"),
                   Palette::fromTarnick(Inputs{.accent = "#FF4D6D",
                                               .bad = "#FF6A5C",
                                               .background = "#140A0E",
                                               .line = "#3A1F2A",
                                               .floor = "#0F070A",
                                               .textFaint = "#866570",
                                               .documentsTint = "#E58CFF",
                                               .danger = "#FF3B5C",
                                               .fuelTint = "#FFA94D",
                                               .good = "#6FD68A",
                                               .serviceTint = "#4DD6BE",
                                               .mileageTint = "#68BFFF",
                                               .textMuted = "#C3A3AE",
                                               .textGhost = "#55303F",
                                               .onAccent = "#1F0309",
                                               .extraTint = "#FF7FA0",
                                               .scheduleTint = "#B39BFF",
                                               .card = "#211118",
                                               .raised = "#2C1720",
                                               .text = "#FFF0F3",
                                               .warn = "#FFBE55"})});
    // With no floorTop given, it is mixed 0.6 of the way from floor to card: red from 8 to 22
    // gives 16.4, green from 6 to 18 gives 13.2, and the result is #100D29.
    all.push_back({QStringLiteral("Neon"),
                   Palette::fromTarnick(Inputs{.accent = "#00E5FF",
                                               .bad = "#FF5C8A",
                                               .background = "#0C0A22",
                                               .line = "#2B2560",
                                               .floor = "#08061A",
                                               .textFaint = "#6C679E",
                                               .documentsTint = "#FF4FD8",
                                               .danger = "#FF3D71",
                                               .fuelTint = "#FFB23F",
                                               .good = "#3CF2A0",
                                               .serviceTint = "#3CF2A0",
                                               .mileageTint = "#00E5FF",
                                               .textMuted = "#A7A3D6",
                                               .textGhost = "#3B3480",
                                               .onAccent = "#001A1F",
                                               .extraTint = "#FF5C8A",
                                               .scheduleTint = "#9C8CFF",
                                               .card = "#161233",
                                               .raised = "#1F1A45",
                                               .text = "#F2F0FF",
                                               .warn = "#FFD23F"})});
    // textGhost reaches further than its name says: panel and track take it too, and so does
    // spotlight when none is given. Changing #4A3D61 here changes all four roles.
    all.push_back({QStringLiteral("Plum"),
                   Palette::fromTarnick(Inputs{.accent = "#FF4F9A",
                                               .bad = "#FF6B5B",
                                               .background = "#1B1526",
                                               .line = "#3A2F4D",
                                               .floor = "#160F20",
                                               .textFaint = "#7F7199",
                                               .documentsTint = "#D36BFF",
                                               .danger = "#FF4D6A",
                                               .fuelTint = "#FFB52E",
                                               .good = "#7CCF3A",
                                               .serviceTint = "#2FD3A0",
                                               .mileageTint = "#6CC4FF",
                                               .textMuted = "#B5A8CC",
                                               .textGhost = "#4A3D61",
                                               .onAccent = "#1E0712",
                                               .extraTint = "#FF6B5B",
                                               .scheduleTint = "#A98BFF",
                                               .card = "#251D33",
                                               .raised = "#2E2540",
                                               .text = "#F7F1FF",
                                               .warn = "#FFB24D"})});
    // The one theme that sets floorTop and spotlight itself. Without them floorTop would be the
    // mix #241B30 and spotlight would be textGhost, #4A3B60.
    all.push_back({QStringLiteral("Overlord"),
                   Palette::fromTarnick(Inputs{.accent = "#FF5575",
                                               .bad = "#FF5871",
                                               .background = "#221A2F",
                                               .line = "#3A2E4D",
                                               .floor = "#1A1324",
                                               .textFaint = "#7F7199",
                                               .documentsTint = "#6CC4FF",
                                               .danger = "#FF4D6A",
                                               .fuelTint = "#FF9A32",
                                               .good = "#58C460",
                                               .serviceTint = "#FFD166",
                                               .mileageTint = "#58C460",
                                               .textMuted = "#B5A8CC",
                                               .textGhost = "#4A3B60",
                                               .onAccent = "#1E0712",
                                               .extraTint = "#FF7837",
                                               .scheduleTint = "#A98BFF",
                                               .card = "#2B2139",
                                               .raised = "#31273F",
                                               .text = "#F7F1FF",
                                               .warn = "#FF9A32",
                                               .floorTop = "#2F2349",
                                               .spotlight = "#5A2A50"})});
    return all;
}

const std::vector<NamedPalette>& allThemes()
{
    // Built at the first call and kept until the program ends, which is what keeps the pointers,
    // references and spans given out below valid. A malformed colour text throws out of that first
    // call, and since the list is then still not built, the next call tries again.
    static const std::vector<NamedPalette> instance = makeThemes();
    return instance;
}

} // namespace

// Mixes the four channels separately, alpha included, without weighting the colours by their
// alpha. t = 0 gives a and t = 1 gives b exactly.
QColor mixColors(const QColor& a, const QColor& b, double t)
{
    return QColor(mixChannel(a.red(), b.red(), t), mixChannel(a.green(), b.green(), t),
                  mixChannel(a.blue(), b.blue(), t), mixChannel(a.alpha(), b.alpha(), t));
}

// Accepts exactly a # and six hex digits, in either case; short forms, colour names and texts with
// alpha throw std::invalid_argument.
QColor colorFromText(const char* text)
{
    // A null pointer becomes an empty text, which fails the length check and throws like other bad
    // input.
    const QByteArray bytes(text ? text : "");
    // The length is tested first, so front() is not called on an empty array.
    bool hex = bytes.size() == 7 && bytes.front() == '#';
    // The cast is needed because isxdigit is undefined for negative values, which a plain char
    // above 127 can have.
    for (qsizetype i = 1; hex && i < bytes.size(); ++i)
        hex = std::isxdigit(static_cast<unsigned char>(bytes[i])) != 0;
    if (!hex)
        throw std::invalid_argument("not a colour text \"#RRGGBB\": \"" + bytes.toStdString() + "\"");
    // The digits are already checked, so the conversion cannot fail. "#2EE6C5" gives 0x2EE6C5, and
    // the top byte makes it opaque.
    return argb(0xFF000000u | bytes.mid(1).toUInt(nullptr, 16));
}

// A null text for a required role throws, whereas a null floorTop or spotlight selects the derived
// colour.
Palette Palette::fromTarnick(const Inputs& in)
{
    // These inputs are used for more than one role or mixed with others, so they are parsed once
    // up front; the rest are parsed where they are used.
    const QColor accent = colorFromText(in.accent);
    const QColor background = colorFromText(in.background);
    const QColor line = colorFromText(in.line);
    const QColor floor = colorFromText(in.floor);
    const QColor textMuted = colorFromText(in.textMuted);
    const QColor textGhost = colorFromText(in.textGhost);
    const QColor card = colorFromText(in.card);
    const QColor text = colorFromText(in.text);
    // Besides the mixed roles, some are plain copies: hairline follows line, and seed follows
    // accent.
    return Palette{
        .background = background,
        .card = card,
        .raised = colorFromText(in.raised),
        .line = line,
        .accent = accent,
        .accentSoft = mixColors(background, accent, 0.22),
        .text = text,
        .textSoft = mixColors(textMuted, text, 0.4),
        .textMuted = textMuted,
        .textFaint = colorFromText(in.textFaint),
        .textGhost = textGhost,
        .hairline = line,
        .good = colorFromText(in.good),
        .warn = colorFromText(in.warn),
        .bad = colorFromText(in.bad),
        .danger = colorFromText(in.danger),
        .floor = floor,
        .floorTop = in.floorTop ? colorFromText(in.floorTop) : mixColors(floor, card, 0.6),
        .spotlight = in.spotlight ? colorFromText(in.spotlight) : textGhost,
        .panel = textGhost,
        .panelDeep = mixColors(floor, background, 0.5),
        .track = textGhost,
        .scheduleTint = colorFromText(in.scheduleTint),
        .mileageTint = colorFromText(in.mileageTint),
        .fuelTint = colorFromText(in.fuelTint),
        .documentsTint = colorFromText(in.documentsTint),
        .serviceTint = colorFromText(in.serviceTint),
        .extraTint = colorFromText(in.extraTint),
        .seed = accent,
        .onAccent = colorFromText(in.onAccent),
    };
}

// Replaces just these two roles. seed and onAccent keep their values, even where they were made to
// go with the old accent.
Palette Palette::copyWith(QColor newAccent, QColor newAccentSoft) const
{
    Palette copy = *this;
    copy.accent = newAccent;
    copy.accentSoft = newAccentSoft;
    return copy;
}

Palette Palette::lerp(const std::optional<Palette>& other, double t) const
{
    // With nothing to mix towards, the palette comes back unchanged whatever t is.
    if (!other)
        return *this;
    const Palette& b = *other;
    const auto m = [t](const QColor& x, const QColor& y) { return mixColors(x, y, t); };
    // A colour that only one side has fades in or out through its alpha: leaving at t = 0.25 takes
    // it from 255 to 191. At t = 1 it is still set, but fully clear, rather than absent. With
    // neither side set it stays empty.
    std::optional<QColor> on;
    if (onAccent && b.onAccent)
        on = m(*onAccent, *b.onAccent);
    else if (onAccent)
        on = m(*onAccent, withoutOpacity(*onAccent));
    else if (b.onAccent)
        on = m(withoutOpacity(*b.onAccent), *b.onAccent);
    // Each role has to be named here; one left out would not be mixed but get its default value.
    return Palette{
        .background = m(background, b.background),
        .card = m(card, b.card),
        .raised = m(raised, b.raised),
        .line = m(line, b.line),
        .accent = m(accent, b.accent),
        .accentSoft = m(accentSoft, b.accentSoft),
        .text = m(text, b.text),
        .textSoft = m(textSoft, b.textSoft),
        .textMuted = m(textMuted, b.textMuted),
        .textFaint = m(textFaint, b.textFaint),
        .textGhost = m(textGhost, b.textGhost),
        .hairline = m(hairline, b.hairline),
        .good = m(good, b.good),
        .warn = m(warn, b.warn),
        .bad = m(bad, b.bad),
        .danger = m(danger, b.danger),
        .floor = m(floor, b.floor),
        .floorTop = m(floorTop, b.floorTop),
        .spotlight = m(spotlight, b.spotlight),
        .panel = m(panel, b.panel),
        .panelDeep = m(panelDeep, b.panelDeep),
        .track = m(track, b.track),
        .scheduleTint = m(scheduleTint, b.scheduleTint),
        .mileageTint = m(mileageTint, b.mileageTint),
        .fuelTint = m(fuelTint, b.fuelTint),
        .documentsTint = m(documentsTint, b.documentsTint),
        .serviceTint = m(serviceTint, b.serviceTint),
        .extraTint = m(extraTint, b.extraTint),
        .seed = m(seed, b.seed),
        .onAccent = on,
    };
}

// The span owns nothing; it views the static list, so callers may keep it.
std::span<const NamedPalette> themes()
{
    return allThemes();
}

// The match is exact and case matters, so "dark" finds nothing. Null means there is no such theme,
// which load and choose use as their test of a name.
const Palette* themeNamed(const QString& name)
{
    for (const NamedPalette& theme : allThemes()) {
        if (theme.name == name)
            return &theme.palette;
    }
    return nullptr;
}

const Palette& darkPalette()
{
    return allThemes().front().palette;
}

const Palette& themeOrDark(const QString& name)
{
    // Suits names that may be unknown: the result is a usable palette either way.
    const Palette* found = themeNamed(name);
    return found ? *found : darkPalette();
}

// Nothing is read yet; current keeps its initial value until load or choose sets it.
ThemeChoice::ThemeChoice(LoadSetting load, SaveSetting save) : load_(std::move(load)), save_(std::move(save)) { }

// Uses members after waiting, so the object must outlive the task. It does not pass on a failed
// read, and current changes only when a known name was read.
QCoro::Task<> ThemeChoice::load()
{
    std::optional<QString> text;
    try {
        text = co_await load_(settingName);
    } catch (...) {
        logFailure(logApp, QStringLiteral("Theme choice not loaded"));
        co_return;
    }
    // No saved text means no choice was stored, which is not logged as a failure.
    if (!text)
        co_return;
    // Spaces and line ends around the stored name would defeat the exact lookup: "Neon" followed
    // by a newline still has to find Neon.
    const QString name = text->trimmed();
    if (themeNamed(name))
        current.set(name);
}

// The name is taken by value because it has to last while the save is awaited. An unknown name is
// dropped without being set or saved.
QCoro::Task<> ThemeChoice::choose(QString name)
{
    if (!themeNamed(name))
        co_return;
    // Set before saving, so the new theme does not wait for the write. If the write fails, the
    // choice still holds for this run but is not stored.
    current.set(name);
    try {
        co_await save_(settingName, name);
    } catch (...) {
        logFailure(logApp, QStringLiteral("Theme choice not saved"));
    }
}

// The three functions below go through this object, so loading and choosing change the same
// observable that themeChoice hands out.
ThemeChoice& defaultThemeChoice()
{
    static ThemeChoice* instance = nullptr;
    return processWide(instance, [] { return new ThemeChoice(loadSetting, saveSetting); });
}

Observable<QString>& themeChoice()
{
    return defaultThemeChoice().current;
}

QCoro::Task<> loadThemeChoice()
{
    // Passes on the member's own task, so awaiting this waits for the setting to be read.
    return defaultThemeChoice().load();
}

QCoro::Task<> chooseTheme(QString name)
{
    return defaultThemeChoice().choose(std::move(name));
}

} // namespace ulvek
