/*
 * Checks a column that knows the height of each row in advance but makes row widgets only near the
 * visible part of its scroll area. Scroller builds the surroundings: a fixed header above the
 * column, so that column and scroll positions differ, and a factory that counts the rows it makes.
 * The tests go from a hidden area, through showing and scrolling, to setRows() replacing the whole
 * content.
 */
#include "support/async.h"
#include "widgets/kit/lazy_column.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// A window with a scroll area whose column holds a header and then the lazy rows.
struct Scroller {
    QScrollArea area;
    // The 10 is the gap between neighbouring rows. The layout in the constructor gives the column
    // a parent, so the scroll area ends up owning it.
    LazyColumn* column = new LazyColumn(10);
    int made = 0;

    explicit Scroller(int rows)
    {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        auto* header = new QLabel(QStringLiteral("Header"));
        header->setFixedHeight(300);
        layout->addWidget(header);
        layout->addWidget(column);
        layout->addStretch(1);
        area.setWidget(body);
        area.setWidgetResizable(true);
        area.resize(400, 600);
        // Rows of 50 and 90 alternately.
        column->setRows(
            rows, [](int row) { return row % 2 ? 90 : 50; },
            [this](int row) {
                // The factory holds this, so a Scroller must stay where it was built while the
                // column can still make rows.
                ++made;
                return new QLabel(QString::number(row));
            });
    }
};

} // namespace

TEST(LazyColumn, KnowsItsRowsBeforeMakingThemAndMakesNoneWhileHidden)
{
    Scroller scroller(10000);
    EXPECT_EQ(scroller.column->rowCount(), 10000);
    EXPECT_EQ(scroller.column->rowTop(3), 50 + 10 + 90 + 10 + 50 + 10);
    // There is one gap fewer than there are rows: 250000 + 450000 + 99990 = 799990.
    EXPECT_EQ(scroller.column->sizeHint().height(), 5000 * 50 + 5000 * 90 + 9999 * 10);
    settle(20);
    EXPECT_EQ(scroller.made, 0);
}

TEST(LazyColumn, MakesOnlyTheRowsNearTheViewAndFollowsTheScrolling)
{
    Scroller scroller(10000);
    scroller.area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroller.area));
    ASSERT_TRUE(spinUntil([&] { return !scroller.column->madeRows().isEmpty(); }));
    EXPECT_EQ(scroller.column->madeRows().front(), 0);
    EXPECT_LT(scroller.column->madeRows().size(), 40);

    QScrollBar* bar = scroller.area.verticalScrollBar();
    const int target = 5001;
    // rowTop() counts from the top of the column, while the bar counts from the top of the body,
    // so the column's offset below the header is added. For row 5001 the rows and gaps above come
    // to 2501 * 50 + 2500 * 90 + 5001 * 10 = 400060.
    bar->setValue(scroller.column->mapTo(scroller.area.widget(), QPoint(0, 0)).y() + scroller.column->rowTop(target));
    // A scrolled frame has its rows at once.
    EXPECT_TRUE(scroller.column->madeRows().contains(target));
    // Row 0 was made earlier, so this shows that rows left behind are given up and do not pile up
    // while scrolling.
    EXPECT_FALSE(scroller.column->madeRows().contains(0));
    EXPECT_LT(scroller.column->madeRows().size(), 40);
    QWidget* row = scroller.column->rowWidget(target);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->geometry(), QRect(0, scroller.column->rowTop(target), scroller.column->width(), 90));
    EXPECT_EQ(qobject_cast<QLabel*>(row)->text(), QStringLiteral("5001"));
}

TEST(LazyColumn, NewRowsReplaceTheOldOnes)
{
    Scroller scroller(100);
    scroller.area.show();
    ASSERT_TRUE(spinUntil([&] { return !scroller.column->madeRows().isEmpty(); }));
    // The QPointer turns null when the row is deleted, which a plain pointer could not show.
    QPointer<QWidget> old = scroller.column->rowWidget(0);
    scroller.column->setRows(
        3, [](int) { return 20; }, [](int row) { return new QLabel(QString::number(row)); });
    EXPECT_EQ(scroller.column->madeRows(), (QList<int>{0, 1, 2}));
    // Three rows and two gaps make 80, and the height must be right as soon as setRows() returns,
    // as no events are run in between.
    EXPECT_EQ(scroller.column->height(), 3 * 20 + 2 * 10);
    // No event loop takes over within the test, so deferred deletions are delivered by hand before
    // the old row is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    scroller.column->setRows(
        0, [](int) { return 20; }, [](int) { return new QLabel; });
    EXPECT_EQ(scroller.column->height(), 0);
    EXPECT_TRUE(scroller.column->madeRows().isEmpty());
}
