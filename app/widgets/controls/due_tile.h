#pragma once

#include "data/care/due.h"
#include "widgets/controls/card_parts.h"

#include <QColor>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ulvek {

// "OVERDUE"; "DUE TODAY" (due soon with 0 days left, before the miles are looked at); "DUE NOW" (due
// soon with 0 miles left); "DUE SOON"; "OK"; "NOT SET".
QString dueStatusWord(const DueInfo& info);
// "Next: " and the next due date and the next due miles that exist, joined by "  or  "; none when
// neither exists.
std::optional<QString> dueNextLine(const DueInfo& info);

// The card of one schedule item on the car page: a bar in the due colour down its left edge, the
// item's title with its status word, the due summary, the next due line, and a "Log it" button. A
// tap anywhere but the button runs onTap; the button runs onLog.
class DueTile : public TapSurface {
    Q_OBJECT

public:
    // The car page stands its tiles this far apart.
    static constexpr int spacing = 8;
    static constexpr int barWidth = 6;
    static constexpr int radius = 14;

    DueTile(DueInfo info, std::function<void()> onTap, std::function<void()> onLog, QWidget* parent = nullptr);

    const DueInfo& info() const { return info_; }
    QString statusWord() const;
    // The due colour it is drawn in now.
    QColor color() const;

    ElidedLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* summaryLabel() const { return summary_; }
    // None when there is no next line.
    QLabel* nextLabel() const { return next_; }
    QPushButton* logButton() const { return log_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    DueInfo info_;
    std::function<void()> onTap_;
    std::function<void()> onLog_;
    ElidedLabel* title_;
    QLabel* status_;
    QLabel* summary_;
    QLabel* next_ = nullptr;
    QPushButton* log_;
};

} // namespace ulvek
