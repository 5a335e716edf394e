/*
 * Shows a date, with or without a time, in a hand-drawn box and lets the user change it in
 * dialogs. A click, Space or Enter calls pick(), whose coroutine opens the calendar and then, for
 * a field with a time, the time dialog. The outcome goes to the onChanged callback and is not
 * stored here: the field changes when its owner calls setValue, which runs refresh(). The picking_
 * flag is held for the whole run, so each way out of the coroutine either clears it or finds the
 * field gone.
 */
#include "widgets/controls/date_field.h"
#include "data/db/logging.h"

#include "data/db/date_time.h"
#include "data/db/errors.h"
#include "fonts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QCalendarWidget>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace ulvek {

namespace {

constexpr int boxHeight = 44;
constexpr int boxRadius = 10;
constexpr int iconSize = 20;

// Month and day names in the pickers come from a fixed table, whatever the system's language.
QLocale usEnglish()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// A pick without a time is reported as the start of that day in local time.
DateTime localMidnight(const QDate& date)
{
    return DateTime::fromQDateTime(localDateTime(date, QTime(0, 0)));
}

// The field's box: drawn like a text field (card fill, radius 10, line border, accent when focused,
// the error colour with a message), with the date or "Pick a date" and the trailing icon.
class DateBox : public QWidget {
public:
    // The field is the box's parent and deletes it, so a plain pointer back is enough.
    explicit DateBox(DateField* field) : QWidget(field), field_(field)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(boxHeight);
        setFont(pixelFont(15));
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool error = field_->errorText().has_value();
        const bool focused = hasFocus();
        QColor border = palette.line;
        qreal stroke = 1.0;
        // An error outranks focus: a focused field with a message keeps the error colour.
        if (error) {
            border = palette.bad;
            stroke = 1.5;
        } else if (focused) {
            border = palette.accent;
            stroke = 1.5;
        }
        // The pen is centred on the outline, so half its width is taken off each side to keep the
        // border within the widget: 0.75 px for a 1.5 px stroke.
        const qreal inset = stroke / 2;
        painter.setPen(QPen(border, stroke));
        painter.setBrush(surfaceColorsOf(this).cardFill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), boxRadius, boxRadius);

        const bool hasValue = field_->value().has_value();
        painter.setPen(hasValue ? palette.text : palette.textMuted);
        // Both cases come to 40 px: the clear button is 32 wide and 6 from the edge with 2 to
        // spare, and the icon needs 12 + 20 + 8. The text therefore does not shift when the button
        // appears; a 200 px field leaves it 200 - 14 - 40 = 146.
        const int right = field_->showsClearButton() ? 40 : 12 + iconSize + 8;
        const QRect textRect = rect().adjusted(14, 0, -right, 0);
        // A date is worth keeping whole: in a narrow field it is set smaller before it is cut.
        QFont text = font();
        const QString shown = field_->shownText();
        if (QFontMetrics(text).horizontalAdvance(shown) > textRect.width())
            text.setPixelSize(13);
        painter.setFont(text);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(text).elidedText(shown, Qt::ElideRight, textRect.width()));
        // The clear button is a child widget that paints itself in the icon's place.
        if (!field_->showsClearButton()) {
            const QPixmap icon = iconPixmap(field_->trailingGlyph(), palette.textMuted, iconSize, devicePixelRatioF());
            painter.drawPixmap(QPoint(width() - 12 - iconSize, (height() - iconSize) / 2), icon);
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Opens on release and only with the pointer still over the box, so a press can be called
        // off by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            field_->pick();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The key is used up here; passed on, Enter could also trigger something in a parent,
            // such as a dialog's default button.
            field_->pick();
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    DateField* field_;
};

QPushButton* dialogButton(const QString& text, const QString& name)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setProperty("look", QStringLiteral("text"));
    button->setMinimumHeight(40);
    // Push buttons in a QDialog are auto-default, and Enter pressed elsewhere in the picker could
    // then set one off.
    button->setAutoDefault(false);
    return button;
}

QLabel* dialogHeading(const QString& text)
{
    auto* heading = new QLabel(text);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(pixelFont(12, QFont::DemiBold));
    heading->setProperty("role", QStringLiteral("muted"));
    return heading;
}

