/*
 * Shows when a car's mileage should next be checked, and turns into a warning with an update
 * button once that day arrives. The free functions derive the state and the wording from the car
 * and a given day; setCar applies them to the widgets and keeps what the menu and the painting
 * need later. The bar changes no car data itself: the button and the menu call the two functions
 * given to the constructor, and the display follows at the next setCar.
 */
#include "screens/car/mileage_reminder_bar.h"

#include "data/care/care_math.h"
#include "data/care/due.h"
#include "data/db/date_time.h"
#include "fonts.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTime>
#include <QToolButton>

namespace ulvek {

// A missing value, "off" and a value not in the list all end at the last line, so the result is
// never empty.
QString mileageReminderLabel(const std::optional<QString>& value)
{
    for (const MileageReminderBar::Choice& choice : MileageReminderBar::choices()) {
        if (value && choice.value != QLatin1String("off") && *value == choice.value)
            return choice.label;
    }
    return QStringLiteral("Off");
}

// The day of the check itself already counts as due. Without a next check the answer is false.
bool mileageCheckDue(const Vehicle& car, const QDate& today)
{
    const std::optional<QDate> next = nextMileageCheck(car);
    return next && *next <= today;
}

QString mileageReminderText(const Vehicle& car, const QDate& today)
{
    const std::optional<QDate> next = nextMileageCheck(car);
    if (!next)
        return QStringLiteral("Mileage reminder is off");
    // The same test as in mileageCheckDue, so the wording and the warning look switch on the same
    // day. With the last update on 3 March and today 10 March, the text says 7 days ago; without
    // an odometer date, the car's own update date is used.
    if (*next <= today) {
        // Calendar days, so a clock change between the two dates never moves the count.
        const qint64 days = localDate(car.odometerUpdatedAt.value_or(car.updatedAt)).daysTo(today);
        // Zero or less also covers an update dated after today, which would otherwise give a
        // negative count.
        if (days <= 0)
            return QStringLiteral("Time to update the mileage. Last updated today.");
        if (days == 1)
            return QStringLiteral("Time to update the mileage. Last updated yesterday.");
        return QStringLiteral("Time to update the mileage. Last updated %1 days ago.").arg(days);
    }
    // The label is lowered to fit inside the sentence, as in "every week". Midnight only completes
    // the date for formatDate.
    return QStringLiteral("Mileage reminder: ") + mileageReminderLabel(car.mileageReminder).toLower() +
        QStringLiteral(", next on ") + formatDate(localDateTime(*next, QTime(0, 0)));
}

// "off" must stay first, because openMenu ticks the front entry when nothing matches. The list is
// built on the first call and lives until the program ends, so the reference stays valid.
const std::vector<MileageReminderBar::Choice>& MileageReminderBar::choices()
{
    static const std::vector<Choice> list{
        {QStringLiteral("off"), QStringLiteral("Off")},
        {QStringLiteral("weekly"), QStringLiteral("Every week")},
        {QStringLiteral("monthly"), QStringLiteral("Every month")},
        {QStringLiteral("quarterly"), QStringLiteral("Every 3 months")},
    };
    return list;
}

MileageReminderBar::MileageReminderBar(std::function<void()> updateMileage,
                                       std::function<void(const QString&)> setReminder, QWidget* parent)
    : QFrame(parent), updateMileage_(std::move(updateMileage)), setReminder_(std::move(setReminder))
{
    setObjectName(QStringLiteral("mileageReminderBar"));
    setProperty("card", true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);
    bell_ = new GlyphIcon(glyph::notificationsNone, &Palette::accent, 24, this);
    row->addWidget(bell_, 0, Qt::AlignVCenter);
    text_ = carLabel(QString(), 15, "soft", this);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    update_ = new QPushButton(QStringLiteral("Update mileage"), this);
    update_->setProperty("look", "floating");
    update_->setAutoDefault(false);
    update_->setCursor(Qt::PointingHandCursor);
    // Hidden until setCar finds the check due, so a bar without a car offers no update.
    update_->hide();
    row->addWidget(update_, 0, Qt::AlignVCenter);
    connect(update_, &QPushButton::clicked, this, [this] { runAction(updateMileage_, "Mileage not updated"); });
    menuButton_ = new QToolButton(this);
    menuButton_->setToolTip(QStringLiteral("How often to remind you"));
    menuButton_->setIcon(iconOf(glyph::moreVert, paletteOf(this).textSoft, 24));
    menuButton_->setProperty("role", "soft");
    menuButton_->setIconSize(QSize(24, 24));
    menuButton_->setCursor(Qt::PointingHandCursor);
    row->addWidget(menuButton_, 0, Qt::AlignVCenter);
    connect(menuButton_, &QToolButton::clicked, this, [this] { openMenu(); });
}

// due_ is worked out once and drives the colours, the glyph and the button, so they cannot
// disagree. The final update() is needed because paintEvent draws the outline from due_ too.
void MileageReminderBar::setCar(const Vehicle& car, const QDate& today)
{
    current_ = car.mileageReminder;
    due_ = mileageCheckDue(car, today);
    text_->setText(mileageReminderText(car, today));
    text_->setProperty("role", due_ ? "warn" : "soft");
    bell_->setGlyph(due_ ? glyph::notificationsActive : glyph::notificationsNone);
    bell_->setRole(due_ ? &Palette::warn : &Palette::accent);
    update_->setVisible(due_);
    update();
}

// Builds a new menu from current_ on each call, with a missing value treated as "off". Choosing an
// entry only passes its value on; current_ stays as it is until setCar runs again, so the tick
// shows what the car holds.
QMenu* MileageReminderBar::openMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mileageReminderMenu"));
    const QString checked = current_ ? *current_ : QStringLiteral("off");
    bool anyChecked = false;
    for (const Choice& choice : choices()) {
        QAction* action = menu->addAction(choice.label);
        action->setData(choice.value);
        action->setCheckable(true);
        const bool isCurrent = choice.value == checked;
        action->setChecked(isCurrent);
        anyChecked = anyChecked || isCurrent;
        // The value is copied into the lambda, which runs long after the loop has moved on.
        connect(action, &QAction::triggered, this, [this, value = choice.value] {
            if (setReminder_)
                runAction([&] { setReminder_(value); }, "Mileage reminder not changed");
        });
    }
    // A value this version does not know reads as off.
    if (!anyChecked)
        menu->actions().front()->setChecked(true);
    openMenuAt(menuButton_, menu);
    return menu;
}

// The frame paints first so that the outline lies on top of it.
void MileageReminderBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!due_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = paletteOf(this).warn;
    outline.setAlphaF(0.6);
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset is half the pen's width of 1.5, so the whole stroke stays inside the widget: at a
    // width of 400 its centre runs from 0.75 to 399.25 and its outer edge meets 0 and 400.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}

} // namespace ulvek
