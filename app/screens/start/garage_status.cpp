/*
 * Counts a garage's cars and reminders and shows the four numbers in a tappable strip. Three
 * database watches each store their newest list and call recount(), which derives the reminders,
 * tallies them and writes the results into the readouts and the bell. A separate path handles
 * room: applyLayout() rebuilds the row for a narrow or wide window, and fitWide() then shrinks the
 * wide row until it fits. The two paths meet in recount(), since longer numbers change the width.
 * Widgets and layout must therefore exist before the watches start.
 */
#include "screens/start/garage_status.h"
#include "data/db/logging.h"

#include "widgets/kit/layout.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QSpacerItem>
#include <cmath>

namespace ulvek {

namespace {

// The full wide spacing, which applyWideFit() scales down from. Readout's own defaults in the
// header hold the same 18 and 8, so keep the two in step.
constexpr int wideReadoutSide = 18;
constexpr int wideReadoutGap = 8;
constexpr int bellSize = 20;

// The strip's thin upright line between the counts and the bell.
class StatusDivider : public QWidget {
public:
    explicit StatusDivider(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(1, 22);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), paletteOf(this).textGhost);
    }
};

} // namespace

// A mileage check is sorted out first, so it counts under updateMiles whatever its due state and
// never a second time as overdue. Reminders that are neither overdue nor due soon add to nothing.
// For 2 cars with one mileage check, two overdue items and one due soon, the result is cars 2,
// overdue 2, dueSoon 1, updateMiles 1.
GarageCounts countGarage(std::size_t cars, const std::vector<Reminder>& reminders)
{
    GarageCounts counts;
    counts.cars = int(cars);
    for (const Reminder& reminder : reminders) {
        if (reminder.isMileage)
            ++counts.updateMiles;
        else if (reminder.state == DueState::overdue)
            ++counts.overdue;
        else if (reminder.state == DueState::dueSoon)
            ++counts.dueSoon;
    }
    return counts;
}

// ---- Readout

Readout::Readout(QString label, QWidget* parent) : QWidget(parent), label_(std::move(label))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label_);
    // Colours are looked up while painting, so a palette change needs only a repaint.
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void Readout::setValue(int value, Role color)
{
    // Compared before value_ is replaced, because valueText() reads it. Going from 9 to 10, or
    // back, asks the layout for a new size; going from 10 to 11 only repaints.
    const bool wider = QString::number(value).size() != valueText().size();
    value_ = value;
    color_ = color;
    setAccessibleDescription(valueText());
    if (wider)
        updateGeometry();
    update();
}

void Readout::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    updateGeometry();
    update();
}

// The role is a pointer to a Palette member, resolved on each call, so the same role gives the new
// colour after a theme change.
QColor Readout::valueColor() const
{
    return paletteOf(this).*color_;
}

QFont Readout::valueFont() const
{
    return montserrat(narrow_ ? 18 : 20, 600);
}

QFont Readout::labelFont() const
{
    return withLetterSpacing(montserrat(narrow_ ? 9 : wideLabelPixels_, 500), narrow_ ? 1.2 : 2);
}

// These values matter only in the wide layout; set while narrow, they wait for the next switch.
// The early return counts, because fitWide() tries many settings in a row and the unchanged ones
// should not trigger another layout pass.
void Readout::setWideFit(int side, int gap, int labelPixels)
{
    if (side == wideSide_ && gap == wideGap_ && labelPixels == wideLabelPixels_)
        return;
    wideSide_ = side;
    wideGap_ = gap;
    wideLabelPixels_ = labelPixels;
    updateGeometry();
    update();
}

// In the wide layout both baselines are the larger of the two ascents, so text of different sizes
// stands on one line: ascents of 19 and 11 put both at 19.
qreal Readout::valueBaseline() const
{
    const QFontMetricsF value(valueFont());
    if (narrow_)
        return value.ascent();
    const QFontMetricsF label(labelFont());
    return std::max(value.ascent(), label.ascent());
}

// Narrow, the label starts below the value's full height: a value 24 high and a label ascent of 9
// give a baseline at 33.
qreal Readout::labelBaseline() const
{
    const QFontMetricsF value(valueFont());
    const QFontMetricsF label(labelFont());
    if (narrow_)
        return value.height() + label.ascent();
    return std::max(value.ascent(), label.ascent());
}

