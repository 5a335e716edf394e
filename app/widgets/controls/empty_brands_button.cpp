#include "widgets/controls/empty_brands_button.h"
#include "data/db/logging.h"

#include "data/stores/brandhall_prefs.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QEvent>

namespace ulvek {

namespace {

constexpr int glyphSize = 24;

QCoro::Task<> flip(BrandhallPrefs& prefs)
{
    try {
        co_await prefs.setHideEmptyBrands(!prefs.hideEmptyBrands.value());
    } catch (...) {
        // The preferences swallow their own failures; this is only the last guard of a slot.
        logFailure(logWidgets, QStringLiteral("Save failed"));
    }
}

} // namespace

EmptyBrandsButton::EmptyBrandsButton(BrandhallPrefs& prefs, QWidget* parent) : QToolButton(parent), prefs_(prefs)
{
    setProperty("look", "icon");
    setAutoRaise(true);
    setIconSize(QSize(glyphSize, glyphSize));
    setCursor(Qt::PointingHandCursor);
    connect(&prefs_.hideEmptyBrands, &ObservableSignals::changed, this, &EmptyBrandsButton::refresh);
    // The button's icon follows the preference at once; the save runs on by itself.
    connect(this, &QToolButton::clicked, this, [this] { flip(prefs_); });
    refresh();
}

char16_t EmptyBrandsButton::glyph() const
{
    return prefs_.hideEmptyBrands.value() ? glyph::visibilityOff : glyph::visibility;
}

bool EmptyBrandsButton::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    return QToolButton::event(event);
}

void EmptyBrandsButton::refresh()
{
    const bool hidden = prefs_.hideEmptyBrands.value();
    const Palette& palette = paletteOf(this);
    // Set only on a change: the style answers a new role with a palette change, which comes back here.
    const QString role = hidden ? QStringLiteral("accent") : QStringLiteral("muted");
    if (property("role").toString() != role)
        setProperty("role", role);
    setIcon(iconOf(glyph(), hidden ? palette.accent : palette.textMuted, glyphSize, IconSet::Outlined));
    setToolTip(hidden ? QStringLiteral("Show all brands") : QStringLiteral("Hide brands with no cars"));
}

} // namespace ulvek
