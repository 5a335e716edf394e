/*
 * Checks that dragging with the left button scrolls an area by the distance the pointer travels,
 * while a plain click still reaches the item or button under it. Pointer turns widget positions
 * into window positions and sends presses, moves and releases to the window. ListWindow and
 * CardGrid build shown windows with drag scrolling enabled, one where the press lands on a list
 * and one where it lands on buttons. The tests then compare scroll bar values, in pixels, with
 * click signals. The last one uses the application-wide switch and has to turn it off again.
 */
#include "widgets/kit/drag_scroll.h"

#include "support/kit_frame.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// Mouse input given to the window, as the window system gives it: the window finds the widget under
// the pointer and keeps sending a held button's moves and release to the widget that took the press.
struct Pointer {
    // Not owned. It must already be shown, since windowHandle() is null until the native window
    // exists.
    QWidget* window;

    // mapTo needs window to be an ancestor of widget. The result follows the current scroll
    // position, so it goes stale once an area has scrolled.
    QPoint at(const QWidget* widget, QPoint point) const { return widget->mapTo(window, point); }
    void press(QPoint point) const { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, point); }
    void moveTo(QPoint point) const { QTest::mouseMove(window->windowHandle(), point); }
    void release(QPoint point) const { QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, point); }
    void click(QPoint point) const
    {
        press(point);
        release(point);
    }
    // In small steps, as a hand moves.
    void drag(QPoint from, QPoint to) const
    {
        press(from);
        // Ten equal steps: a drag of 120 pixels up moves 12 at a time, and the tenth step lands
        // exactly on the end point, so the release adds no distance.
        for (int step = 1; step <= 10; ++step)
            moveTo(from + (to - from) * step / 10);
        release(to);
    }
};

struct ListWindow {
    // Declared before list, whose initializer takes its address. As the parent, the window also
    // deletes the list.
    QWidget window;
    QListWidget* list = new QListWidget(&window);

