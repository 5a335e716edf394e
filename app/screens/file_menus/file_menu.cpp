/*
 * Builds popup menus whose entries show an icon, a title and a subtitle, and paints those rows.
 * makeFileMenu puts each row into a QWidgetAction, since a plain menu action can't hold such a
 * widget. A row turns its activation into the chosen signal with its entry's value, and the menu's
 * handler passes that value to the caller's callback. fileMenuRows goes the other way, from a
 * menu's actions back to its rows.
 */
#include "screens/file_menus/file_menu.h"

#include "fonts.h"
#include "widgets/style/color_alpha.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QWidgetAction>
#include <algorithm>

namespace ulvek {

namespace {

constexpr int sidePadding = 14;
constexpr int iconSize = 24;
constexpr int iconGap = 16;
constexpr int lineGap = 2;
constexpr qreal disabledShare = 0.38;

QFont titleFont()
{
    return pixelFont(14, QFont::Medium);
}

QFont subtitleFont()
{
    return pixelFont(12);
}

} // namespace

FileMenuRow::FileMenuRow(FileMenuEntry entry, QWidget* parent) : MenuRow(parent), entry_(std::move(entry))
{
    setAccessibleName(entry_.title);
    setAccessibleDescription(entry_.subtitle);
    connect(this, &MenuRow::activated, this, [this] { emit chosen(entry_.value); });
    // paintEvent looks the colours up each time, so a palette change needs no more than a repaint.
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

QSize FileMenuRow::sizeHint() const
{
    // The wider line sets the width: a text of 200 px gives 14 + 24 + 16 + 200 + 28 = 282.
    // paintEvent takes only 14 px off on the right, so at this width the text has 14 px to spare
    // and isn't elided.
    const int text = std::max(QFontMetrics(titleFont()).horizontalAdvance(entry_.title),
                              QFontMetrics(subtitleFont()).horizontalAdvance(entry_.subtitle));
    return {sidePadding + iconSize + iconGap + text + 2 * sidePadding, rowHeight};
}

void FileMenuRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    MenuRow::changeEvent(event);
}

void FileMenuRow::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    const bool enabled = isEnabled();
    QPainter painter(this);
    if (highlighted()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(palette.text, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // Each icon and text colour goes through here, so a disabled row fades as a whole.
    const auto shown = [&](const QColor& color) { return enabled ? color : faded(color, disabledShare); };
    painter.drawPixmap(QPoint(sidePadding, (height() - iconSize) / 2),
                       iconPixmap(entry_.glyph, shown(palette.textSoft), iconSize, devicePixelRatioF()));

    const QFont title = titleFont();
    const QFont subtitle = subtitleFont();
    const QFontMetrics titleMetrics(title);
    const QFontMetrics subtitleMetrics(subtitle);
    const int left = sidePadding + iconSize + iconGap;
    // Clamped at 0, since a row narrower than its icon and paddings would otherwise give a
    // negative text width.
    const int width = std::max(0, this->width() - left - sidePadding);
    // Centres both lines as one block: with line heights of 17 and 15 in a 60 px row, top is (60 -
    // 17 - 2 - 15) / 2 = 13.
    const int top = (height() - titleMetrics.height() - lineGap - subtitleMetrics.height()) / 2;
    painter.setFont(title);
    painter.setPen(shown(palette.text));
    painter.drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(entry_.title, Qt::ElideRight, width));
    painter.setFont(subtitle);
    painter.setPen(shown(palette.textMuted));
    painter.drawText(QRect(left, top + titleMetrics.height() + lineGap, width, subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(entry_.subtitle, Qt::ElideRight, width));
}

QMenu* makeFileMenu(const std::vector<FileMenuEntry>& entries, std::function<void(const QString&)> chosen,
                    QWidget* parent)
{
    auto* menu = new QMenu(parent);
    for (const FileMenuEntry& entry : entries) {
        // Made without a parent because setDefaultWidget gives the row to the action, and the
        // action belongs to the menu. Deleting the menu frees all of them.
        auto* row = new FileMenuRow(entry);
        auto* action = new QWidgetAction(menu);
        action->setText(entry.title);
        action->setDefaultWidget(row);
        menu->addAction(action);
        // The menu closes before the callback runs, so a dialog the callback opens doesn't compete
        // with an open popup. The callback is copied into each connection and so outlives this
        // function's argument.
        QObject::connect(row, &FileMenuRow::chosen, menu, [open = QPointer<QMenu>(menu), chosen](const QString& value) {
            if (open)
                open->close();
            chosen(value);
        });
    }
    return menu;
}

std::vector<FileMenuRow*> fileMenuRows(const QMenu* menu)
{
    std::vector<FileMenuRow*> rows;
    for (QAction* action : menu->actions()) {
        // Plain actions and widget actions holding some other widget are skipped, so the result
        // can be shorter than the menu's list of actions.
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            if (auto* row = qobject_cast<FileMenuRow*>(widgetAction->defaultWidget()))
                rows.push_back(row);
        }
    }
    return rows;
}

} // namespace ulvek
