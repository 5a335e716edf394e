#pragma once

#include "brands.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace ulvek {

class Navigator;

// A carmaker's name in capitals on a small framed plate.
class BrandBadge : public QWidget {
    Q_OBJECT

public:
    explicit BrandBadge(const Brand& brand, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // 11 px in the narrow layout, 13 px in the wide one.
    void setNarrow(bool narrow);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
};

// The app bar of every page below the start screen: the back button when the page can go back, the
// carmaker's badge and the page's title (cut with an ellipsis when it does not fit; the badge keeps its
// size), the actions at the right end, and a 3 px accent line underneath.
class BrandAppBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int toolbarHeight = 56;
    static constexpr int accentLineHeight = 3;

    // Takes ownership of the actions.
    BrandAppBar(Brand brand, QString title, QList<QWidget*> actions = {}, QWidget* parent = nullptr);

    const Brand& brand() const { return brand_; }
    QString title() const { return title_; }
    void setTitle(const QString& title);

    QToolButton* backButton() const { return back_; }
    BrandBadge* badge() const { return badge_; }
    const QList<QWidget*>& actions() const { return actions_; }
    // The title as drawn: whole, or cut with an ellipsis.
    QString shownTitle() const;
    // Where the title is drawn, in the bar's coordinates.
    QRect titleRect() const { return titleRect_; }
    bool isNarrow() const { return narrow_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followNavigator();
    void updateBackButton();
    void updateLayoutChoice();
    void applyColors();
    void placeParts();
    QFont titleFont() const;

    Brand brand_;
    QString title_;
    QList<QWidget*> actions_;
    QToolButton* back_;
    BrandBadge* badge_;
    QRect titleRect_;
    bool narrow_ = false;
    QPointer<Navigator> navigator_;
};

} // namespace ulvek
