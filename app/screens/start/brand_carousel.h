#pragma once

#include "brands.h"
#include "data/db/records.h"
#include "screens/start/carousel_frame.h"
#include "screens/start/glass_panel.h"
#include "themes.h"

#include <QEasingCurve>
#include <QHash>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QVariantAnimation;

namespace ulvek {

// Cars per carmaker id, every car counted whatever its id.
using BrandCounts = QHash<QString, int>;

// The start screen's carousel of carmakers as plain state: which carmakers it shows, whether it is
// endless, where the paging view stands and which carmaker is in the middle. The widget feeds it the
// view's page and size and acts on what it answers; nothing here paints or waits.
class BrandCarouselModel {
public:
    // The middle of the endless carousel, where it starts.
    static constexpr double startPage = 15000;
    // Below this page a jump goes back to the middle instead of to the nearest lap.
    static constexpr qint64 lowPageLimit = 150;
    // How many pages the endless carousel has; far more than anyone swipes.
    static constexpr qint64 endlessPages = qint64(1) << 30;
    static constexpr double wideFraction = 0.26;
    static constexpr double narrowFraction = 0.62;

    // Over any list of carmakers, so the rules can be shown on lists the built-in one does not give.
    explicit BrandCarouselModel(std::span<const Brand> all = brands());

    // What a fit asks for once the next frame has been drawn.
    struct AfterFit {
        bool goTo = false;
        std::optional<QString> goToId; // the current carmaker when the fit ran
        bool reveal = false;
        bool operator==(const AfterFit&) const = default;
    };
    // Takes the latest list of cars (none before the first delivery) with its counts.
    AfterFit fitTo(const std::vector<Vehicle>* cars, const BrandCounts& counts, bool hideEmptyBrands,
                   const std::optional<QString>& lastVehicleId);

    static BrandCounts countCars(const std::vector<Vehicle>& cars);
    // The carmaker to open on: that of the car last opened when it still exists, else that of the car
    // updated last; none for no cars.
    static std::optional<QString> startBrand(const std::vector<Vehicle>& cars,
                                             const std::optional<QString>& lastVehicleId);
    // "true toyota,honda,..." — what the shown pages depend on.
    static QString keyOf(bool wrap, std::span<const Brand> shown);

    // ---- the view
    // The view's width in pixels; 0 means it has no dimensions yet. On first getting dimensions the view
    // stands at the remembered page, rounded.
    void setViewportWidth(double width);
    bool hasView() const { return page_.has_value(); }
    double viewportWidth() const { return viewportWidth_; }
    // The width of one page; 0 without a view.
    double pageWidth() const;
    // The view's page (fractional while it moves); none without a view.
    std::optional<double> page() const { return page_; }
    // The view moved: remembers the page, and when the page nearest the middle changed, makes its
    // carmaker the current one. Kept within 0 .. lastPage().
    void setPage(double page);
    // The highest page the view can reach; -1 when nothing is shown.
    qint64 lastPage() const;

    // Jumps to a carmaker (the current one when absent from the shown list, the first when that is
    // absent too), to the lap nearest the view's page. Gives the page when it jumped; nothing when
    // there is no view, nothing is shown, or the view stands there already.
    std::optional<qint64> goTo(const std::optional<QString>& brandId);
    // The whole page `step` pages from the view's page, kept to the shown carmakers when not endless;
    // nothing without a view or when nothing is shown.
    std::optional<qint64> moveTarget(int step) const;

    // The layout kind changed: the view gets the new page size and stands at the remembered page,
    // rounded, so the same carmaker stays in the middle. Gives whether anything changed.
    bool setNarrow(bool narrow);
    bool narrow() const { return narrow_; }
    double viewportFraction() const { return narrow_ ? narrowFraction : wideFraction; }

    // The carmaker that page shows; nothing for a page outside the view.
    const Brand* brandAt(qint64 page) const;
    int countOf(const QString& brandId) const { return counts_.value(brandId, 0); }

    void reveal() { revealed_ = true; }

    const std::vector<Brand>& shown() const { return shown_; }
    bool wraps() const { return wrap_; }
    const std::optional<QString>& fittedKey() const { return fittedKey_; }
    const std::optional<QString>& currentBrandId() const { return currentBrandId_; }
    double rememberedPage() const { return rememberedPage_; }
    bool startPicked() const { return startPicked_; }
    bool revealed() const { return revealed_; }
    bool hasCars() const { return hasCars_; }

private:
    std::optional<int> indexOf(const std::optional<QString>& brandId) const;
    void reportPage(qint64 nearest);

