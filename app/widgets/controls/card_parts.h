#pragma once

#include "themes.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <utility>
#include <vector>

namespace ulvek {

// A card, strip or list line that is one tap target: a press spreads an ink ripple from where it
// landed, clipped to the target's shape, and fades when it ends; pointing at it lightens it a little.
// Parts inside that do not take the mouse themselves (labels, drawings) pass their presses on to it;
// buttons inside stay buttons of their own. Subclasses paint their surface and then call paintInk.
class TapSurface : public QAbstractButton {
    Q_OBJECT

public:
    explicit TapSurface(QWidget* parent = nullptr);

    // The shape the ink is clipped to: the rectangle rounded with this radius unless overridden.
    void setInkRadius(qreal radius);
    qreal inkRadius() const { return inkRadius_; }
    virtual QPainterPath inkShape() const;

    // Whether a ripple is showing now.
    bool isRippling() const { return rippleOpacity_ > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The hover layer, the ripple and the keyboard focus ring, in `ink`.
    void paintInk(QPainter& painter, const QColor& ink) const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void fadeRipple();

    qreal inkRadius_ = 0;
    QPointF rippleCentre_;
    qreal rippleProgress_ = 0;
    qreal rippleOpacity_ = 0;
    QVariantAnimation spread_;
    QVariantAnimation fade_;
};

// Plain text in one line, or in up to maxLines wrapped lines, cut with an ellipsis where it does not
// fit. text() stays the whole text; shownText() is what is drawn at the current width.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, int maxLines = 1, QWidget* parent = nullptr);

    void setMaxLines(int lines);
    int maxLines() const { return maxLines_; }

    // The lines drawn at a width, the last one cut when the text goes on.
    QStringList linesFor(int width) const;
    // The lines drawn now, joined with line breaks.
    QString shownText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int maxLines_;
};

// A glyph of the icon font in one of the palette's roles, at a size, optionally partly transparent;
// it follows theme changes and section tints.
class GlyphIcon : public QWidget {
    Q_OBJECT

public:
    using Role = QColor Palette::*;

    GlyphIcon(char16_t glyph, Role role, int size, QWidget* parent = nullptr);

    void setGlyph(char16_t glyph);
    void setRole(Role role);
    // A colour of its own instead of a role (an invalid colour returns to the role).
    void setColor(const QColor& color);
    void setOpacity(qreal opacity);

    char16_t glyph() const { return glyph_; }
    Role role() const { return role_; }
    // The colour it is drawn in now.
    QColor color() const;

    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    char16_t glyph_;
    Role role_;
    QColor color_;
    int size_;
    qreal opacity_ = 1;
};

// An endless progress circle in the accent, turning only while it is shown.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(int size = 40, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QTimer timer_;
};

// A page's loading state: the spinner in the middle of an otherwise empty widget.
QWidget* makeLoadingPane();

// A value kept within lo..hi; when the range is empty (hi below lo, as in a very narrow window) the
// result is lo. std::clamp leaves that case undefined.
template<class T>
constexpr T clampToRange(T value, T lo, T hi)
{
    if (hi < lo)
        return lo;
    return value < lo ? lo : hi < value ? hi : value;
}

} // namespace ulvek
