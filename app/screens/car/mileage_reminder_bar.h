#pragma once

#include "data/db/records.h"

#include <QDate>
#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace ulvek {

class GlyphIcon;

// "Every week", "Every month", "Every 3 months"; "Off" for none or any other value.
QString mileageReminderLabel(const std::optional<QString>& value);
// Whether the next mileage check is set and not after today.
bool mileageCheckDue(const Vehicle& car, const QDate& today);
// "Mileage reminder is off", "Time to update the mileage. Last updated 8 days ago.", or
// "Mileage reminder: every week, next on Jun 19, 2026".
QString mileageReminderText(const Vehicle& car, const QDate& today);

// The bar that says when the mileage is next to be updated, with the button when it is due, and the
// menu of how often to remind.
class MileageReminderBar : public QFrame {
    Q_OBJECT

public:
    struct Choice {
        QString value; // "off", "weekly", "monthly", "quarterly"
        QString label;
    };
    static const std::vector<Choice>& choices();

    MileageReminderBar(std::function<void()> updateMileage, std::function<void(const QString&)> setReminder,
                       QWidget* parent = nullptr);

    void setCar(const Vehicle& car, const QDate& today);
    bool isDue() const { return due_; }

    QLabel* text() const { return text_; }
    GlyphIcon* bell() const { return bell_; }
    QPushButton* updateButton() const { return update_; }
    QToolButton* menuButton() const { return menuButton_; }
    // Opens the menu and gives it: one checkable entry per choice, the car's current one checked.
    QMenu* openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> updateMileage_;
    std::function<void(const QString&)> setReminder_;
    std::optional<QString> current_;
    bool due_ = false;
    GlyphIcon* bell_;
    QLabel* text_;
    QPushButton* update_;
    QToolButton* menuButton_;
};

} // namespace ulvek
