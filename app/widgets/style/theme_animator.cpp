/*
 * Turns a change of the observed choice into palettes handed to applyDashboardTheme. follow()
 * starts the animation, whose values pass through step(); its end, like an immediate change, goes
 * through settle(), which applies the exact target and emits settled.
 */
#include "widgets/style/theme_animator.h"

#include "widgets/style/app_style.h"
#include "widgets/style/palette_of.h"

#include <QVariantAnimation>

namespace ulvek {

ThemeAnimator::ThemeAnimator(Observable<QString>& choice, QObject* parent)
    : QObject(parent)
    , choice_(choice)
    , animation_(new QVariantAnimation(this))
    , from_(darkPalette())
    , target_(themeOrDark(choice.value()))
{
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::Linear);
    animation_->setDuration(duration_);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The end is left to `finished`, which applies the target itself.
        if (const double t = value.toDouble(); t < 1.0)
            step(t);
    });
    connect(animation_, &QVariantAnimation::finished, this, &ThemeAnimator::settle);
    connect(&choice_, &ObservableSignals::changed, this, &ThemeAnimator::follow);
    applyNow();
}

ThemeAnimator::~ThemeAnimator() = default;

void ThemeAnimator::setDuration(int milliseconds)
{
    duration_ = std::max(0, milliseconds);
    // Zero is kept from the animation, because follow() checks duration_ itself and goes round it.
    if (duration_ > 0)
        animation_->setDuration(duration_);
}

bool ThemeAnimator::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void ThemeAnimator::applyNow()
{
    animation_->stop();
    target_ = themeOrDark(choice_.value());
    settle();
}

void ThemeAnimator::follow()
{
    const Palette& next = themeOrDark(choice_.value());
    if (duration_ == 0) {
        applyNow();
        return;
    }
    // stop() does not emit `finished`, so an interrupted run does not settle on its old target
    // before the new one is set.
    animation_->stop();
    from_ = currentPalette();
    target_ = next;
    // With nothing to blend the animation is skipped, but listeners still get `settled`.
    if (from_ == target_) {
        settle();
        return;
    }
    animation_->start();
}

void ThemeAnimator::step(double t)
{
    applyDashboardTheme(from_.lerp(target_, t));
}

void ThemeAnimator::settle()
{
    applyDashboardTheme(target_);
    emit settled();
}

} // namespace ulvek
