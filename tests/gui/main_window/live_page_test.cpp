/*
 * Checks when the live page's message grid follows new rows and when it holds still. It follows
 * while the newest row is in view and keeps the row a reader scrolled to. Excursion rows updated
 * in place move no one, and the reader keeps their place across the hourly trim. The fixture opens
 * a MessagesModel, shows a page on it with no station and fills sixty rows so the grid scrolls.
 * Each append calls scrollMessagesToBottom as the main window would, so the page decides whether
 * to move, and processEvents lets the view lay out before positions are read.
 */
#include "gui/main_window/live_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>

#include "core/foundation/add_message.h"
#include "core/foundation/messages_model.h"

namespace {

// The message grid of a page without a station, sized so that a few dozen rows scroll.
class LivePageMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        messages.open();
        page.resize(900, 600);
        // Fixed splitter sizes give the grid the same height on every run, so sixty rows always
        // overflow it.
        page.findChild<QSplitter*>("SplitterTop")->setSizes({200, 400});
        page.show();
        grid = page.findChild<QTableView*>("GridMessages");
        ASSERT_NE(grid, nullptr);
        // Every other entry an alarm nobody acknowledged: those outlive the hourly trim.
        for (int i = 0; i < 60; ++i)
            add(i % 2 == 0 ? i + 1 : 0);
        // Scroll ranges are set only once the view lays out in the event loop; read earlier,
        // maximum() could still be 0 and the tests would prove nothing.
        QCoreApplication::processEvents();
        ASSERT_GT(bar()->maximum(), 0) << "the grid must scroll for these tests";
    }
    // A new row as the main window adds it.
    void add(qint64 alarmId = 0) {
        messages.append(mkLimitMax, QDateTime(), "reading", alarmId);
        page.scrollMessagesToBottom();
    }
    QScrollBar* bar() const { return grid->verticalScrollBar(); }
    // Rows are identified by their IDX value rather than their row number, because the trim
    // removes rows and shifts the numbers; rowAt(0) is the row under the viewport's top pixel.
    int topIdx() const { return messages.data(messages.index(grid->rowAt(0), MessagesModel::IDX)).toInt(); }
    bool newestInView() const {
        // The newest row is in view when the bottom of its description cell lies within the
        // viewport's height.
        const int last = messages.rowCount() - 1;
        return grid->visualRect(messages.index(last, MessagesModel::MSGDESC)).bottom() <=
               grid->viewport()->height();
    }

    MessagesModel messages;
    LivePage page{nullptr, &messages};
    QTableView* grid = nullptr;
};

TEST_F(LivePageMessagesTest, FollowsNewRowsWhileTheNewestIsInView) {
    EXPECT_TRUE(newestInView());
    EXPECT_EQ(bar()->value(), bar()->maximum());
    for (int i = 0; i < 3; ++i) {
        add();
        QCoreApplication::processEvents();
        EXPECT_TRUE(newestInView()) << i;
    }
}

TEST_F(LivePageMessagesTest, KeepsAnOlderRowTheUserScrolledTo) {
    grid->scrollTo(messages.index(10, MessagesModel::MSGDESC), QAbstractItemView::PositionAtTop);
    // Model row 10 holds IDX 11, the baseline every later check compares with.
    ASSERT_EQ(topIdx(), 11);
    for (int i = 0; i < 5; ++i)
        add(100 + i);
    QCoreApplication::processEvents();
    // Five appends later the same row is still on top: the page did not jump to the bottom.
    EXPECT_EQ(topIdx(), 11);
    EXPECT_FALSE(newestInView());

    // Back at the bottom, it follows again.
    grid->scrollToBottom();
    add();
    QCoreApplication::processEvents();
    EXPECT_TRUE(newestInView());
}

// An excursion's readings update its row in place: neither a reader scrolled up nor one at the newest row
// is moved.
TEST_F(LivePageMessagesTest, AnExcursionRowThatTakesAReadingMovesNoOne) {
    const ExcursionReading reading{7, 0, 9, "ºC", QDateTime(QDate(2026, 1, 2), QTime(9, 0))};
    const auto read = [&](double value) {
        ExcursionReading r = reading;
        r.value = value;
        // Each append carries the same excursion, so the model updates the existing row instead of
        // adding one, as the row count and the readings column show.
        messages.append(mkLimitMax, QDateTime(), "reading", 0, r);
        page.scrollMessagesToBottom();
        QCoreApplication::processEvents();
    };
    read(9);
    const int rows = messages.rowCount();
    grid->scrollTo(messages.index(10, MessagesModel::MSGDESC), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(topIdx(), 11);
    for (int i = 0; i < 5; ++i)
        read(9.5 + i);
    EXPECT_EQ(messages.rowCount(), rows);
    // One reading before scrolling plus five after gives the row's count of 6.
    EXPECT_EQ(messages.index(rows - 1, MessagesModel::READINGS).data().toInt(), 6);
    EXPECT_EQ(topIdx(), 11);

    grid->scrollToBottom();
    QCoreApplication::processEvents();
    read(10);
    EXPECT_TRUE(newestInView());
    add();
    QCoreApplication::processEvents();
    EXPECT_TRUE(newestInView());
}

TEST_F(LivePageMessagesTest, TheHourlyTrimKeepsTheRowsBeingRead) {
    grid->scrollTo(messages.index(30, MessagesModel::MSGDESC), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(topIdx(), 31);
    const int before = messages.rowCount();
    messages.TrimMessages();
    QCoreApplication::processEvents();
    ASSERT_LT(messages.rowCount(), before);
    // IDX 31 still on top shows the reader kept the same row, not the same row number, although
    // rows were removed.
    EXPECT_EQ(topIdx(), 31);
    add();
    QCoreApplication::processEvents();
    EXPECT_EQ(topIdx(), 31);
}

TEST_F(LivePageMessagesTest, TheHourlyTrimLeavesAFollowingGridAtTheNewest) {
    messages.TrimMessages();
    QCoreApplication::processEvents();
    add();
    QCoreApplication::processEvents();
    EXPECT_TRUE(newestInView());
}

}  // namespace
