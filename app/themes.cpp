#include "themes.h"
#include "data/db/logging.h"

#include "platform/settings.h"

#include <QDebug>
#include <qcoro/qcorofuture.h>
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace ulvek {

namespace {

const QString settingName = QStringLiteral("garage_theme.txt");

QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

int mixChannel(int a, int b, double t)
{
    // The same double arithmetic and truncation as the toolkit the colours were designed in, so the
    // derived colours match its values to the bit.
    const double value = a + (b - a) * t;
    return std::clamp(static_cast<int>(value), 0, 255);
}

QColor withoutOpacity(const QColor& color)
{
    QColor clear = color;
    clear.setAlpha(0);
    return clear;
}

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

std::vector<NamedPalette> makeThemes()
{
    using Inputs = Palette::Inputs;
    std::vector<NamedPalette> all;
    all.push_back({QStringLiteral("Dark"), makeDark()});
    // accent, bad, background, line, floor, textFaint, documentsTint, danger, fuelTint, good,
    // serviceTint, mileageTint, textMuted, textGhost, onAccent, extraTint, scheduleTint, card, raised,
    // text, warn[, floorTop, spotlight]
    all.push_back({QStringLiteral("Abyss"),
                   Palette::fromTarnick(Inputs{"#2EE6C5", "#FF6B7A", "#07111D", "#1B3350", "#050C16", "#58718F",
                                               "#B98CFF", "#FF4D5E", "#FFAE42", "#3EE08F", "#2EE6C5", "#4FB8FF",
                                               "#8FA9C6", "#24436A", "#02150F", "#FF7FB0", "#8C9BFF", "#0E1D30",
                                               "#14273E", "#EAF4FF", "#FFC94D"})});
    all.push_back({QStringLiteral("Ember"),
                   Palette::fromTarnick(Inputs{"#FF8A3D", "#FF6450", "#14100D", "#33271E", "#100C09", "#7D6A5B",
                                               "#FF7FB5", "#FF4F3F", "#FFB13B", "#8BD45A", "#3FD9B0", "#5FC3FF",
                                               "#B8A493", "#4A382B", "#1C0D03", "#FF6450", "#C79BFF", "#1F1813",
                                               "#2A2019", "#FBF3EC", "#FFC845"})});
    all.push_back({QStringLiteral("Evergreen"),
                   Palette::fromTarnick(Inputs{"#4FE08A", "#FF7466", "#0B1510", "#22392C", "#08110C", "#62806F",
                                               "#C59BFF", "#FF5A4E", "#F2A541", "#4FE08A", "#3DD6C2", "#5CC6F2",
                                               "#9DB8A8", "#2F4E3D", "#04160B", "#FF8FB1", "#9FA8FF", "#13221A",
                                               "#1A2E23", "#EEF8F1", "#F2C94C"})});
    all.push_back({QStringLiteral("Garnet"),
                   Palette::fromTarnick(Inputs{"#FF4D6D", "#FF6A5C", "#140A0E", "#3A1F2A", "#0F070A", "#866570",
                                               "#E58CFF", "#FF3B5C", "#FFA94D", "#6FD68A", "#4DD6BE", "#68BFFF",
                                               "#C3A3AE", "#55303F", "#1F0309", "#FF7FA0", "#B39BFF", "#211118",
                                               "#2C1720", "#FFF0F3", "#FFBE55"})});
    all.push_back({QStringLiteral("Neon"),
                   Palette::fromTarnick(Inputs{"#00E5FF", "#FF5C8A", "#0C0A22", "#2B2560", "#08061A", "#6C679E",
                                               "#FF4FD8", "#FF3D71", "#FFB23F", "#3CF2A0", "#3CF2A0", "#00E5FF",
                                               "#A7A3D6", "#3B3480", "#001A1F", "#FF5C8A", "#9C8CFF", "#161233",
                                               "#1F1A45", "#F2F0FF", "#FFD23F"})});
    all.push_back({QStringLiteral("Plum"),
                   Palette::fromTarnick(Inputs{"#FF4F9A", "#FF6B5B", "#1B1526", "#3A2F4D", "#160F20", "#7F7199",
                                               "#D36BFF", "#FF4D6A", "#FFB52E", "#7CCF3A", "#2FD3A0", "#6CC4FF",
                                               "#B5A8CC", "#4A3D61", "#1E0712", "#FF6B5B", "#A98BFF", "#251D33",
                                               "#2E2540", "#F7F1FF", "#FFB24D"})});
    all.push_back({QStringLiteral("Overlord"),
                   Palette::fromTarnick(Inputs{"#FF5575", "#FF5871", "#221A2F", "#3A2E4D", "#1A1324", "#7F7199",
                                               "#6CC4FF", "#FF4D6A", "#FF9A32", "#58C460", "#FFD166", "#58C460",
                                               "#B5A8CC", "#4A3B60", "#1E0712", "#FF7837", "#A98BFF", "#2B2139",
                                               "#31273F", "#F7F1FF", "#FF9A32", "#2F2349", "#5A2A50"})});
    return all;
}

const std::vector<NamedPalette>& allThemes()
{
    static const std::vector<NamedPalette> instance = makeThemes();
    return instance;
}

} // namespace

QColor mixColors(const QColor& a, const QColor& b, double t)
{
    return QColor(mixChannel(a.red(), b.red(), t), mixChannel(a.green(), b.green(), t),
                  mixChannel(a.blue(), b.blue(), t), mixChannel(a.alpha(), b.alpha(), t));
}

QColor colorFromText(const char* text)
{
    const QByteArray bytes(text ? text : "");
    bool hex = bytes.size() == 7 && bytes.front() == '#';
    for (qsizetype i = 1; hex && i < bytes.size(); ++i)
        hex = std::isxdigit(static_cast<unsigned char>(bytes[i])) != 0;
    if (!hex)
        throw std::invalid_argument("not a colour text \"#RRGGBB\": \"" + bytes.toStdString() + "\"");
    return argb(0xFF000000u | bytes.mid(1).toUInt(nullptr, 16));
}

Palette Palette::fromTarnick(const Inputs& in)
{
    const QColor accent = colorFromText(in.accent);
    const QColor background = colorFromText(in.background);
    const QColor line = colorFromText(in.line);
    const QColor floor = colorFromText(in.floor);
    const QColor textMuted = colorFromText(in.textMuted);
    const QColor textGhost = colorFromText(in.textGhost);
    const QColor card = colorFromText(in.card);
    const QColor text = colorFromText(in.text);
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

Palette Palette::copyWith(QColor newAccent, QColor newAccentSoft) const
{
    Palette copy = *this;
    copy.accent = newAccent;
    copy.accentSoft = newAccentSoft;
    return copy;
}

Palette Palette::lerp(const std::optional<Palette>& other, double t) const
{
    if (!other)
        return *this;
    const Palette& b = *other;
    const auto m = [t](const QColor& x, const QColor& y) { return mixColors(x, y, t); };
    std::optional<QColor> on;
    if (onAccent && b.onAccent)
        on = m(*onAccent, *b.onAccent);
    else if (onAccent)
        on = m(*onAccent, withoutOpacity(*onAccent));
    else if (b.onAccent)
        on = m(withoutOpacity(*b.onAccent), *b.onAccent);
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

std::span<const NamedPalette> themes()
{
    return allThemes();
}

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
    const Palette* found = themeNamed(name);
    return found ? *found : darkPalette();
}

ThemeChoice::ThemeChoice(LoadSetting load, SaveSetting save) : load_(std::move(load)), save_(std::move(save))
{
}

QCoro::Task<> ThemeChoice::load()
{
    std::optional<QString> text;
    try {
        text = co_await load_(settingName);
    } catch (...) {
        logFailure(logApp, QStringLiteral("Theme choice not loaded"));
        co_return;
    }
    if (!text)
        co_return;
    const QString name = text->trimmed();
    if (themeNamed(name))
        current.set(name);
}

QCoro::Task<> ThemeChoice::choose(QString name)
{
    if (!themeNamed(name))
        co_return;
    current.set(name);
    try {
        co_await save_(settingName, name);
    } catch (...) {
        logFailure(logApp, QStringLiteral("Theme choice not saved"));
    }
}

ThemeChoice& defaultThemeChoice()
{
    static ThemeChoice instance(loadSetting, saveSetting);
    return instance;
}

Observable<QString>& themeChoice()
{
    return defaultThemeChoice().current;
}

QCoro::Task<> loadThemeChoice()
{
    return defaultThemeChoice().load();
}

QCoro::Task<> chooseTheme(QString name)
{
    return defaultThemeChoice().choose(std::move(name));
}

} // namespace ulvek