    ListWindow()
    {
        window.resize(240, 300);
        list->setGeometry(0, 0, 240, 300);
        for (int i = 0; i < 100; ++i)
            list->addItem(QStringLiteral("Service %1").arg(i));
        enableDragScrolling(list);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

TEST(DragScroll, AClickOnAnItemIsStillAClick)
{
    ListWindow view;
    QSignalSpy clicked(view.list, &QListWidget::itemClicked);
    Pointer pointer{&view.window};
    QListWidgetItem* third = view.list->item(2);
    // visualItemRect is in viewport coordinates, so the viewport is mapped here, not the list.
    pointer.click(pointer.at(view.list->viewport(), view.list->visualItemRect(third).center()));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<QListWidgetItem*>(), third);
    EXPECT_EQ(view.list->verticalScrollBar()->value(), 0);
}

TEST(DragScroll, ADragScrollsTheListAndIsNoClick)
{
    ListWindow view;
    QSignalSpy clicked(view.list, &QListWidget::itemClicked);
    Pointer pointer{&view.window};
    const QPoint from = pointer.at(view.list->viewport(), QPoint(100, 250));
    pointer.drag(from, from - QPoint(0, 120));
    // The whole travel counts, including the part needed to tell a drag from a click. The bar must
    // run in pixels: counted in items, a list of 100 rows could never reach 120.
    EXPECT_EQ(view.list->verticalScrollBar()->value(), 120);
    EXPECT_EQ(clicked.count(), 0);

    // Dragging back down returns towards the top.
    pointer.drag(from - QPoint(0, 150), from - QPoint(0, 100));
    // This drag goes from y 100 down to y 150, so 120 - 50 leaves 70.
    EXPECT_EQ(view.list->verticalScrollBar()->value(), 70);
}

TEST(DragScroll, ASmallWobbleIsStillAClick)
{
    ListWindow view;
    QSignalSpy clicked(view.list, &QListWidget::itemClicked);
    Pointer pointer{&view.window};
    const QPoint at = pointer.at(view.list->viewport(), view.list->visualItemRect(view.list->item(1)).center());
    pointer.press(at);
    // Half the start distance stays under the limit at which a press becomes a drag.
    pointer.moveTo(at + QPoint(0, QApplication::startDragDistance() / 2));
    pointer.release(at + QPoint(0, QApplication::startDragDistance() / 2));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(view.list->verticalScrollBar()->value(), 0);
}

TEST(DragScroll, AListWithoutItIsNotDragged)
{
    ListWindow view;
    // The constructor has enabled the list, so this checks taking it out again; the same drag
    // would otherwise scroll it by 120.
    disableDragScrolling(view.list);
    Pointer pointer{&view.window};
    const QPoint from = pointer.at(view.list->viewport(), QPoint(100, 250));
    pointer.drag(from, from - QPoint(0, 120));
    EXPECT_EQ(view.list->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(dragScrollingEnabled(view.list));
}

// A grid of cards that are buttons: the press lands on a button, not on the area.
struct CardGrid {
    QWidget window;
    QScrollArea* area = new QScrollArea(&window);
    QList<QPushButton*> cards;

    CardGrid()
    {
        window.resize(300, 300);
        area->setGeometry(0, 0, 300, 300);
        auto* grid = new QWidget;
        auto* layout = new QGridLayout(grid);
        // Two columns, so card i sits in row i / 2 and column i % 2: card 3 is in row 1 on the
        // right. Twenty rows of at least 80 pixels are far taller than the 300 pixel view.
        for (int i = 0; i < 40; ++i) {
            auto* card = new QPushButton(QStringLiteral("Car %1").arg(i));
            card->setMinimumHeight(80);
            layout->addWidget(card, i / 2, i % 2);
            cards << card;
        }
        area->setWidget(grid);
        // The grid follows the area's width but is not squeezed below its minimum height, so there
        // is still something to scroll.
        area->setWidgetResizable(true);
        enableDragScrolling(area);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
};

TEST(DragScroll, CardsInAScrolledGridStillClick)
{
    CardGrid view;
    QSignalSpy clicked(view.cards[3], &QPushButton::clicked);
    Pointer pointer{&view.window};
    pointer.click(pointer.at(view.cards[3], view.cards[3]->rect().center()));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(DragScroll, ADragStartingOnACardScrollsAndLetsTheCardGo)
{
    CardGrid view;
    QPushButton* card = view.cards[2];
    QSignalSpy clicked(card, &QPushButton::clicked);
    Pointer pointer{&view.window};
    const QPoint from = pointer.at(card, card->rect().center());
    pointer.drag(from, from - QPoint(0, 90));
    EXPECT_EQ(view.area->verticalScrollBar()->value(), 90);
    EXPECT_EQ(clicked.count(), 0);
    // The card did get the press, so it has to be let up again without sending clicked.
    EXPECT_FALSE(card->isDown());

    // And the next plain click is a click again.
    QPushButton* other = view.cards[6];
    QSignalSpy otherClicked(other, &QPushButton::clicked);
    // Card 6 is in row 3 and has moved up by 90; at() maps it where the drag left it.
    pointer.click(pointer.at(other, other->rect().center()));
    EXPECT_EQ(otherClicked.count(), 1);
}

// A row that scrolls across inside a page that scrolls down: each drag goes to the area that can
// move along it.
TEST(DragScroll, NestedAreasTakeTheDragAlongTheirOwnDirection)
{
    QWidget window;
    window.resize(300, 300);
    auto* page = new QScrollArea(&window);
    page->setGeometry(0, 0, 300, 300);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    auto* row = new QListWidget;
    row->setFlow(QListView::LeftToRight);
    row->setFixedHeight(80);
    // The bar is only hidden; it keeps its range and value, which the checks below read.
    row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < 30; ++i)
        row->addItem(QStringLiteral("Tile %1").arg(i));
    columnLayout->addWidget(row);
    auto* tall = new QWidget;
    tall->setMinimumHeight(1000);
    columnLayout->addWidget(tall);
    page->setWidget(column);
    page->setWidgetResizable(true);
    enableDragScrolling(page);
    enableDragScrolling(row);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without room to move sideways the row could not take the drag, and the test would prove
    // nothing.
    ASSERT_GT(row->horizontalScrollBar()->maximum(), 0);

    Pointer pointer{&window};
    const QPoint inRow = pointer.at(row->viewport(), QPoint(200, 40));
    pointer.drag(inRow, inRow - QPoint(100, 0));
    EXPECT_EQ(row->horizontalScrollBar()->value(), 100);
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);

    // The press lands on the row again, but the row cannot move up or down, so the page takes the
    // drag and the row keeps its 100.
    pointer.drag(inRow, inRow - QPoint(0, 60));
    EXPECT_EQ(page->verticalScrollBar()->value(), 60);
    EXPECT_EQ(row->horizontalScrollBar()->value(), 100);
}

// The frame turns it on for the whole application: areas nobody enabled follow, text editors keep
// the drag for selecting, and an area taken out stays out.
TEST(DragScroll, EverywhereReachesEveryAreaButTextEditors)
{
    // Switched on before the areas exist, so they are reached without a call of their own.
    setDragScrollingEverywhere(true);
    QWidget window;
    window.resize(400, 300);
    // plain fills the left half, editor the top right quarter and out the bottom right one, so the
    // window points used below pick their area directly.
    auto* plain = new QScrollArea(&window);
    plain->setGeometry(0, 0, 200, 300);
    auto* tall = new QWidget;
    tall->setMinimumSize(180, 1200);
    plain->setWidget(tall);
    auto* editor = new QPlainTextEdit(&window);
    editor->setGeometry(200, 0, 200, 150);
    QStringList lines;
    // Enough lines to overflow the editor; otherwise its bar would stay at 0 whatever the drag
    // did.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("Oil change at %1 miles").arg(i * 5000);
    editor->setPlainText(lines.join(QLatin1Char('\n')));
    auto* out = new QScrollArea(&window);
    out->setGeometry(200, 150, 200, 150);
    auto* tallOut = new QWidget;
    tallOut->setMinimumSize(180, 1200);
    out->setWidget(tallOut);
    disableDragScrolling(out);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    Pointer pointer{&window};
    pointer.drag(QPoint(100, 250), QPoint(100, 150));
    EXPECT_EQ(plain->verticalScrollBar()->value(), 100);
    EXPECT_TRUE(dragScrollingEnabled(plain));

    pointer.drag(QPoint(300, 120), QPoint(300, 40));
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
    // The selection shows that the drag did reach the editor and was used there.
    EXPECT_TRUE(editor->textCursor().hasSelection());
    EXPECT_FALSE(dragScrollingEnabled(editor));

    pointer.drag(QPoint(300, 280), QPoint(300, 180));
    EXPECT_EQ(out->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(dragScrollingEnabled(out));

    setDragScrollingEverywhere(false);
    // The same drag once more: were the switch still on, the bar would go from 100 to 200.
    pointer.drag(QPoint(100, 250), QPoint(100, 150));
    EXPECT_EQ(plain->verticalScrollBar()->value(), 100);
}