    std::vector<Brand> all_;
    std::vector<Brand> shown_;
    bool wrap_ = true;
    std::optional<QString> fittedKey_;
    std::optional<QString> currentBrandId_;
    bool startPicked_ = false;
    bool revealed_ = false;
    bool hasCars_ = false;
    BrandCounts counts_;
    double rememberedPage_ = startPage;
    bool narrow_ = false;
    double viewportWidth_ = 0;
    std::optional<double> page_;
    qint64 lastReportedPage_ = qint64(startPage);
};

// Where one slot of the carousel stands and how it is turned, for a slot W wide and H high (one page
// of the carousel and the whole stage height).
struct SlotGeometry {
    QRectF panel;      // the glass panel, in the slot's own coordinates
    QRectF reflection; // below the horizon
    // From the slot's coordinates to the carousel's: scaled and turned about the slot's centre.
    QTransform transform;
    qreal opacity = 1;
};
SlotGeometry slotGeometry(double slotWidth, double stageHeight, double slotLeft, double distance, bool narrow);

// What stands behind the carousel: a picture in device pixels whose top-left lies at `origin`, in the
// carousel's own coordinates.
struct CarouselBackdrop {
    QImage image;
    QPointF origin;
};

// How long the carousel's changes take, in milliseconds; 0 makes that change immediate.
struct CarouselTimings {
    int autoTurnInterval = 3000;
    int move = 700;
    int reveal = 350;
    int settle = 300; // snapping to a page after a drag or a wheel
};

// The carousel: a paging view over the model that snaps to whole pages, dragged with the mouse, touch
// or a wheel, turned by the arrows and by itself while the garage is empty. A tap on a panel tells
// which carmaker was chosen.
class BrandCarousel : public QWidget {
    Q_OBJECT

public:
    using Timings = CarouselTimings;

    explicit BrandCarousel(Timings timings = {}, QWidget* parent = nullptr);
    ~BrandCarousel() override;

    const BrandCarouselModel& model() const { return model_; }

    // Fits to the latest list (none before the first delivery), as on every redraw of the screen.
    void fit(const std::optional<std::vector<Vehicle>>& cars, bool hideEmptyBrands,
             const std::optional<QString>& lastVehicleId);
    void setNarrow(bool narrow);

    // Jumps to a carmaker without animation.
    void goTo(const std::optional<QString>& brandId);
    // Turns one page on, animated.
    void move(int step);
    // Stands the view at a page, fractional too (stops any animation), as a drag would.
    void setPage(double page);

    void startAutoSpin();
    void stopAutoSpin();
    bool autoSpinning() const { return autoSpin_.isActive(); }
    // While held (a carmaker page is open) the carousel never turns by itself.
    void holdAutoSpin(bool held);

    // The view's opacity now: 0 until revealed, then fading in to 1.
    qreal viewOpacity() const { return viewOpacity_; }
    // The centre of a page's panel on the carousel as drawn now, for taps; nothing when not drawn.
    std::optional<QPointF> panelCentre(qint64 page) const;

    // With a backdrop the carousel paints it under its panels itself, every pixel of it, so that a frame
    // standing still is one copy.
    void setBackdrop(std::function<CarouselBackdrop()> backdrop);
    // The painted panels, reflections and shadow.
    const GlassPanelCache& panelCache() const { return panels_; }
    // The whole frame as last composed.
    const CarouselFrame& frame() const { return frame_; }

signals:
    void brandChosen(const Brand& brand);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Slot {
        qint64 page;
        const Brand* brand;
        SlotGeometry geometry;
    };
    // The slots that may be seen, farthest from the middle first.
    std::vector<Slot> visibleSlots() const;
    std::optional<qint64> pageAt(const QPointF& position) const;
    void animateTo(double page, int duration, QEasingCurve curve);
    void stopAnimation();
    // Settles on a whole page; a throw (pixels per second, positive onwards) goes on to the next.
    void snap(double velocity);
    // Paints the backdrop and the slots near the view's page.
    void paintSlots(QPainter& painter);
    // Draws the glows of the slots into the small glow layer, kept as it was when they are the same;
    // false when there are none.
    bool updateGlowLayer(const std::vector<Slot>& drawn, const Palette& palette, qreal dpr);
    void runAfterFrame();
    void autoTurn();

    Timings timings_;
    BrandCarouselModel model_;
    GlassPanelCache panels_;
    // The panels' glows as the last frame drew them, at a quarter of the logical size, and the part of
    // the carousel that glows; what they were drawn from.
    struct GlowKey {
        struct Panel {
            QTransform transform;
            QRectF rect;
            qreal opacity;
            bool operator==(const Panel&) const = default;
        };
        QSize size;
        Palette palette;
        qreal dpr;
        std::vector<Panel> panels;
        bool operator==(const GlowKey&) const = default;
    };
    QImage glowLayer_;
    QRectF glowBox_;
    std::optional<GlowKey> glowKey_;
    CarouselFrame frame_;
    std::function<CarouselBackdrop()> backdrop_;
    QTimer autoSpin_;
    bool hovered_ = false;
    bool held_ = false;

    // What the fits asked for after the next frame, in order.
    std::vector<BrandCarouselModel::AfterFit> pending_;
    bool frameScheduled_ = false;

    QVariantAnimation* pageAnimation_ = nullptr;
    qreal viewOpacity_ = 0;

    // A press that is a tap until it moves too far.
    struct Press {
        QPointF start;
        double startPage = 0;
        std::optional<qint64> onPage;
        bool dragging = false;
        QPointF last;
        qint64 lastMs = 0;
        double velocity = 0; // pixels per second, positive onwards
    };
    std::optional<Press> press_;
    std::optional<qint64> hoveredPage_;
    QTimer wheelSettle_;
    double wheelNotches_ = 0;
};

} // namespace ulvek
