#include "screens/start/brand_carousel.h"
#include "screens/start/turned_layers.h"
#include "widgets/style/color_alpha.h"

#include "widgets/style/palette_of.h"

#include <QApplication>
#include <QDateTime>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace ulvek {

namespace {

// The smallest rectangle holding every pixel of a premultiplied image that is not clear.
QRect litBounds(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

constexpr double horizonShare = 0.72;
constexpr double panelShare = 0.62;
constexpr double panelAspect = 0.68;
constexpr double reflectionShare = 0.35;
constexpr double perspective = 0.0015;
// Below this a finger or mouse lifted after a drag counts as still (pixels per second).
constexpr double flingVelocity = 50;

qint64 nearestWhole(double page)
{
    return qint64(std::llround(page));
}

// The common ease-out curve (0, 0, 0.58, 1): quick at first, settling gently.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

// ---- the model

BrandCarouselModel::BrandCarouselModel(std::span<const Brand> all) : all_(all.begin(), all.end()), shown_(all_) { }

BrandCounts BrandCarouselModel::countCars(const std::vector<Vehicle>& cars)
{
    BrandCounts counts;
    for (const Vehicle& car : cars)
        ++counts[car.brandId];
    return counts;
}

std::optional<QString> BrandCarouselModel::startBrand(const std::vector<Vehicle>& cars,
                                                      const std::optional<QString>& lastVehicleId)
{
    if (cars.empty())
        return std::nullopt;
    if (lastVehicleId) {
        const auto last =
            std::find_if(cars.begin(), cars.end(), [&](const Vehicle& car) { return car.id == *lastVehicleId; });
        if (last != cars.end())
            return last->brandId;
    }
    const auto latest = std::max_element(cars.begin(), cars.end(), [](const Vehicle& a, const Vehicle& b) {
        return a.updatedAt.msSinceEpoch < b.updatedAt.msSinceEpoch;
    });
    return latest->brandId;
}

QString BrandCarouselModel::keyOf(bool wrap, std::span<const Brand> shown)
{
    QStringList ids;
    ids.reserve(qsizetype(shown.size()));
    for (const Brand& brand : shown)
        ids.append(brand.id);
    return (wrap ? QStringLiteral("true ") : QStringLiteral("false ")) + ids.join(QLatin1Char(','));
}

BrandCarouselModel::AfterFit BrandCarouselModel::fitTo(const std::vector<Vehicle>* cars, const BrandCounts& counts,
                                                       bool hideEmptyBrands,
                                                       const std::optional<QString>& lastVehicleId)
{
    AfterFit after;
    bool justPicked = false;
    if (cars) {
        hasCars_ = !cars->empty();
        if (!startPicked_ && !cars->empty()) {
            startPicked_ = true;
            currentBrandId_ = startBrand(*cars, lastVehicleId);
            justPicked = true;
        }
    }
    counts_ = counts;
    const auto hasCount = [&](const Brand& brand) { return counts.value(brand.id, 0) > 0; };
    const bool filter = hideEmptyBrands && std::any_of(all_.begin(), all_.end(), hasCount);
    shown_.clear();
    std::copy_if(all_.begin(), all_.end(), std::back_inserter(shown_),
                 [&](const Brand& brand) { return !filter || hasCount(brand); });
    wrap_ = !filter;

    const QString key = keyOf(wrap_, shown_);
    if (key != fittedKey_) {
        fittedKey_ = key;
        after.goTo = true;
    } else if (justPicked) {
        after.goTo = true;
    }
    if (after.goTo)
        after.goToId = currentBrandId_;
    after.reveal = cars && !revealed_;
    return after;
}

void BrandCarouselModel::setViewportWidth(double width)
{
    if (!(width > 0)) {
        viewportWidth_ = 0;
        page_.reset();
        return;
    }
    viewportWidth_ = width;
    if (!page_) {
        page_ = double(nearestWhole(rememberedPage_));
        lastReportedPage_ = nearestWhole(*page_);
    }
}

double BrandCarouselModel::pageWidth() const
{
    return page_ ? viewportWidth_ * viewportFraction() : 0.0;
}

qint64 BrandCarouselModel::lastPage() const
{
    if (shown_.empty())
        return -1;
    return wrap_ ? endlessPages - 1 : qint64(shown_.size()) - 1;
}

void BrandCarouselModel::setPage(double page)
{
    if (!page_ || !std::isfinite(page))
        return;
    page = std::clamp(page, 0.0, double(std::max<qint64>(lastPage(), 0)));
    page_ = page;
    rememberedPage_ = page;
    reportPage(nearestWhole(page));
}

void BrandCarouselModel::reportPage(qint64 nearest)
{
    if (nearest == lastReportedPage_)
        return;
    lastReportedPage_ = nearest;
    if (const Brand* brand = brandAt(nearest))
        currentBrandId_ = brand->id;
}

std::optional<int> BrandCarouselModel::indexOf(const std::optional<QString>& brandId) const
{
    if (!brandId)
        return std::nullopt;
    const auto found = std::find_if(shown_.begin(), shown_.end(), [&](const Brand& b) { return b.id == *brandId; });
    if (found == shown_.end())
        return std::nullopt;
    return int(found - shown_.begin());
}

std::optional<qint64> BrandCarouselModel::goTo(const std::optional<QString>& brandId)
{
    if (!page_ || shown_.empty())
        return std::nullopt;
    const int a = indexOf(brandId).value_or(indexOf(currentBrandId_).value_or(0));
    const qint64 c = nearestWhole(*page_);
    const qint64 n = qint64(shown_.size());
    qint64 b = a;
    if (wrap_ && c >= lowPageLimit) {
        const qint64 base = c - (c % n) + a;
        // Of the laps either side, the nearest; on a tie the earlier.
        b = base - n;
        for (const qint64 candidate : {base, base + n}) {
            if (std::abs(candidate - c) < std::abs(b - c))
                b = candidate;
        }
    } else if (wrap_) {
        b = qint64(startPage) + a;
    }
    currentBrandId_ = shown_[size_t(a)].id;
    rememberedPage_ = double(b);
    if (b == c)
        return std::nullopt;
    page_ = double(b);
    lastReportedPage_ = b;
    return b;
}

std::optional<qint64> BrandCarouselModel::moveTarget(int step) const
{
    if (!page_ || shown_.empty())
        return std::nullopt;
    return std::clamp(nearestWhole(*page_) + step, qint64(0), lastPage());
}

bool BrandCarouselModel::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return false;
    narrow_ = narrow;
    if (page_) {
        const qint64 whole = nearestWhole(rememberedPage_);
        page_ = double(whole);
        rememberedPage_ = double(whole);
        reportPage(whole);
    }
    return true;
}

const Brand* BrandCarouselModel::brandAt(qint64 page) const
{
    if (page < 0 || page > lastPage())
        return nullptr;
    return &shown_[size_t(page % qint64(shown_.size()))];
}

// ---- one slot

SlotGeometry slotGeometry(double slotWidth, double stageHeight, double slotLeft, double distance, bool narrow)
{
    SlotGeometry geometry;
    const double h = panelShare * stageHeight;
    // A slot narrower than its side margins gets no panel at all rather than a negative one.
    const double w = std::clamp(panelAspect * h, 0.0, std::max(0.0, slotWidth - 24));
    const double left = (slotWidth - w) / 2;
    const double horizon = horizonShare * stageHeight;
    geometry.panel = QRectF(left, horizon - h, w, h);
    geometry.reflection = QRectF(left, horizon + 2, w, reflectionShare * h);

    const double angle = std::clamp(0.55 * distance, -1.2, 1.2);
    const double scale = std::clamp(1 - 0.22 * std::abs(distance), 0.5, 1.0);
    const QPointF centre(slotWidth / 2, stageHeight / 2);
    // A turn about the vertical axis seen with perspective: w = 1 + 0.0015 z, with z = -x sin(angle).
    const QTransform turn(std::cos(angle), 0, -perspective * std::sin(angle), 0, 1, 0, 0, 0, 1);
    geometry.transform = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(scale, scale) *
        turn * QTransform::fromTranslate(slotLeft + centre.x(), centre.y());
    geometry.opacity = narrow ? 1.0 : std::clamp(1 - 0.3 * std::abs(distance), 0.2, 1.0);
    return geometry;
}

// ---- the widget

BrandCarousel::BrandCarousel(Timings timings, QWidget* parent) : QWidget(parent), timings_(timings)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    connect(&autoSpin_, &QTimer::timeout, this, &BrandCarousel::autoTurn);
    wheelSettle_.setSingleShot(true);
    wheelSettle_.setInterval(150);
    connect(&wheelSettle_, &QTimer::timeout, this, [this] { snap(0); });
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

BrandCarousel::~BrandCarousel() = default;

void BrandCarousel::fit(const std::optional<std::vector<Vehicle>>& cars, bool hideEmptyBrands,
                        const std::optional<QString>& lastVehicleId)
{
    const BrandCounts counts = cars ? BrandCarouselModel::countCars(*cars) : BrandCounts{};
    const auto after = model_.fitTo(cars ? &*cars : nullptr, counts, hideEmptyBrands, lastVehicleId);
    if (cars && !cars->empty())
        stopAutoSpin();
    if (after.goTo || after.reveal) {
        pending_.push_back(after);
        if (!frameScheduled_) {
            frameScheduled_ = true;
            QTimer::singleShot(0, this, &BrandCarousel::runAfterFrame);
        }
    }
    update();
}

void BrandCarousel::runAfterFrame()
{
    frameScheduled_ = false;
    // Without a size there is nothing to go to yet; the first resize runs what waits.
    if (!model_.hasView())
        return;
    const auto waiting = std::exchange(pending_, {});
    for (const auto& after : waiting) {
        if (after.goTo)
            goTo(after.goToId);
        if (after.reveal && !model_.revealed()) {
            model_.reveal();
            if (timings_.reveal <= 0) {
                viewOpacity_ = 1;
            } else {
                auto* fade = new QVariantAnimation(this);
                fade->setStartValue(0.0);
                fade->setEndValue(1.0);
                fade->setDuration(timings_.reveal);
                fade->setEasingCurve(easeOut());
                connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                    viewOpacity_ = value.toDouble();
                    update();
                });
                fade->start(QAbstractAnimation::DeleteWhenStopped);
            }
        }
    }
    update();
}