// Must add up the same parts that paintEvent() places, or the text is cut off. Wide, with 18 on
// each side, a value 24 wide, a gap of 8 and a label 40 wide, it gives 108. Fractions are rounded
// up so that the last glyph keeps its room.
QSize Readout::sizeHint() const
{
    const QFontMetricsF value(valueFont());
    const QFontMetricsF label(labelFont());
    const qreal valueWidth = value.horizontalAdvance(valueText());
    const qreal labelWidth = label.horizontalAdvance(label_);
    if (narrow_)
        return QSize(int(std::ceil(std::max(valueWidth, labelWidth))), int(std::ceil(value.height() + label.height())));
    const qreal ascent = std::max(value.ascent(), label.ascent());
    const qreal descent = std::max(value.descent(), label.descent());
    return QSize(int(std::ceil(2 * wideSide_ + valueWidth + wideGap_ + labelWidth)), int(std::ceil(ascent + descent)));
}

void Readout::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont value = valueFont();
    const QFont label = labelFont();
    const QFontMetricsF valueMetrics(value);
    const QFontMetricsF labelMetrics(label);
    const qreal valueWidth = valueMetrics.horizontalAdvance(valueText());
    const qreal labelWidth = labelMetrics.horizontalAdvance(label_);
    qreal valueX;
    qreal labelX;
    // Narrow, each text is centred by itself over the widget's width; wide, the label's place
    // follows from the value's width.
    if (narrow_) {
        valueX = (width() - valueWidth) / 2;
        labelX = (width() - labelWidth) / 2;
    } else {
        valueX = wideSide_;
        labelX = wideSide_ + valueWidth + wideGap_;
    }
    painter.setFont(value);
    painter.setPen(palette.*color_);
    painter.drawText(QPointF(valueX, valueBaseline()), valueText());
    painter.setFont(label);
    painter.setPen(palette.textMuted);
    painter.drawText(QPointF(labelX, labelBaseline()), label_);
}

// ---- StatusBox

StatusBox::StatusBox(QWidget* parent) : TapSurface(parent)
{
    setObjectName(QStringLiteral("garageStatusBox"));
    setInkRadius(radius);
    setAccessibleName(QStringLiteral("Reminders"));
}

void StatusBox::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the outline, 1 wide and centred on the path, lies wholly
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The corner radius cannot exceed half the shorter side: a box 44 high gets 22 instead of 30,
    // which makes its ends half circles.
    const qreal r = clampToRange<qreal>(radius, 0, std::min(box.width(), box.height()) / 2);
    painter.setPen(QPen(palette.hairline, 1));
    painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.45)));
    painter.drawRoundedRect(box, r, r);
    paintInk(painter, palette.text);
}

// ---- GarageStatus

GarageStatus::GarageStatus(AppDatabase& database, QWidget* parent) : GarageStatus(database, Options{}, parent) { }

GarageStatus::GarageStatus(AppDatabase& database, Options options, QWidget* parent)
    : QWidget(parent), database_(database), options_(std::move(options))
{
    setObjectName(QStringLiteral("garageStatus"));
    // recount() calls the clock every time, so options passed with an empty one get the local
    // time.
    if (!options_.clock)
        options_.clock = DateTime::currentLocal;
    outer_ = new QHBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    box_ = new StatusBox(this);
    row_ = new QHBoxLayout(box_);
    row_->setSpacing(0);
    // The order is fixed: recount() and applyLayout() reach the readouts by index, 0 for cars to 3
    // for mileage updates.
    for (const char* label : {"CARS", "OVERDUE", "DUE SOON", "UPDATE MILES"})
        readouts_.append(new Readout(QString::fromLatin1(label), box_));
    divider_ = new StatusDivider(box_);
    bell_ = new GlyphIcon(glyph::notificationsNone, &Palette::textSoft, bellSize, box_);
    remindersLabel_ = new QLabel(QStringLiteral("REMINDERS"), box_);
    remindersLabel_->setTextFormat(Qt::PlainText);
    remindersLabel_->setFont(withLetterSpacing(montserrat(11, 600), 2));
    remindersLabel_->setProperty("role", "soft");
    // Presses pass through the label, as through the readouts and the divider, so that the box
    // beneath takes the tap.
    remindersLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(box_, &TapSurface::clicked, this, &GarageStatus::openReminders);

    watcher_ = new LayoutWatcher(this, this);
    watchedWindow_ = window();
    connect(watcher_, &LayoutWatcher::phoneChanged, this, &GarageStatus::applyLayout);
    applyLayout(watcher_->phone());
    recount();

    // The watches come last because each callback runs recount(), which uses the readouts, the
    // bell and the wide layout's gaps. Each list is kept separately, so one delivery recounts with
    // the latest of the other two.
    vehiclesWatch_ = database_.watchAllVehicles(
        [this](const std::vector<Vehicle>& cars) {
            vehicles_ = cars;
            recount();
        },
        keepLastList(logScreens, QStringLiteral("Cars not counted")));
    schedulesWatch_ = database_.watchAllSchedules(
        [this](const std::vector<ScheduleItem>& items) {
            schedules_ = items;
            recount();
        },
        keepLastList(logScreens, QStringLiteral("Schedule not counted")));
    servicesWatch_ = database_.watchAllServices(
        [this](const std::vector<ServiceRecord>& services) {
            services_ = services;
            recount();
        },
        keepLastList(logScreens, QStringLiteral("Services not counted")));
}