// Qt's calendar draws its month bar in the highlight colour with green arrows and its weekends in red;
// here it takes the dialog's colours instead.
void styleCalendar(QCalendarWidget* calendar)
{
    const Palette& palette = currentPalette();
    QPalette colors = calendar->palette();
    colors.setColor(QPalette::Window, palette.raised);
    colors.setColor(QPalette::Base, palette.raised);
    colors.setColor(QPalette::AlternateBase, palette.raised);
    colors.setColor(QPalette::WindowText, palette.text);
    colors.setColor(QPalette::Text, palette.text);
    colors.setColor(QPalette::ButtonText, palette.text);
    // Has to follow the plain Text line above, which writes the disabled group too. The calendar
    // draws the days of neighbouring months in this colour.
    colors.setColor(QPalette::Disabled, QPalette::Text, palette.textGhost);
    calendar->setPalette(colors);
    // The bar and its buttons are reached by object names internal to Qt. Where a name is not
    // found, that part keeps Qt's look and the rest is still styled.
    if (QWidget* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        QPalette barColors = bar->palette();
        barColors.setColor(QPalette::Window, palette.raised);
        barColors.setColor(QPalette::Highlight, palette.raised);
        barColors.setColor(QPalette::WindowText, palette.text);
        barColors.setColor(QPalette::ButtonText, palette.text);
        barColors.setColor(QPalette::HighlightedText, palette.text);
        bar->setPalette(barColors);
    }
    const std::pair<const char*, char16_t> arrows[] = {{"qt_calendar_prevmonth", glyph::chevronLeft},
                                                       {"qt_calendar_nextmonth", glyph::chevronRight}};
    for (const auto& [name, arrow] : arrows) {
        if (auto* button = calendar->findChild<QToolButton*>(QLatin1String(name))) {
            button->setIcon(iconOf(arrow, palette.text, 22));
            button->setIconSize(QSize(22, 22));
        }
    }
    for (const char* name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
        if (auto* button = calendar->findChild<QToolButton*>(QLatin1String(name))) {
            button->setFont(pixelFont(14, QFont::DemiBold));
            button->setProperty("role", QStringLiteral("text"));
        }
    }
    // Weekend colours come from the calendar's weekday formats and not from its palette, so they
    // are replaced day by day.
    QTextCharFormat days;
    days.setForeground(palette.text);
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        calendar->setWeekdayTextFormat(day, days);
    QTextCharFormat header;
    header.setForeground(palette.textMuted);
    header.setBackground(palette.raised);
    calendar->setHeaderTextFormat(header);
}

// Cancel and OK at the end of a picker: Cancel closes it with nothing, OK with what `accept` gives.
void addPickerButtons(QWidget* content, QVBoxLayout* column, const std::function<void()>& accept)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = dialogButton(QStringLiteral("Cancel"), QStringLiteral("pickerCancel"));
    auto* ok = dialogButton(QStringLiteral("OK"), QStringLiteral("pickerOk"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // An invalid QVariant stands for a cancelled picker: runPick looks at the type of the result
    // and reports nothing. With content as the context, the connection ends when the dialog's
    // widget goes.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeDialogOf(content, QVariant()); });
    QObject::connect(ok, &QPushButton::clicked, content, accept);
}

} // namespace

// ---- the dialogs

QWidget* makeCalendarDialog(const QDate& first, const QDate& last, const QDate& initial)
{
    // The widget is made without a parent; runPick hands it to the navigator, which shows it as a
    // dialog. It closes with a QDate on OK or an invalid QVariant on Cancel.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("calendarDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 10);
    column->setSpacing(10);
    column->addWidget(dialogHeading(QStringLiteral("SELECT DATE")));

    auto* shown = new QLabel;
    shown->setObjectName(QStringLiteral("calendarShownDate"));
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(pixelFont(22, QFont::DemiBold));
    shown->setProperty("role", QStringLiteral("text"));
    column->addWidget(shown);

    auto* calendar = new QCalendarWidget;
    calendar->setLocale(usEnglish());
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar->setGridVisible(false);
    calendar->setDateRange(first, last);
    // Expected to lie within first..last, which initialPickerDate ensures for the field's own
    // calls.
    calendar->setSelectedDate(initial);
    calendar->setMinimumHeight(240);
    styleCalendar(calendar);
    column->addWidget(calendar, 1);

    const auto showDate = [shown, calendar] {
        shown->setText(formatDate(localDateTime(calendar->selectedDate(), QTime(0, 0))));
    };
    // The selection was set before the signal is connected, so the heading needs this first call
    // to show a date at all.
    showDate();
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, shown, showDate);

    const auto accept = [content, calendar] { closeDialogOf(content, QVariant(calendar->selectedDate())); };
    addPickerButtons(content, column, accept);
    // A double click or Enter on a day accepts it at once, without the OK button.
    QObject::connect(calendar, &QCalendarWidget::activated, content, accept);
    return content;
}

