#pragma once

#include "widgets/kit/menu_row.h"

#include <QString>
#include <functional>
#include <vector>

class QMenu;

namespace ulvek {

// One entry of the backup or the export menu.
struct FileMenuEntry {
    QString value; // what choosing it runs: "backup", "pdf", ...
    char16_t glyph;
    QString title;
    QString subtitle;
};

// One row of those menus: the entry's icon, then its title over its subtitle in textMuted. A click,
// Return, Enter or Space chooses it while it is enabled; a disabled row is faded and does nothing.
class FileMenuRow : public MenuRow {
    Q_OBJECT

public:
    static constexpr int rowHeight = 60;

    explicit FileMenuRow(FileMenuEntry entry, QWidget* parent = nullptr);

    const FileMenuEntry& entry() const { return entry_; }
    QSize sizeHint() const override;

signals:
    void chosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    FileMenuEntry entry_;
};

// A popup menu of one row per entry, in their order; choosing a row closes the menu and then calls
// `chosen` with the entry's value.
QMenu* makeFileMenu(const std::vector<FileMenuEntry>& entries, std::function<void(const QString&)> chosen,
                    QWidget* parent);

// The rows of an open file menu, in their order.
std::vector<FileMenuRow*> fileMenuRows(const QMenu* menu);

} // namespace ulvek
