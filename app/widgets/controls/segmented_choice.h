#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;

namespace ulvek {

class LayoutWatcher;

// A row of segments with exactly one chosen: the chosen one filled, with a check mark outside the
// narrow layout, where the labels are smaller and tighter (segmentStyle).
class SegmentedChoice : public QWidget {
    Q_OBJECT

public:
    SegmentedChoice(QStringList options, const QString& chosen, std::function<void(const QString&)> onChosen,
                    QWidget* parent = nullptr);

    QString chosen() const { return chosen_; }
    void setChosen(const QString& option);
    QPushButton* segment(const QString& option) const;

private:
    void refresh();

    QStringList options_;
    QString chosen_;
    std::function<void(const QString&)> onChosen_;
    std::vector<QPushButton*> segments_;
    LayoutWatcher* watcher_;
};

} // namespace ulvek
