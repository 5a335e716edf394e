#pragma once

#include "data/db/observable.h"

#include <QColor>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <span>

namespace ulvek {

// Every colour of the application, by role.
struct Palette {
    QColor background; // screens, surfaces, app bars
    QColor card;       // cards and filled text fields
    QColor raised;     // dialogs, popup menus, message bars
    QColor line;       // borders of cards, dialogs, menus, text fields
    QColor accent;     // buttons, focused borders, glows, accent lines, check marks
    QColor accentSoft; // floating action buttons
    QColor text;       // main text, app bar text and icons, message bar text
    QColor textSoft;   // secondary text and icons
    QColor textMuted;  // captions, hints, shell-button icons
    QColor textFaint;  // faint text, zero counts, due state unknown
    QColor textGhost;  // very faint text, dividers, empty-state icons, swatch rings
    QColor hairline;   // thin borders
    QColor good;
    QColor warn;
    QColor bad;
    QColor danger;    // the confirming button of destructive dialogs
    QColor floor;     // start-screen background and floor
    QColor floorTop;  // top of the start-screen floor gradient
    QColor spotlight; // centre of the start-screen backdrop glow
    QColor panel;     // start of the glass-panel and vehicle-card gradients
    QColor panelDeep; // end of those gradients
    QColor track;     // gauge tracks
    QColor scheduleTint;
    QColor mileageTint;
    QColor fuelTint;
    QColor documentsTint;
    QColor serviceTint;
    QColor extraTint;
    QColor seed;                    // what the generated colour scheme is derived from
    std::optional<QColor> onAccent; // text on the accent; nothing keeps the generated one

    // The inputs of a generated theme, each "#RRGGBB".
    struct Inputs {
        const char* accent;
        const char* bad;
        const char* background;
        const char* line;
        const char* floor;
        const char* textFaint;
        const char* documentsTint;
        const char* danger;
        const char* fuelTint;
        const char* good;
        const char* serviceTint;
        const char* mileageTint;
        const char* textMuted;
        const char* textGhost;
        const char* onAccent;
        const char* extraTint;
        const char* scheduleTint;
        const char* card;
        const char* raised;
        const char* text;
        const char* warn;
        const char* floorTop = nullptr;
        const char* spotlight = nullptr;
    };
    static Palette fromTarnick(const Inputs& inputs);

    Palette copyWith(QColor accent, QColor accentSoft) const;
    // Every role interpolated channel by channel (mixColors); without another palette, this one. An
    // onAccent absent on one side is taken as the other side's colour at no opacity, so it fades in or
    // out and stays present, possibly fully transparent; absent on both sides, it stays absent. The end
    // of an animation therefore shows the target palette itself, not lerp(..., 1).
    Palette lerp(const std::optional<Palette>& other, double t) const;

    bool operator==(const Palette&) const = default;
};

// a + (b - a) * t on each 8-bit channel, alpha included, the fraction dropped; t is not clamped
// beyond keeping each channel within 0..255.
QColor mixColors(const QColor& a, const QColor& b, double t);
// "#RRGGBB" as the opaque colour; throws std::invalid_argument on anything else.
QColor colorFromText(const char* text);

struct NamedPalette {
    QString name;
    Palette palette;
};
// "Dark", "Abyss", "Ember", "Evergreen", "Garnet", "Neon", "Plum", "Overlord", in menu order.
std::span<const NamedPalette> themes();
// The theme of that name, or nothing.
const Palette* themeNamed(const QString& name);
const Palette& darkPalette();
// The theme of that name, or Dark when the name is not a theme's.
const Palette& themeOrDark(const QString& name);

// The chosen theme's name over the setting "garage_theme.txt". The functions below use the process-wide
// one; tests build their own over a temporary settings store.
class ThemeChoice {
public:
    using LoadSetting = std::function<QFuture<std::optional<QString>>(const QString& name)>;
    using SaveSetting = std::function<QFuture<void>(const QString& name, const QString& text)>;

    ThemeChoice(LoadSetting load, SaveSetting save);

    // Only names of themes() are ever stored in it.
    Observable<QString> current{QStringLiteral("Dark")};

    // Takes the setting, trimmed, when it is exactly a theme's name; anything else, a missing or
    // unreadable setting included, leaves the choice. Never fails.
    QCoro::Task<> load();
    // A theme's name is set at once and then saved; a failed save keeps it for this run. Any other name
    // does nothing and writes nothing. Never fails.
    QCoro::Task<> choose(QString name);

private:
    LoadSetting load_;
    SaveSetting save_;
};

// The process-wide choice over the user's settings, made on first use.
ThemeChoice& defaultThemeChoice();

// The chosen theme's name; only names of themes() are ever stored in it.
Observable<QString>& themeChoice();
// Takes "garage_theme.txt" when it names a theme; never fails.
QCoro::Task<> loadThemeChoice();
// Sets and saves a theme's name; any other name does nothing. Never fails.
QCoro::Task<> chooseTheme(QString name);

} // namespace ulvek