QWidget* makeTimeDialog(const QTime& initial)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("timeDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 12);
    column->setSpacing(12);
    column->addWidget(dialogHeading(QStringLiteral("SELECT TIME")));

    auto* time = new QTimeEdit;
    time->setLocale(usEnglish());
    time->setDisplayFormat(QStringLiteral("h:mm AP"));
    // Seconds are dropped because the editor does not show them: 14:37:25 opens as 2:37 PM, and OK
    // returns 14:37:00.
    time->setTime(QTime(initial.hour(), initial.minute()));
    time->setFont(pixelFont(22, QFont::DemiBold));
    time->setMinimumHeight(52);
    time->setMinimumWidth(200);
    // Stepping past the end of a part goes round to its other end, so minutes go from 59 to 00.
    time->setWrapping(true);
    column->addWidget(time);

    // Closes with a QTime, the type by which runPick tells OK from Cancel.
    addPickerButtons(content, column, [content, time] { closeDialogOf(content, QVariant(time->time())); });
    return content;
}

// ---- DateField

DateField::DateField(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    label_ = new QLabel;
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(pixelFont(13));
    label_->setProperty("role", QStringLiteral("soft"));
    column->addWidget(label_);

    box_ = new DateBox(this);
    // The layout sizes the box after refresh() has run, so the filter puts the clear button in
    // place again at each resize.
    box_->installEventFilter(this);
    label_->setBuddy(box_);
    column->addWidget(box_);

    // A child of the box that takes its own clicks, so clearing does not also open the calendar.
    clear_ = new QToolButton(box_);
    clear_->setObjectName(QStringLiteral("dateClear"));
    clear_->setProperty("look", QStringLiteral("icon"));
    clear_->setProperty("role", QStringLiteral("muted"));
    clear_->setIcon(iconOf(glyph::close, paletteOf(this).textMuted, iconSize));
    clear_->setIconSize(QSize(iconSize, iconSize));
    clear_->setToolTip(QStringLiteral("Clear"));
    clear_->setAccessibleName(QStringLiteral("Clear"));
    clear_->setFixedSize(32, 32);
    clear_->setFocusPolicy(Qt::TabFocus);
    // Only reports the wish to clear; the date and the button stay until the owner calls setValue
    // with nothing.
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (options_.onChanged)
            options_.onChanged(std::nullopt);
    });

    error_ = new QLabel;
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(pixelFont(12));
    error_->setProperty("role", QStringLiteral("bad"));
    error_->setContentsMargins(4, 0, 4, 0);
    column->addWidget(error_);

    // Comes last because it fills in the label, the box, the clear button and the error line,
    // which must all exist.
    refresh();
}

QString DateField::labelText() const
{
    return options_.required ? options_.label + QStringLiteral(" *") : options_.label;
}

QString DateField::shownText() const
{
    if (!options_.value)
        return QStringLiteral("Pick a date");
    return formatDate(*options_.value, options_.withTime);
}

// A required date can be replaced but not removed. Both the painting and refresh() ask here, so
// the icon and the button are not shown together.
bool DateField::showsClearButton() const
{
    return options_.value.has_value() && !options_.required;
}

char16_t DateField::trailingGlyph() const
{
    return options_.withTime ? glyph::schedule : glyph::event;
}

void DateField::setValue(std::optional<DateTime> value)
{
    options_.value = value;
    refresh();
}

void DateField::setErrorText(std::optional<QString> text)
{
    options_.errorText = std::move(text);
    refresh();
}

// Brings the parts in line with options_, so it has to run after a change there. It does not call
// onChanged, so the owner may call setValue from inside that callback without a loop.
void DateField::refresh()
{
    label_->setText(labelText());
    label_->setProperty("role", options_.errorText ? QStringLiteral("bad") : QStringLiteral("soft"));
    box_->setAccessibleName(labelText());
    box_->setAccessibleDescription(shownText());
    box_->setToolTip(QString());
    clear_->setVisible(showsClearButton());
    placeClearButton();
    error_->setText(options_.errorText.value_or(QString()));
    error_->setVisible(options_.errorText.has_value());
    box_->update();
}

void DateField::placeClearButton()
{
    // Six pixels from the right edge and centred: in a box 200 by 44 the button of 32 lands at
    // (162, 6).
    clear_->move(box_->width() - clear_->width() - 6, (box_->height() - clear_->height()) / 2);
}

bool DateField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == box_ && event->type() == QEvent::Resize)
        placeClearButton();
    // The filter only watches; the base class returns false, so the box still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