void BrandCarousel::setNarrow(bool narrow)
{
    if (!model_.setNarrow(narrow))
        return;
    // The new layout starts still, on the page that was in the middle.
    stopAnimation();
    press_.reset();
    update();
}

void BrandCarousel::goTo(const std::optional<QString>& brandId)
{
    if (const auto jumped = model_.goTo(brandId)) {
        stopAnimation();
        if (press_) {
            press_->start = press_->last;
            press_->startPage = double(*jumped);
        }
        update();
    }
}

void BrandCarousel::move(int step)
{
    if (const auto target = model_.moveTarget(step))
        animateTo(double(*target), timings_.move, QEasingCurve::InOutCubic);
}

void BrandCarousel::setPage(double page)
{
    stopAnimation();
    model_.setPage(page);
    update();
}

void BrandCarousel::startAutoSpin()
{
    autoSpin_.stop();
    if (!model_.hasCars() && !held_ && !hovered_)
        autoSpin_.start(std::max(1, timings_.autoTurnInterval));
}

void BrandCarousel::stopAutoSpin()
{
    autoSpin_.stop();
}

void BrandCarousel::holdAutoSpin(bool held)
{
    held_ = held;
    if (held)
        stopAutoSpin();
}

void BrandCarousel::autoTurn()
{
    // Never pull the carousel from under a finger.
    if (press_ && press_->dragging)
        return;
    move(+1);
}

