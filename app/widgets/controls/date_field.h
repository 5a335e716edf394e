#pragma once

#include "data/db/date_time.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QCalendarWidget;
class QLabel;
class QTimeEdit;
class QToolButton;

namespace ulvek {

// A date (optionally with a time of day) in a record form. It keeps no value of its own choosing: it
// tells the form through onChanged, and the form hands the value in again with setValue. Clicking it
// opens the calendar, and with a time the time dialog after it, as in-window dialogs.
class DateField : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(std::optional<DateTime>)>;

    struct Options {
        QString label;
        std::optional<DateTime> value{};
        OnChanged onChanged{};
        bool withTime = false;
        // " *" after the label, and no way to clear the field.
        bool required = false;
        std::optional<QString> errorText{};
        // Today, for the picker's range and its first date.
        Clock clock = DateTime::currentLocal;
    };

    explicit DateField(Options options, QWidget* parent = nullptr);

    void setValue(std::optional<DateTime> value);
    std::optional<DateTime> value() const { return options_.value; }
    void setErrorText(std::optional<QString> text);
    std::optional<QString> errorText() const { return options_.errorText; }

    QString labelText() const;
    // What the field shows: the date (and time), or "Pick a date".
    QString shownText() const;
    // Offered only for a value in a field that is not required.
    QToolButton* clearButton() const { return clear_; }
    bool showsClearButton() const;
    // The icon shown when there is no clear button: a clock with a time of day, else a calendar.
    char16_t trailingGlyph() const;

    // The pick steps: the calendar, then with a time the time dialog; a cancelled dialog changes nothing.
    void pick();

    // The calendar offers 1 January 1950 .. 1 January of the year 30 years ahead.
    static QDate firstPickableDate();
    static QDate lastPickableDate(const QDate& today);
    // Where the calendar opens: the value's date, or today, brought into the range.
    static QDate initialPickerDate(const std::optional<DateTime>& value, const QDate& today);

    QSize sizeHint() const override;

signals:
    // A calendar or time dialog is open from this field (tests and screens that wait on it).
    void pickerOpened(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<> runPick(QPointer<DateField> self);
    void refresh();
    void placeClearButton();

    Options options_;
    QLabel* label_;
    QWidget* box_;
    QToolButton* clear_;
    QLabel* error_;
    bool picking_ = false;
};

// The calendar dialog's content: a QCalendarWidget limited to the range, with Cancel and OK. OK (or
// Enter, or a double click on a day) closes the dialog with the chosen QDate.
QWidget* makeCalendarDialog(const QDate& first, const QDate& last, const QDate& initial);
// The time dialog's content: hours and minutes on the 12-hour clock, Cancel and OK (a QTime).
QWidget* makeTimeDialog(const QTime& initial);

} // namespace ulvek
