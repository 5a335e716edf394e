#pragma once

#include "data/db/observable.h"
#include "themes.h"

#include <QObject>
#include <QString>

class QVariantAnimation;

namespace ulvek {

// Keeps the application in the chosen theme: on a change of the choice it goes from the palette on
// screen to the new theme's over 200 ms, one Palette::lerp step per frame, each applied to the whole
// application (applyDashboardTheme). The last step applies the theme's palette itself. A change during
// an animation starts the next one from wherever the colours are. A name that is not a theme's shows Dark.
class ThemeAnimator : public QObject {
    Q_OBJECT

public:
    // Applies the current choice at once, so the first frame is already in the chosen theme.
    explicit ThemeAnimator(Observable<QString>& choice, QObject* parent = nullptr);
    ~ThemeAnimator() override;

    // The animation's length; 0 applies every change at once.
    void setDuration(int milliseconds);
    int duration() const { return duration_; }
    bool isAnimating() const;
    // Ends any animation and applies the chosen theme at once.
    void applyNow();

    // The palette the animation is heading for.
    const Palette& target() const { return target_; }

signals:
    // The chosen theme is fully on screen.
    void settled();

private:
    void follow();
    void step(double t);
    void settle();

    Observable<QString>& choice_;
    QVariantAnimation* animation_;
    int duration_ = 200;
    Palette from_;
    Palette target_;
};

} // namespace ulvek