void BrandCarousel::animateTo(double page, int duration, QEasingCurve curve)
{
    stopAnimation();
    const auto from = model_.page();
    if (!from)
        return;
    if (duration <= 0 || *from == page) {
        model_.setPage(page);
        update();
        return;
    }
    pageAnimation_ = new QVariantAnimation(this);
    pageAnimation_->setStartValue(*from);
    pageAnimation_->setEndValue(page);
    pageAnimation_->setDuration(duration);
    pageAnimation_->setEasingCurve(curve);
    connect(pageAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        model_.setPage(value.toDouble());
        update();
    });
    connect(pageAnimation_, &QObject::destroyed, this, [this, animation = pageAnimation_] {
        if (pageAnimation_ == animation)
            pageAnimation_ = nullptr;
    });
    pageAnimation_->start(QAbstractAnimation::DeleteWhenStopped);
}

void BrandCarousel::stopAnimation()
{
    if (auto* animation = std::exchange(pageAnimation_, nullptr))
        animation->stop(); // deletes it
}

void BrandCarousel::snap(double velocity)
{
    const auto page = model_.page();
    const double pageWidth = model_.pageWidth();
    if (!page || !(pageWidth > 0) || model_.lastPage() < 0)
        return;
    double target = *page;
    if (velocity < -flingVelocity)
        target -= 0.5;
    else if (velocity > flingVelocity)
        target += 0.5;
    const double whole = double(std::clamp(nearestWhole(target), qint64(0), model_.lastPage()));
    animateTo(whole, timings_.settle, QEasingCurve::OutCubic);
}

