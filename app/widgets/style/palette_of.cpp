/*
 * Finds the colours a widget paints with by climbing its parents to the nearest SectionTint, or
 * else taking the shared CurrentPalette. A SectionTint makes its colours only when asked, from the
 * palette found above it, so nested sections build on one another. Separately, a palette change or
 * a new parent pushes the section's accent into its QPalette for widgets that read that instead.
 */
#include "widgets/style/palette_of.h"
#include "data/db/process_wide.h"

#include <QEvent>
#include <QVBoxLayout>

namespace ulvek {

namespace {

SurfaceColors plainSurfaces(const Palette& palette)
{
    return SurfaceColors{
        .cardFill = palette.card,
        .cardBorder = palette.line,
        .secondaryContainer = mixColors(palette.card, palette.accent, 0.35),
        .onSecondaryContainer = palette.text,
    };
}

// Menus and windows opened from inside a section keep its colours: they walk up through their parent.
const SectionTint* enclosingTint(const QWidget* widget)
{
    // A null widget ends the loop at once, so the callers fall back to the current palette.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* tint = qobject_cast<const SectionTint*>(w))
            return tint;
    }
    return nullptr;
}

} // namespace

CurrentPalette::CurrentPalette() : palette_(darkPalette()) { }

CurrentPalette& CurrentPalette::instance()
{
    static CurrentPalette* holder = nullptr;
    return processWide(holder, [] { return new CurrentPalette; });
}

void CurrentPalette::set(const Palette& palette)
{
    if (palette == palette_)
        return;
    // Stored before the signal goes out, because listeners such as applyToQPalette() read it back
    // through currentPalette().
    palette_ = palette;
    emit changed();
}

const Palette& currentPalette()
{
    return CurrentPalette::instance().palette();
}

const Palette& paletteOf(const QWidget* widget)
{
    if (const SectionTint* tint = enclosingTint(widget))
        return tint->tintedPalette();
    return currentPalette();
}

SurfaceColors surfaceColorsOf(const QWidget* widget)
{
    if (const SectionTint* tint = enclosingTint(widget))
        return tint->surfaceColors();
    return plainSurfaces(currentPalette());
}

SectionTint::SectionTint(Role tint, QWidget* child, QWidget* parent)
    : SectionTint([tint](const Palette& palette) { return palette.*tint; }, child, parent)
{
}

SectionTint::SectionTint(const QColor& color, QWidget* child, QWidget* parent)
    : SectionTint([color](const Palette&) { return color; }, child, parent)
{
}

SectionTint::SectionTint(std::function<QColor(const Palette&)> tint, QWidget* child, QWidget* parent)
    : QWidget(parent), tint_(std::move(tint)), tinted_(darkPalette())
{
    // setChild() adds to this layout, so the layout has to exist first.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, &SectionTint::applyToQPalette);
    applyToQPalette();
}

void SectionTint::setChild(QWidget* child)
{
    if (child == child_)
        return;
    // The QPointer turns null if the child was destroyed elsewhere, and deleting null does
    // nothing. A null argument leaves the section empty.
    delete child_.data();
    child_ = child;
    if (child_)
        layout()->addWidget(child_);
}

QColor SectionTint::color() const
{
    return tintedPalette().accent;
}

const Palette& SectionTint::tintedPalette() const
{
    refresh();
    return tinted_;
}

const SurfaceColors& SectionTint::surfaceColors() const
{
    refresh();
    return surfaces_;
}

void SectionTint::refresh() const
{
    // The search starts at the parent: from this widget it would find itself and call refresh()
    // without end.
    const QWidget* above = parentWidget();
    const Palette& ambient = above ? paletteOf(above) : currentPalette();
    if (ambient_ && *ambient_ == ambient)
        return;
    ambient_ = ambient;
    const QColor c = tint_(ambient);
    tinted_ = ambient.copyWith(c, mixColors(ambient.background, c, 0.22));
    QColor border = c;
    // An opaque colour gets alpha 71 (255 * 0.28 = 71.4), and a translucent one is thinned in
    // proportion.
    border.setAlpha(qRound(c.alpha() * 0.28));
    surfaces_ = SurfaceColors{
        .cardFill = mixColors(ambient.card, c, 0.07),
        .cardBorder = border,
        .secondaryContainer = mixColors(ambient.card, c, 0.35),
        .onSecondaryContainer = ambient.text,
    };
}

void SectionTint::applyToQPalette()
{
    // Only the accent roles are set here; everything else keeps following the application's palette.
    const QColor c = color();
    // Empty until the first call, so that one sets the roles. Later a fixed colour stops here on
    // each theme change.
    if (applied_ == c)
        return;
    applied_ = c;
    QPalette roles;
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::Link, QPalette::LinkVisited})
        roles.setColor(role, c);
    setPalette(roles);
}

bool SectionTint::event(QEvent* event)
{
    // Another parent can mean another surrounding palette, with no theme change to announce it.
    if (event->type() == QEvent::ParentChange) {
        ambient_.reset();
        applyToQPalette();
    }
    return QWidget::event(event);
}

} // namespace ulvek