// The callbacks hold a bare `this`, so the watches are cancelled while the lists and widgets they
// write to still exist.
GarageStatus::~GarageStatus()
{
    vehiclesWatch_.cancel();
    schedulesWatch_.cancel();
    servicesWatch_.cancel();
}

void GarageStatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followWindow();
}

void GarageStatus::followWindow()
{
    // The watcher follows only this widget's own reparenting; the start screen it sits in is put into
    // the frame's window after the strip was put into it.
    if (watchedWindow_ != window()) {
        // Deleting the old watcher also drops its connection, so only the new window's watcher can
        // switch the layout.
        delete watcher_;
        watcher_ = new LayoutWatcher(this, this);
        watchedWindow_ = window();
        connect(watcher_, &LayoutWatcher::phoneChanged, this, &GarageStatus::applyLayout);
    }
    applyLayout(watcher_->phone());
}

void GarageStatus::applyLayout(bool narrow)
{
    // narrow_ starts out false, so without layoutApplied_ the first call for a wide window would
    // return here and leave the row empty.
    if (layoutApplied_ && narrow == narrow_)
        return;
    layoutApplied_ = true;
    narrow_ = narrow;

    // Taking the items out leaves the widgets where they are.
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;
    while (QLayoutItem* item = outer_->takeAt(0))
        delete item;
    // Emptying the row also freed the wide layout's spacers, so the three gap pointers are stale
    // until the branches below clear or replace them. Nothing may call fitWide() before then.
    for (Readout* readout : readouts_)
        readout->setNarrow(narrow);

    if (narrow) {
        // Spaced evenly over the whole width.
        row_->setContentsMargins(10, 10, 10, 10);
        // Seven equal stretches surround the six parts, so the free width is shared evenly, ends
        // included.
        row_->addStretch(1);
        for (QWidget* part : {static_cast<QWidget*>(readouts_[0]), static_cast<QWidget*>(readouts_[1]),
                              static_cast<QWidget*>(readouts_[2]), static_cast<QWidget*>(readouts_[3]), divider_,
                              static_cast<QWidget*>(bell_)}) {
            row_->addWidget(part, 0, Qt::AlignVCenter);
            row_->addStretch(1);
        }
        remindersLabel_->hide();
        beforeDivider_ = afterDivider_ = beforeLabel_ = nullptr;
        box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        outer_->addWidget(box_, 1);
    } else {
        // As wide as the content, centred.
        row_->setContentsMargins(28, 10, 28, 10);
        for (Readout* readout : readouts_)
            row_->addWidget(readout, 0, Qt::AlignVCenter);
        // Appends an empty spacer and returns it. The row owns it; the pointer is kept so that
        // applyWideFit() can resize it without rebuilding the row.
        const auto gap = [this] {
            row_->addSpacing(0);
            return row_->itemAt(row_->count() - 1)->spacerItem();
        };
        beforeDivider_ = gap();
        row_->addWidget(divider_, 0, Qt::AlignVCenter);
        afterDivider_ = gap();
        row_->addWidget(bell_, 0, Qt::AlignVCenter);
        beforeLabel_ = gap();
        row_->addWidget(remindersLabel_, 0, Qt::AlignVCenter);
        remindersLabel_->show();
        box_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        outer_->addStretch(1);
        outer_->addWidget(box_);
        outer_->addStretch(1);
        fitWide();
    }
    row_->invalidate();
    outer_->invalidate();
    updateGeometry();
}

void GarageStatus::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitWide();
}