std::vector<BrandCarousel::Slot> BrandCarousel::visibleSlots() const
{
    std::vector<Slot> drawn;
    const auto page = model_.page();
    const double pageWidth = model_.pageWidth();
    const double viewWidth = model_.viewportWidth();
    if (!page || !(pageWidth > 0.5) || model_.lastPage() < 0)
        return drawn;
    const double reach = viewWidth / 2 / pageWidth + 1;
    const qint64 first = std::max<qint64>(0, qint64(std::floor(*page - reach)));
    const qint64 last = std::min<qint64>(model_.lastPage(), qint64(std::ceil(*page + reach)));
    const QRectF view = rect();
    for (qint64 i = first; i <= last; ++i) {
        const double distance = double(i) - *page;
        const double left = viewWidth / 2 + distance * pageWidth - pageWidth / 2;
        SlotGeometry geometry = slotGeometry(pageWidth, height(), left, distance, model_.narrow());
        // A slot turned wholly out of the view costs a projected drawing for nothing.
        const QRectF covered = geometry.transform.mapRect(geometry.panel.united(geometry.reflection));
        if (!covered.intersects(view))
            continue;
        drawn.push_back(Slot{i, model_.brandAt(i), std::move(geometry)});
    }
    // The middle one is drawn last, on top.
    std::stable_sort(drawn.begin(), drawn.end(), [&](const Slot& a, const Slot& b) {
        return std::abs(double(a.page) - *page) > std::abs(double(b.page) - *page);
    });
    return drawn;
}

std::optional<qint64> BrandCarousel::pageAt(const QPointF& position) const
{
    const auto drawn = visibleSlots();
    for (auto slot = drawn.rbegin(); slot != drawn.rend(); ++slot) {
        bool invertible = false;
        const QTransform back = slot->geometry.transform.inverted(&invertible);
        if (invertible && slot->brand && slot->geometry.panel.contains(back.map(position)))
            return slot->page;
    }
    return std::nullopt;
}

std::optional<QPointF> BrandCarousel::panelCentre(qint64 page) const
{
    for (const Slot& slot : visibleSlots()) {
        if (slot.page == page)
            return slot.geometry.transform.map(slot.geometry.panel.center());
    }
    return std::nullopt;
}

void BrandCarousel::setBackdrop(std::function<CarouselBackdrop()> backdrop)
{
    backdrop_ = std::move(backdrop);
    // With a backdrop every pixel is painted here, so nothing behind need be.
    setAttribute(Qt::WA_OpaquePaintEvent, bool(backdrop_));
    update();
}

