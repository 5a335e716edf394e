#pragma once

#include "brands.h"
#include "data/care/reminders.h"
#include "widgets/controls/card_parts.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;

namespace ulvek {

class GlyphIcon;

// The built-in carmaker with this key, or a carmaker of that key named "Other".
Brand brandOf(const QString& key);

// Makes the page of one car; none (or a null page) opens nothing.
using CarPageFactory = std::function<QWidget*(const Brand& brand, const QString& vehicleId)>;

// The reminder's title, "  ·  " and the car's nickname, or its year, model and trim without one.
QString reminderLineTitle(const Reminder& reminder);
// A speedometer for the mileage check, an error mark when overdue, a clock otherwise.
char16_t reminderGlyph(const Reminder& reminder);

// One line of the reminders panel: the icon and the text in the reminder's due colour, its title,
// and a chevron. A tap chooses it.
class ReminderLine : public TapSurface {
    Q_OBJECT

public:
    explicit ReminderLine(const Reminder& reminder, QWidget* parent = nullptr);

    GlyphIcon* icon() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }

private:
    GlyphIcon* icon_;
    QLabel* title_;
    QLabel* text_;
};

// The content of the reminders dialog: a bell and "Reminders", the reminders in the order given (or
// a sentence saying nothing needs attention), and "Close". Choosing a line closes the dialog with the
// line's index as its result; "Close" closes it with none.
class RemindersPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 520;
    static QString emptyMessage()
    {
        return QStringLiteral("Nothing needs attention right now. You will get a Windows pop-up when a service is "
                              "coming up or it is time to update the mileage.");
    }

    explicit RemindersPanel(std::vector<Reminder> reminders, QWidget* parent = nullptr);

    const std::vector<Reminder>& reminders() const { return reminders_; }
    QLabel* titleLabel() const { return title_; }
    const QList<ReminderLine*>& lines() const { return lines_; }
    // Only when there are no reminders.
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* closeButton() const { return close_; }

    QSize sizeHint() const override;

private:
    std::vector<Reminder> reminders_;
    QLabel* title_;
    QList<ReminderLine*> lines_;
    QLabel* empty_ = nullptr;
    QPushButton* close_;
};

// Shows the reminders dialog over the context's page and completes when it closes. A chosen line then
// opens its car's page (with brandOf the car's carmaker key) on the navigator of the context, when a
// factory is given. Never throws.
QCoro::Task<> showRemindersPanel(QWidget* context, std::vector<Reminder> reminders, CarPageFactory openCar = {});

} // namespace ulvek
