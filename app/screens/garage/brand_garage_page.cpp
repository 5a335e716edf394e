#include "screens/garage/brand_garage_page.h"
#include "widgets/style/color_alpha.h"
#include "data/db/logging.h"

#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "data/care/text_formats.h"
#include "data/lookup/vehicle_lookup.h"
#include "fonts.h"
#include "screens/car_form/vehicle_form_page.h"
#include "screens/start/glass_panel.h"
#include "widgets/kit/after_transition.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/style/due_colors.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/style/icons.h"
#include "widgets/kit/layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/controls/odometer_readout.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>

namespace ulvek {

namespace {

constexpr int bandInset = 14;
constexpr int tagRoomForMenu = 56;
constexpr int menuInset = 6;
constexpr int menuButtonSize = 40;
constexpr int carIconSize = 84;
constexpr int moveRowHeight = 48;
constexpr int floatingMargin = 16;

QLabel* plainLabel(const QString& text, const QFont& font, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setProperty("role", role);
    return label;
}

} // namespace

// ---- the rules

std::vector<EarlyQueries::Starter> carDetailQueries(AppDatabase& database, const QString& vehicleId)
{
    AppDatabase* db = &database;
    return {
        [db, vehicleId](ErrorHandler ignore) { return db->watchVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchServicesForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchScheduleForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchDocumentsForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchFuelForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchReadingsForVehicle(vehicleId, {}, ignore); },
    };
}

std::vector<Vehicle> carsOfBrand(const std::vector<Vehicle>& cars, const QString& brandId)
{
    std::vector<Vehicle> mine;
    for (const Vehicle& car : cars) {
        if (car.brandId == brandId)
            mine.push_back(car);
    }
    std::stable_sort(mine.begin(), mine.end(),
                     [](const Vehicle& a, const Vehicle& b) { return garageOrder(a, b) < 0; });
    return mine;
}

std::vector<MoveChoice> moveChoices(int index, int count, bool narrow)
{
    const bool notFirst = index > 0;
    const bool notLast = index < count - 1;
    return {
        {QStringLiteral("Move to first"), glyph::verticalAlignTop, 0, notFirst},
        {narrow ? QStringLiteral("Move up") : QStringLiteral("Move left"), narrow ? glyph::arrowUpward : glyph::arrowBack,
         index - 1, notFirst},
        {narrow ? QStringLiteral("Move down") : QStringLiteral("Move right"),
         narrow ? glyph::arrowDownward : glyph::arrowForward, index + 1, notLast},
        {QStringLiteral("Move to last"), glyph::verticalAlignBottom, count - 1, notLast},
    };
}

QString carSpecsLine(const Vehicle& car)
{
    QStringList parts;
    for (const std::optional<QString>* detail : {&car.engine, &car.fuelType, &car.transmission, &car.drivetrain}) {
        if (*detail && !(*detail)->isEmpty())
            parts << **detail;
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

std::optional<DueInfo> nextService(const std::vector<DueInfo>& due)
{
    const auto found =
        std::find_if(due.begin(), due.end(), [](const DueInfo& info) { return info.state != DueState::unknown; });
    if (found == due.end())
        return std::nullopt;
    return *found;
}

CarGridMetrics carGridMetrics(int innerWidth)
{
    const int usable = std::max(0, innerWidth);
    const int step = CarGridLayout::maxCardWidth + CarGridLayout::gap;
    const int columns = std::max(1, (usable + step - 1) / step);
    const int cardWidth = std::max(0, usable - CarGridLayout::gap * (columns - 1)) / columns;
    return {columns, cardWidth};
}

// ---- CarGridLayout

CarGridLayout::CarGridLayout(QWidget* parent) : QLayout(parent) {}

CarGridLayout::~CarGridLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CarGridLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

QLayoutItem* CarGridLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

void CarGridLayout::setOrder(const QList<QWidget*>& widgets)
{
    QList<QLayoutItem*> ordered;
    for (QWidget* widget : widgets) {
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [&](QLayoutItem* item) { return item->widget() == widget; });
        if (found != items_.end()) {
            ordered.append(*found);
            items_.erase(found);
        } else {
            addChildWidget(widget);
            ordered.append(new QWidgetItem(widget));
        }
    }
    // Whatever was not named stays, after the named ones.
    ordered.append(items_);
    items_ = ordered;
    invalidate();
}

int CarGridLayout::arrange(const QRect& rect, bool place) const
{
    const QMargins margins = contentsMargins();
    const QRect inner = rect.marginsRemoved(margins);
    const CarGridMetrics metrics = carGridMetrics(inner.width());
    int shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        if (place) {
            const int row = shown / metrics.columns;
            const int column = shown % metrics.columns;
            item->setGeometry(QRect(inner.x() + column * (metrics.cardWidth + gap), inner.y() + row * (cardHeight + gap),
                                    metrics.cardWidth, cardHeight));
        }
        ++shown;
    }
    const int rows = (shown + metrics.columns - 1) / metrics.columns;
    const int content = rows > 0 ? rows * cardHeight + (rows - 1) * gap : 0;
    return margins.top() + content + margins.bottom();
}

int CarGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void CarGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize CarGridLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = maxCardWidth + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize CarGridLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// ---- Tag

Tag::Tag(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void Tag::setNickname(const QString& nickname)
{
    text_ = QLatin1Char('"') + nickname + QLatin1Char('"');
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QFont Tag::textFont() const
{
    return pixelFont(12);
}

QString Tag::shownText() const
{
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QFontMetrics(textFont()).elidedText(oneLine, Qt::ElideRight, std::max(0, width() - 20));
}

QSize Tag::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QSize(metrics.horizontalAdvance(oneLine) + 1 + 20, metrics.height() + 8);
}

void Tag::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = clampToRange<qreal>(20, 0, std::min(chip.width(), chip.height()) / 2);
    painter.setPen(QPen(palette.hairline, 1));
    painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.35)));
    painter.drawRoundedRect(chip, r, r);
    painter.setFont(textFont());
    painter.setPen(palette.textSoft);
    painter.drawText(rect().adjusted(10, 4, -10, -4), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

// ---- WarningLight

WarningLight::WarningLight(QString text, Role color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

QColor WarningLight::color() const
{
    return paletteOf(this).*color_;
}

QFont WarningLight::textFont() const
{
    return pixelFont(13, QFont::DemiBold);
}

QSize WarningLight::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    return QSize(10 + 16 + 6 + metrics.horizontalAdvance(text_) + 1 + 10, std::max(16, metrics.height()) + 8);
}

void WarningLight::paintEvent(QPaintEvent*)
{
    const QColor c = color();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = clampToRange<qreal>(20, 0, std::min(chip.width(), chip.height()) / 2);
    painter.setPen(QPen(c, 1));
    painter.setBrush(faded(c, 0.15));
    painter.drawRoundedRect(chip, r, r);
    painter.drawPixmap(QPoint(10, (height() - 16) / 2), iconPixmap(glyph::warning, c, 16, devicePixelRatioF()));
    painter.setFont(textFont());
    painter.setPen(c);
    painter.drawText(QRect(10 + 16 + 6, 0, width() - 32 - 10, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---- the move menu

MoveMenuRow::MoveMenuRow(const MoveChoice& choice, QWidget* parent) : MenuRow(parent), choice_(choice)
{
    setEnabled(choice.enabled);
    setFont(pixelFont(14));
    setAccessibleName(choice.label);
    if (!choice.enabled)
        setCursor(Qt::ArrowCursor);
    connect(this, &MenuRow::activated, this, [this] { emit chosen(choice_.value); });
}

QSize MoveMenuRow::sizeHint() const
{
    return QSize(12 + 24 + 14 + QFontMetrics(font()).horizontalAdvance(choice_.label) + 24, moveRowHeight);
}

void MoveMenuRow::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    const bool enabled = choice_.enabled;
    if (highlighted()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(palette.text, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor icon = enabled ? palette.textSoft : faded(palette.text, 0.38);
    const QColor text = enabled ? palette.text : faded(palette.text, 0.38);
    painter.drawPixmap(QPoint(12, (height() - 24) / 2), iconPixmap(choice_.glyph, icon, 24, devicePixelRatioF()));
    painter.setFont(font());
    painter.setPen(text);
    painter.drawText(QRect(12 + 24 + 14, 0, width() - 50 - 12, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, choice_.label);
}







MoveMenu::MoveMenu(MoveAction move, QWidget* parent) : QToolButton(parent), move_(std::move(move))
{
    setObjectName(QStringLiteral("moveMenuButton"));
    setProperty("look", "icon");
    setProperty("role", "soft");
    setIcon(iconOf(glyph::moreVert, Qt::white, 24));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setToolTip(QStringLiteral("Move this car"));
    setAccessibleName(QStringLiteral("Move this car"));
    setFixedSize(menuButtonSize, menuButtonSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
}

void MoveMenu::setPlace(int index, int count)
{
    index_ = index;
    count_ = count;
}

QMenu* MoveMenu::openMenu()
{
    if (menu_)
        return menu_;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("moveMenu"));
    // The labels follow the layout the window has when the menu opens.
    for (const MoveChoice& choice : moveChoices(index_, count_, isPhone(this))) {
        auto* row = new MoveMenuRow(choice);
        auto* action = new QWidgetAction(menu);
        action->setText(choice.label);
        action->setDefaultWidget(row);
        action->setEnabled(choice.enabled);
        menu->addAction(action);
        connect(row, &MoveMenuRow::chosen, this, &MoveMenu::choose);
    }
    menu_ = menu;
    const int menuWidth = menu->sizeHint().width();
    const QPoint at = mapToGlobal(QPoint(width() - menuWidth, height()));
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->pushMenu(menu, at);
    } else {
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(at);
    }
    return menu;
}

void MoveMenu::choose(int value)
{
    if (menu_)
        menu_->close();
    if (!move_)
        return;
    try {
        move_(value);
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Car not moved"));
    }
}

// ---- VehicleCard

VehicleCard::VehicleCard(MoveMenu::MoveAction move, QWidget* parent) : TapSurface(parent)
{
    setObjectName(QStringLiteral("vehicleCard"));
    setInkRadius(radius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(CarGridLayout::cardHeight);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, bandHeight + 16, 20, 18);
    column->setSpacing(0);

    title_ = new ElidedLabel(QString(), 1, this);
    title_->setFont(pixelFont(20, QFont::DemiBold));
    title_->setProperty("role", "text");
    column->addWidget(title_);
    specsGap_ = new QWidget(this);
    specsGap_->setFixedHeight(4);
    column->addWidget(specsGap_);
    specs_ = new ElidedLabel(QString(), 1, this);
    specs_->setFont(pixelFont(13));
    specs_->setProperty("role", "muted");
    column->addWidget(specs_);
    column->addSpacing(14);

    QFont heading = pixelFont(11, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    nextHeading_ = plainLabel(QStringLiteral("NEXT SERVICE"), heading, "faint", this);
    column->addWidget(nextHeading_);
    column->addSpacing(4);
    nextTitle_ = new ElidedLabel(QString(), 1, this);
    nextTitle_->setFont(pixelFont(14, QFont::DemiBold));
    nextTitle_->setProperty("role", "soft");
    column->addWidget(nextTitle_);
    nextSummary_ = new ElidedLabel(QString(), 2, this);
    nextSummary_->setFont(pixelFont(13));
    column->addWidget(nextSummary_);
    nothing_ = plainLabel(QStringLiteral("Nothing scheduled yet"), pixelFont(14), "muted", this);
    column->addWidget(nothing_);
    column->addStretch(1);

    auto* bottom = new QBoxLayout(QBoxLayout::LeftToRight);
    bottom_ = bottom;
    lightsBox_ = new QWidget(this);
    lightsBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Chips in rows, 6 apart both ways.
    new FlowLayout(6, lightsBox_, Qt::Horizontal);
    QSizePolicy lightsPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lightsPolicy.setHeightForWidth(true);
    lightsBox_->setSizePolicy(lightsPolicy);
    bottom->addWidget(lightsBox_, 1, Qt::AlignBottom);
    odometer_ = new OdometerReadout(0, this);
    odometer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bottom->addWidget(odometer_, 0, Qt::AlignBottom | Qt::AlignRight);
    column->addLayout(bottom);
    arrangeBottom();

    for (QWidget* passive : {static_cast<QWidget*>(title_), specsGap_, static_cast<QWidget*>(specs_),
                             static_cast<QWidget*>(nextHeading_), static_cast<QWidget*>(nextTitle_),
                             static_cast<QWidget*>(nextSummary_), static_cast<QWidget*>(nothing_)})
        passive->setAttribute(Qt::WA_TransparentForMouseEvents);

    tag_ = new Tag(this);
    tag_->hide();
    moveButton_ = new MoveMenu(std::move(move), this);
    moveButton_->hide();
}

void VehicleCard::setCar(const Vehicle& car, int index, int count, std::vector<DueInfo> due)
{
    car_ = car;
    index_ = index;
    count_ = count;
    due_ = std::move(due);

    const QString title = carTitle(car_);
    title_->setText(title);
    setAccessibleName(title);
    const QString specs = carSpecsLine(car_);
    specs_->setText(specs);
    specs_->setVisible(!specs.isEmpty());
    specsGap_->setVisible(!specs.isEmpty());

    if (const std::optional<DueInfo> next = nextService(due_)) {
        nextTitle_->setText(next->item.title);
        nextSummary_->setText(dueSummary(*next));
        nextSummary_->setProperty("role", dueRole(next->state));
        nextTitle_->show();
        nextSummary_->show();
        nothing_->hide();
    } else {
        nextTitle_->hide();
        nextSummary_->hide();
        nothing_->show();
    }

    int overdue = 0;
    int dueSoon = 0;
    for (const DueInfo& info : due_) {
        overdue += info.state == DueState::overdue;
        dueSoon += info.state == DueState::dueSoon;
    }
    qDeleteAll(lights_);
    lights_.clear();
    if (overdue > 0)
        lights_.append(new WarningLight(QString::number(overdue) + QStringLiteral(" overdue"), &Palette::bad, lightsBox_));
    if (dueSoon > 0)
        lights_.append(new WarningLight(QString::number(dueSoon) + QStringLiteral(" due soon"), &Palette::warn, lightsBox_));
    for (WarningLight* light : lights_) {
        lightsBox_->layout()->addWidget(light);
        light->show();
    }
    lightsBox_->updateGeometry();

    odometer_->setMiles(car_.odometer);
    arrangeBottom();

    const bool hasNickname = car_.nickname && !car_.nickname->isEmpty();
    if (hasNickname)
        tag_->setNickname(*car_.nickname);
    tag_->setVisible(hasNickname);
    moveButton_->setPlace(index_, count_);
    moveButton_->setVisible(count_ > 1);
    placeBand();
    update();
}

void VehicleCard::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    update();
}

void VehicleCard::placeBand()
{
    moveButton_->move(width() - menuInset - menuButtonSize, menuInset);
    // Room up to 14 from the band's right edge, or 56 with the menu there; in a very narrow card that
    // room can be less than nothing, and then the tag gets none.
    const int rightGap = count_ > 1 ? tagRoomForMenu : bandInset;
    const int room = width() - bandInset - rightGap;
    const QSize wanted = tag_->sizeHint();
    const int tagWidth = clampToRange(wanted.width(), 0, room);
    tag_->setGeometry(bandInset, bandInset, tagWidth, wanted.height());
    if (tagWidth == 0)
        tag_->hide();
    else if (car_.nickname && !car_.nickname->isEmpty())
        tag_->show();
}

void VehicleCard::resizeEvent(QResizeEvent* event)
{
    TapSurface::resizeEvent(event);
    placeBand();
    arrangeBottom();
}

void VehicleCard::arrangeBottom()
{
    // Side by side while the widest chip and the odometer fit next to each other; else the chips go
    // above the odometer, so that a chip is never narrower than its words.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    int widestChip = 0;
    for (const WarningLight* light : lights_)
        widestChip = std::max(widestChip, light->sizeHint().width());
    const bool sideBySide = widestChip == 0 || widestChip + sideGap + odometer_->sizeHint().width() <= room;
    const auto direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (bottom_->direction() != direction || bottom_->spacing() != (sideBySide ? sideGap : stackGap)) {
        bottom_->setDirection(direction);
        bottom_->setSpacing(sideBySide ? sideGap : stackGap);
    }
}

void VehicleCard::paintBand(QPainter& painter, const Palette& palette)
{
    const qreal w = width();
    const qreal h = bandHeight;

    // The glow rising from below the band: centred at (0, 1.1) of its frame, as far as its shorter side.
    const QPointF centre(w / 2, h / 2 + 1.1 * h / 2);
    QRadialGradient glow(centre, std::max<qreal>(1, std::min(w, h)));
    glow.setColorAt(0, faded(palette.accent, 0.35));
    glow.setColorAt(1, faded(palette.accent, 0));
    painter.fillRect(QRectF(0, 0, w, h), glow);

    const qreal iconTop = (h - carIconSize) / 2 * 1.25;
    painter.drawPixmap(QPointF((w - carIconSize) / 2, iconTop),
                       iconPixmap(glyph::directionsCar, faded(palette.text, 0.9), carIconSize, devicePixelRatioF()));

    const QRectF line(0, h - 2, w, 2);
    if (!narrow_) {
        const QString key = QStringLiteral("%1-%2-%3").arg(width()).arg(palette.accent.rgba()).arg(devicePixelRatioF());
        if (key != glowKey_) {
            const QColor accent = palette.accent;
            const SoftLayer layer = softLayer(line, blurSigmaOf(10), devicePixelRatioF(),
                                              [&](QPainter& p) { p.fillRect(line, accent); });
            glow_ = layer.image;
            glowRect_ = layer.rect;
            glowKey_ = key;
        }
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(glowRect_, glow_);
        painter.restore();
    }
    QLinearGradient stroke(line.topLeft(), line.topRight());
    stroke.setColorAt(0, faded(palette.accent, 0));
    stroke.setColorAt(0.5, palette.accent);
    stroke.setColorAt(1, faded(palette.accent, 0));
    painter.fillRect(line, stroke);
}

void VehicleCard::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = inkShape();
    QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
    fill.setColorAt(0, palette.panel);
    fill.setColorAt(1, palette.panelDeep);
    painter.fillPath(shape, fill);

    painter.save();
    painter.setClipPath(shape);
    paintBand(painter, palette);
    painter.restore();

    paintInk(painter, palette.text);

    QPainterPath rim;
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = clampToRange<qreal>(radius - 0.5, 0, std::min(edge.width(), edge.height()) / 2);
    rim.addRoundedRect(edge, r, r);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.12)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rim);
}

// ---- BrandGaragePage

BrandGaragePage::BrandGaragePage(Brand brand, AppDatabase& database, Options options, QWidget* parent)
    : QWidget(parent), brand_(std::move(brand)), database_(database), options_(std::move(options))
{
    setObjectName(QStringLiteral("brandGaragePage"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    if (!options_.clock)
        options_.clock = DateTime::currentLocal;

    appBar_ = new BrandAppBar(brand_, QStringLiteral("My ") + brand_.name + QStringLiteral(" cars"));

    auto* content = new QWidget;
    states_ = new QStackedLayout(content);

    loading_ = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new BusySpinner(40, loading_), 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    states_->addWidget(loading_);

    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("emptyGarage"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->setSpacing(0);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new GlyphIcon(glyph::directionsCar, &Palette::textGhost, 96, empty_), 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(16);
    emptyTitle_ = plainLabel(QStringLiteral("No ") + brand_.name + QStringLiteral(" cars yet"), pixelFont(22), "text", empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setWordWrap(true);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addSpacing(8);
    emptyHint_ = plainLabel(QString(), pixelFont(14), "muted", empty_);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyLayout->addWidget(emptyHint_);
    emptyLayout->addStretch(1);
    states_->addWidget(empty_);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("carGrid"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridBox_ = new QWidget;
    grid_ = new CarGridLayout(gridBox_);
    scroll_->setWidget(gridBox_);
    // The cards lie on the page's own background.
    gridBox_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    states_->addWidget(scroll_);
    states_->setCurrentWidget(loading_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(appBar_);
    page->addWidget(new AfterTransition(content), 1);

    addButton_ = new QPushButton(addCarLabel(), this);
    addButton_->setObjectName(QStringLiteral("addCarButton"));
    addButton_->setProperty("look", "floating");
    addButton_->setProperty("role", "accent");
    addButton_->setIcon(iconOf(glyph::add, Qt::white, 24));
    addButton_->setIconSize(QSize(24, 24));
    addButton_->setFont(pixelFont(14, QFont::Medium));
    addButton_->setMinimumHeight(56);
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setAutoDefault(false);
    connect(addButton_, &QPushButton::clicked, this, &BrandGaragePage::addCar);

    watcher_ = new LayoutWatcher(this, this);
    watchedWindow_ = window();
    connect(watcher_, &LayoutWatcher::phoneChanged, this, &BrandGaragePage::applyLayout);
    applyLayout(watcher_->phone());

    // The page's own three lists stay warm while it is open; its body listens to them below.
    AppDatabase* db = &database_;
    pageQueries_.start({
        [db](ErrorHandler ignore) { return db->watchAllVehicles({}, ignore); },
        [db](ErrorHandler ignore) { return db->watchAllSchedules({}, ignore); },
        [db](ErrorHandler ignore) { return db->watchAllServices({}, ignore); },
    });
    detailsListener_ = database_.watchAllVehicles(
        [this](const std::vector<Vehicle>& cars) { holdDetails(carsOfBrand(cars, brand_.id)); },
        [](std::exception_ptr) {});
    carsWatch_ = database_.watchAllVehicles(
        [this](const std::vector<Vehicle>& cars) {
            cars_ = carsOfBrand(cars, brand_.id);
            redraw();
        },
        keepLastList(logScreens, QStringLiteral("Cars not shown")));
    schedulesWatch_ = database_.watchAllSchedules(
        [this](const std::vector<ScheduleItem>& items) {
            schedules_ = items;
            redraw();
        },
        keepLastList(logScreens, QStringLiteral("Schedule not shown")));
    servicesWatch_ = database_.watchAllServices(
        [this](const std::vector<ServiceRecord>& services) {
            services_ = services;
            redraw();
        },
        keepLastList(logScreens, QStringLiteral("Services not shown")));
}

BrandGaragePage::~BrandGaragePage()
{
    carsWatch_.cancel();
    schedulesWatch_.cancel();
    servicesWatch_.cancel();
    detailsListener_.cancel();
    detailQueries_.stop();
    pageQueries_.stop();
}

QList<VehicleCard*> BrandGaragePage::cards() const
{
    QList<VehicleCard*> shown;
    for (int i = 0; i < grid_->count(); ++i) {
        if (auto* card = qobject_cast<VehicleCard*>(grid_->itemAt(i)->widget()))
            shown.append(card);
    }
    return shown;
}

bool BrandGaragePage::isLoading() const
{
    return states_->currentWidget() == loading_;
}

bool BrandGaragePage::isEmptyShown() const
{
    return states_->currentWidget() == empty_;
}

void BrandGaragePage::holdDetails(const std::vector<Vehicle>& cars)
{
    // Ids stay held until the page closes, also when their car goes.
    for (const Vehicle& car : cars) {
        if (heldIds_.contains(car.id))
            continue;
        heldIds_.insert(car.id);
        detailQueries_.start(carDetailQueries(database_, car.id));
    }
}

void BrandGaragePage::redraw()
{
    try {
        if (!cars_) {
            states_->setCurrentWidget(loading_);
            emit redrawn();
            return;
        }
        static const std::vector<ScheduleItem> noItems;
        static const std::vector<ServiceRecord> noServices;
        const std::vector<ScheduleItem>& allItems = schedules_ ? *schedules_ : noItems;
        const std::vector<ServiceRecord>& allServices = services_ ? *services_ : noServices;
        const DateTime today = options_.clock();
        const int count = int(cars_->size());

        QList<QWidget*> order;
        QHash<QString, VehicleCard*> kept;
        for (int index = 0; index < count; ++index) {
            const Vehicle& car = (*cars_)[std::size_t(index)];
            std::vector<ScheduleItem> items;
            for (const ScheduleItem& item : allItems) {
                if (item.vehicleId == car.id)
                    items.push_back(item);
            }
            std::vector<ServiceRecord> services;
            for (const ServiceRecord& service : allServices) {
                if (service.vehicleId == car.id)
                    services.push_back(service);
            }
            VehicleCard* card = cardsById_.take(car.id);
            if (!card) {
                // The card's move action names the card's car as it is when the menu is used.
                auto holder = std::make_shared<QPointer<VehicleCard>>();
                card = new VehicleCard(
                    [this, holder](int newIndex) {
                        if (*holder)
                            moveCar((*holder)->car().id, newIndex);
                    },
                    gridBox_);
                *holder = card;
                QPointer<VehicleCard> self(card);
                connect(card, &TapSurface::clicked, this, [this, self] {
                    if (self)
                        openCar(self->car().id);
                });
            }
            card->setCar(car, index, count, dueList(items, services, car.odometer, today));
            card->setNarrow(narrow_);
            kept.insert(car.id, card);
            order.append(card);
        }
        // Cards of cars that are gone.
        for (VehicleCard* gone : std::as_const(cardsById_)) {
            grid_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        cardsById_ = kept;
        grid_->setOrder(order);
        for (QWidget* card : order)
            card->show();
        states_->setCurrentWidget(count == 0 ? empty_ : static_cast<QWidget*>(scroll_));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Cars not drawn"));
    }
    emit redrawn();
}

void BrandGaragePage::addCar()
{
    if (!options_.addCar)
        return;
    try {
        pushPage(options_.addCar(brand_));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Car form not opened"));
    }
}

void BrandGaragePage::openCar(const QString& vehicleId)
{
    if (!options_.openCar)
        return;
    try {
        pushPage(options_.openCar(brand_, vehicleId));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Car page not opened"));
    }
}

void BrandGaragePage::moveCar(const QString& vehicleId, int newIndex)
{
    if (!cars_)
        return;
    // A failed move is not reported: the order simply stays, and the watch shows the one that holds.
    database_.moveVehicle(*cars_, vehicleId, newIndex);
}

void BrandGaragePage::pushPage(QWidget* page)
{
    if (!page)
        return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        qCWarning(logScreens).noquote() << "No navigator for a page of" << brand_.id;
        delete page;
        return;
    }
    navigator->pushPage(page);
}

void BrandGaragePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followWindow();
    placeAddButton();
}

void BrandGaragePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void BrandGaragePage::followWindow()
{
    if (watchedWindow_ != window()) {
        delete watcher_;
        watcher_ = new LayoutWatcher(this, this);
        watchedWindow_ = window();
        connect(watcher_, &LayoutWatcher::phoneChanged, this, &BrandGaragePage::applyLayout);
    }
    applyLayout(watcher_->phone());
}

void BrandGaragePage::applyLayout(bool narrow)
{
    if (layoutApplied_ && narrow == narrow_)
        return;
    layoutApplied_ = true;
    narrow_ = narrow;
    const int side = narrow ? 14 : 24;
    // Room at the bottom for the floating button.
    grid_->setContentsMargins(side, side, side, 96);
    emptyHint_->setText((narrow ? QStringLiteral("Tap") : QStringLiteral("Click")) + QStringLiteral(" \"") +
                        addCarLabel() + QStringLiteral("\" to park your first one here."));
    for (VehicleCard* card : std::as_const(cardsById_))
        card->setNarrow(narrow);
}

void BrandGaragePage::placeAddButton()
{
    const QSize size = addButton_->sizeHint().expandedTo(QSize(0, 56));
    addButton_->setGeometry(width() - floatingMargin - size.width(), height() - floatingMargin - size.height(),
                            size.width(), size.height());
    addButton_->raise();
}

BrandPageFactory brandGaragePageFactory(const VehicleFormServices& services, CarPageFactory openCar)
{
    return [services, openCar](const Brand& brand) -> QWidget* {
        BrandGaragePage::Options options;
        options.openCar = openCar;
        options.addCar = [services](const Brand& carmaker) -> QWidget* {
            return new VehicleFormPage(carmaker, std::nullopt, services);
        };
        return new BrandGaragePage(brand, services.database, std::move(options));
    };
}

} // namespace ulvek