void BrandCarousel::paintSlots(QPainter& painter)
{
    const QTransform toDevice = painter.deviceTransform();
    CarouselFrame::Content content;
    content.view = toDevice.mapRect(QRectF(rect())).toAlignedRect();
    if (backdrop_) {
        CarouselBackdrop backdrop = backdrop_();
        content.backdrop = std::move(backdrop.image);
        content.backdropAt = toDevice.map(backdrop.origin).toPoint();
    }
    const bool shown = viewOpacity_ > 0 && width() > 0 && height() > 0;
    const std::vector<Slot> drawn = shown ? visibleSlots() : std::vector<Slot>();
    const Palette& palette = paletteOf(this);
    const qreal dpr = devicePixelRatioF();
    const bool narrow = model_.narrow();
    const qreal baseOpacity = painter.opacity() * viewOpacity_;
    // The narrow layout has no glows under its panels.
    if (shown && !narrow && updateGlowLayer(drawn, palette, dpr)) {
        content.glow = glowLayer_;
        content.glowBox = glowBox_;
        content.glowToDevice = toDevice;
        content.glowOpacity = baseOpacity;
    }

    const auto add = [&](const GlassPanelCache::Layer& layer, const QPointF& at, const Slot& slot) {
        const QRectF box = layer.rect().translated(at);
        QTransform layerToDevice = slot.geometry.transform * toDevice;
        // At rest the middle panel is only moved: on whole device pixels it stays sharp.
        if (slot.geometry.transform.type() <= QTransform::TxTranslate) {
            const QPointF corner = layerToDevice.map(box.topLeft());
            layerToDevice *=
                QTransform::fromTranslate(std::round(corner.x()) - corner.x(), std::round(corner.y()) - corner.y());
        }
        content.layers.push_back({layer.image, box, layerToDevice, baseOpacity * slot.geometry.opacity});
    };
    content.layers.reserve(2 * drawn.size());
    for (const Slot& slot : drawn) {
        if (!slot.brand || slot.geometry.panel.isEmpty())
            continue;
        const int count = model_.countOf(slot.brand->id);
        const QSizeF panelSize = slot.geometry.panel.size();
        add(panels_.reflection(*slot.brand, count, panelSize, narrow, palette, dpr), slot.geometry.reflection.topLeft(),
            slot);
        add(panels_.panel(*slot.brand, count, panelSize, !narrow, palette, dpr), slot.geometry.panel.topLeft(), slot);
    }
    frame_.draw(painter, content);

    // The ink of the tap surface: a light wash while pressed or pointed at.
    for (const Slot& slot : drawn) {
        const bool pressed = press_ && !press_->dragging && press_->onPage == slot.page;
        const bool hovered = !press_ && hoveredPage_ == slot.page;
        if (!slot.brand || slot.geometry.panel.isEmpty() || !(pressed || hovered))
            continue;
        painter.save();
        painter.setOpacity(baseOpacity * slot.geometry.opacity);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(slot.geometry.transform, true);
        QPainterPath shape;
        shape.addRoundedRect(slot.geometry.panel, 22, 22);
        painter.fillPath(shape, withAlpha(Qt::white, pressed ? 0.10 : 0.04));
        painter.restore();
    }
}

bool BrandCarousel::updateGlowLayer(const std::vector<Slot>& drawn, const Palette& palette, qreal dpr)
{
    // The panels' glows are blurred far past any detail: they are drawn into a layer of a quarter of
    // the logical size, whatever the screen's density, and that is stretched over the view once, under
    // all the panels, for a sixteenth of the cost or less.
    constexpr int shrink = 4;
    const QSize size(std::max(1, int(std::ceil(width() / double(shrink)))),
                     std::max(1, int(std::ceil(height() / double(shrink)))));
    // The same panels standing where they stood have the same glows.
    GlowKey key{size, palette, dpr, {}};
    for (const Slot& slot : drawn) {
        if (slot.brand && !slot.geometry.panel.isEmpty())
            key.panels.push_back({slot.geometry.transform, slot.geometry.panel, slot.geometry.opacity});
    }
    if (glowKey_ && *glowKey_ == key)
        return !glowLayer_.isNull();
    QImage next(size, QImage::Format_ARGB32_Premultiplied);
    next.fill(Qt::transparent);
    const QTransform toLayer = QTransform::fromScale(size.width() / double(width()), size.height() / double(height()));
    for (const GlowKey::Panel& panel : key.panels) {
        const SoftLayer& shadow = panels_.shadow(panel.rect.size(), palette, dpr);
        TurnedPicture(shadow.image, shadow.rect.translated(panel.rect.topLeft()), panel.transform * toLayer,
                      next.rect())
            .drawOnto(next, QPoint(0, 0), panel.opacity);
    }
    // Only the part that glows is stretched over the view, with a clear pixel round it for the
    // stretch's edge.
    const QRect lit = litBounds(next).adjusted(-1, -1, 1, 1) & next.rect();
    glowLayer_ = lit.isEmpty() ? QImage() : next.copy(lit);
    const double across = width() / double(size.width());
    const double down = height() / double(size.height());
    glowBox_ = QRectF(lit.x() * across, lit.y() * down, lit.width() * across, lit.height() * down);
    glowKey_ = std::move(key);
    return !glowLayer_.isNull();
}