QSize DateField::sizeHint() const
{
    // Asks for a width of at least 200 and leaves the height to the layout.
    return QWidget::sizeHint().expandedTo(QSize(200, 0));
}

QDate DateField::firstPickableDate()
{
    return QDate(1950, 1, 1);
}

QDate DateField::lastPickableDate(const QDate& today)
{
    // A fixed day keeps the date valid when today is 29 February: on any day of 2024 the range
    // ends on 1 January 2054.
    return QDate(today.year() + 30, 1, 1);
}

QDate DateField::initialPickerDate(const std::optional<DateTime>& value, const QDate& today)
{
    // Without a value the calendar opens on today; a stored 12 May 1930 opens on 1 January 1950.
    // std::clamp needs its bounds in order, which holds from the year 1920 on.
    const QDate wanted = value ? value->toQDateTime().date() : today;
    // A stored date outside the range (another device, an import) opens the calendar at the nearest end.
    return std::clamp(wanted, firstPickableDate(), lastPickableDate(today));
}

void DateField::pick()
{
    // One set of dialogs at a time: a second click while they are open does nothing.
    if (picking_)
        return;
    // Set before the call because the coroutine runs at once up to its first wait. Without a
    // navigator it clears the flag before returning, and setting it afterwards would block the
    // field for good.
    picking_ = true;
    runPick(this);
}

// Works through a QPointer and not through this, as the field may be deleted while a dialog is
// open. After each co_await the pointer is tested before anything of the field is touched.
QCoro::Task<> DateField::runPick(QPointer<DateField> self)
{
    try {
        // The clock is read once, so today's date and the default time come from the same moment.
        const QDateTime now = self->options_.clock().toLocal().toQDateTime();
        Navigator* navigator = Navigator::of(self);
        if (!navigator) {
            self->picking_ = false;
            co_return;
        }
        const QDate today = now.date();
        QWidget* calendar = makeCalendarDialog(firstPickableDate(), lastPickableDate(today),
                                               initialPickerDate(self->options_.value, today));
        // Kept in a variable and awaited only after the signal; awaited here, it would hold
        // pickerOpened back until the dialog had closed.
        QCoro::Task<QVariant> shown = navigator->showDialog(calendar);
        emit self->pickerOpened(calendar);
        const QVariant date = co_await std::move(shown);
        if (!self)
            co_return;
        // Cancel brings an invalid QVariant, and any other result that is not a valid date is
        // treated the same way.
        if (date.typeId() != QMetaType::QDate || !date.toDate().isValid()) {
            self->picking_ = false;
            co_return;
        }
        const QDate picked = date.toDate();
        if (!self->options_.withTime) {
            // Cleared before the callback, which may delete the field or call pick() again;
            // nothing of the field is used once it returns.
            self->picking_ = false;
            if (self->options_.onChanged)
                self->options_.onChanged(localMidnight(picked));
            co_return;
        }

        // Looked up again because the field may have moved to another parent while the calendar
        // was open.
        navigator = Navigator::of(self);
        if (!navigator) {
            self->picking_ = false;
            co_return;
        }
        // The stored time is offered even for a new day: moving 3 May 14:30 to 10 May opens the
        // time dialog at 14:30. Without a value it starts from the time read at the beginning.
        const QTime initial = self->options_.value ? self->options_.value->toQDateTime().time() : now.time();
        QWidget* clock = makeTimeDialog(initial);
        QCoro::Task<QVariant> timeShown = navigator->showDialog(clock);
        emit self->pickerOpened(clock);
        const QVariant time = co_await std::move(timeShown);
        if (!self)
            co_return;
        // The flag goes down before the result is looked at, so cancelling and accepting both
        // release the field. Cancelling here drops the day already picked as well, and nothing is
        // reported.
        self->picking_ = false;
        if (time.typeId() != QMetaType::QTime || !time.toTime().isValid())
            co_return;
        // Only the hour and minute are passed on below, so the reported time has zero seconds.
        const QTime at = time.toTime();
        if (self->options_.onChanged)
            self->options_.onChanged(DateTime::fromQDateTime(localDateTime(picked, QTime(at.hour(), at.minute()))));
    } catch (...) {
        // pick() does not keep the task, so an exception leaving here would reach no caller.
        // Failures in the dialogs and in onChanged end up here, and clearing the flag lets the
        // user try again.
        logFailure(logWidgets, QStringLiteral("Date pick failed"));
        if (self)
            self->picking_ = false;
    }
}

} // namespace ulvek