// Every distance is interpolated between its least and its full size. At spacing 0.5 the end
// margins are 19, a readout's sides 11 and its gap 6, and the three spacers 4, 9 and 5. The
// returned total must include everything in the row, which has no spacing of its own; a part added
// to the row but not here would make the strip overflow.
int GarageStatus::applyWideFit(double spacing, int labelPixels)
{
    // spacing 1 is the strip's own; 0 the least it goes down to.
    const auto between = [spacing](int least, int full) { return int(std::lround(least + (full - least) * spacing)); };
    const int end = between(10, 28);
    row_->setContentsMargins(end, 10, end, 10);
    int total = 2 * end;
    for (Readout* readout : readouts_) {
        readout->setWideFit(between(4, wideReadoutSide), between(4, wideReadoutGap), labelPixels);
        total += readout->sizeHint().width();
    }
    const std::pair<QSpacerItem*, int> gaps[] = {
        {beforeDivider_, between(2, 6)}, {afterDivider_, between(4, 14)}, {beforeLabel_, between(2, 8)}};
    for (const auto& [gap, size] : gaps) {
        gap->changeSize(size, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        total += size;
    }
    const QFont label = withLetterSpacing(montserrat(labelPixels, 600), 2);
    // Setting a font makes the label measure itself again, so an equal one is skipped during the
    // repeated tries.
    if (remindersLabel_->font() != label)
        remindersLabel_->setFont(label);
    total += divider_->sizeHint().width() + bell_->sizeHint().width() + remindersLabel_->sizeHint().width();
    return total;
}

void GarageStatus::fitWide()
{
    // The gaps exist only in the wide layout; applyLayout() clears them for the narrow one.
    if (narrow_ || !beforeDivider_)
        return;
    // The spacing gives first, then the labels, down to 8 pixels; below that the strip keeps its least.
    constexpr int fullLabel = 11;
    constexpr int leastLabel = 8;
    const int room = width();
    bool fits = false;
    // The 11 pixel label is tried with nine spacings, from 8/8 down to 0; labels of 10, 9 and 8
    // are tried only at the least spacing, so there are at most twelve tries. Each try applies its
    // settings, so the first that fits simply stays, and if none does, the last and smallest
    // stays.
    for (int label = fullLabel; label >= leastLabel && !fits; --label) {
        for (int step = label == fullLabel ? 8 : 0; step >= 0 && !fits; --step)
            fits = applyWideFit(step / 8.0, label) <= room;
    }
    // A spacer's changeSize() does not tell its layout, so the row has to be invalidated for the
    // new gaps to show.
    row_->invalidate();
}

void GarageStatus::recount()
{
    // Lasting empty lists, so the references below can bind to them without copying the delivered
    // ones.
    static const std::vector<Vehicle> noCars;
    static const std::vector<ScheduleItem> noItems;
    static const std::vector<ServiceRecord> noServices;
    try {
        // A watch that has not delivered counts as empty.
        const std::vector<Vehicle>& cars = vehicles_ ? *vehicles_ : noCars;
        reminders_ = remindersNow(schedules_ ? *schedules_ : noItems, services_ ? *services_ : noServices, cars,
                                  options_.clock());
        counts_ = countGarage(cars.size(), reminders_);
    } catch (...) {
        // A failure while working out the reminders leaves the previous reminders, counts and
        // readouts in place, and countsChanged() is not emitted.
        logFailure(logScreens, QStringLiteral("Reminders not counted"));
        return;
    }
    // A zero fades into the background so that only counts needing action stand out. The number of
    // cars keeps its accent colour even at 0.
    auto faintUnlessAbove0 = [](int value, Readout::Role color) { return value > 0 ? color : &Palette::textFaint; };
    readouts_[0]->setValue(counts_.cars, &Palette::accent);
    readouts_[1]->setValue(counts_.overdue, faintUnlessAbove0(counts_.overdue, &Palette::bad));
    readouts_[2]->setValue(counts_.dueSoon, faintUnlessAbove0(counts_.dueSoon, &Palette::warn));
    readouts_[3]->setValue(counts_.updateMiles, faintUnlessAbove0(counts_.updateMiles, &Palette::warn));
    bell_->setGlyph(reminders_.empty() ? glyph::notificationsNone : glyph::notificationsActive);
    // Longer numbers need their room.
    fitWide();
    // Emitted after every successful recount, even when the numbers stayed the same, and only once
    // the readouts show them.
    emit countsChanged();
}

void GarageStatus::openReminders()
{
    // Runs on by itself until the panel closes; it catches its own failures.
    showRemindersPanel(this, reminders_, options_.openCar);
}

} // namespace ulvek