void BrandCarousel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSlots(painter);
}

void BrandCarousel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    model_.setViewportWidth(width() > 0 && height() > 0 ? double(width()) : 0.0);
    if (!pending_.empty() && !frameScheduled_ && model_.hasView()) {
        frameScheduled_ = true;
        QTimer::singleShot(0, this, &BrandCarousel::runAfterFrame);
    }
}

void BrandCarousel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void BrandCarousel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !model_.hasView()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Touching the carousel stops it where it is, as a hand would.
    stopAnimation();
    wheelSettle_.stop();
    const QPointF at = event->position();
    press_ = Press{at, model_.page().value_or(0), pageAt(at), false, at, qint64(event->timestamp()), 0};
    update();
}

void BrandCarousel::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (!press_) {
        const auto over = pageAt(at);
        if (over != hoveredPage_) {
            hoveredPage_ = over;
            setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
            update();
        }
        return;
    }
    const double pageWidth = model_.pageWidth();
    if (!(pageWidth > 0))
        return;
    if (!press_->dragging && std::abs(at.x() - press_->start.x()) >= QApplication::startDragDistance()) {
        press_->dragging = true;
        press_->start = at; // no jump when the drag takes over
        press_->startPage = model_.page().value_or(0);
    }
    if (!press_->dragging)
        return;
    const qint64 now = qint64(event->timestamp());
    const double elapsed = double(now - press_->lastMs) / 1000.0;
    if (elapsed > 0) {
        const double sample = -(at.x() - press_->last.x()) / elapsed;
        press_->velocity = 0.6 * sample + 0.4 * press_->velocity;
    }
    press_->last = at;
    press_->lastMs = now;
    model_.setPage(press_->startPage - (at.x() - press_->start.x()) / pageWidth);
    update();
}

void BrandCarousel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !press_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Press press = *std::exchange(press_, std::nullopt);
    if (press.dragging) {
        // A hand that stopped before letting go throws nothing.
        const bool still = qint64(event->timestamp()) - press.lastMs > 100;
        snap(still ? 0 : press.velocity);
    } else {
        snap(0);
        if (press.onPage && pageAt(event->position()) == press.onPage) {
            if (const Brand* brand = model_.brandAt(*press.onPage)) {
                const Brand chosen = *brand;
                emit brandChosen(chosen);
            }
        }
    }
    update();
}

void BrandCarousel::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!model_.hasView())
        return;
    const QPoint pixels = event->pixelDelta();
    if (event->phase() != Qt::NoScrollPhase || !pixels.isNull()) {
        // A trackpad: the content follows the fingers and snaps when they let go.
        const int delta = std::abs(pixels.x()) >= std::abs(pixels.y()) ? pixels.x() : pixels.y();
        stopAnimation();
        if (event->phase() == Qt::ScrollEnd) {
            snap(0);
            return;
        }
        if (const auto page = model_.page(); page && model_.pageWidth() > 0) {
            model_.setPage(*page - delta / model_.pageWidth());
            update();
        }
        wheelSettle_.start();
        return;
    }
    // A mouse wheel turns a page per notch.
    const QPoint angle = event->angleDelta();
    const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    wheelNotches_ += delta / 120.0;
    while (std::abs(wheelNotches_) >= 1) {
        const int step = wheelNotches_ > 0 ? -1 : +1;
        wheelNotches_ += step;
        const double from = pageAnimation_ ? pageAnimation_->endValue().toDouble() : model_.page().value_or(0);
        const qint64 target = std::clamp(nearestWhole(from) + step, qint64(0), std::max<qint64>(model_.lastPage(), 0));
        animateTo(double(target), timings_.settle, QEasingCurve::OutCubic);
    }
}

void BrandCarousel::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovered_ = true;
    stopAutoSpin();
}

void BrandCarousel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovered_ = false;
    if (hoveredPage_) {
        hoveredPage_.reset();
        update();
    }
    startAutoSpin();
}

} // namespace ulvek
