#pragma once

#include <QWidget>

class HistoryPage;
class LiveView;
class MessagesModel;
class QLabel;
class QPoint;
class QSplitter;
class QTableView;
class Station;
class StatusBand;

// The Main page: the status band, the message log with the database and transceiver states, the
// history panel and the live readings below. Without a station it shows the message log and empty panels.
class LivePage : public QWidget {
    Q_OBJECT
  public:
    // The messages belong to the frame; the page shows them.
    LivePage(Station* station, MessagesModel* messages, QWidget* parent = nullptr);

    void ShowDatabaseState(bool connected);
    void ShowTransceiverState(bool open);
    // Shows the newest message row, unless the user scrolled away from it to read an older one.
    void scrollMessagesToBottom();
    // The page became the active one: the history's sensors and the live table's snapshot are read again.
    void pageShown();
    void databaseConnected();
    // The database is about to go (or went): the history lets go of its queries.
    void databaseClosing();
    // A translated caption may be longer than its column was drawn for.
    void fitColumnsToCaptions();
    // The grids' layouts, the panels' sizes (the window's size bounds them) and the history's choices.
    void restoreLayout(const QSize& window);
    void saveLayout();
    void PurgeChartPoints();
    // The chart stops following the live table (the window closes).
    void stopChartWatch();

  signals:
    // The user asked to acknowledge the alarm of a message row.
    void alarmRowActivated(int row);
    // The transceiver's state icon was double-clicked.
    void transceiverStateActivated();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildMessageGrid(QWidget* parent);
    void showMessageMenu(const QPoint& at);
    QWidget* buildStatePanel(QWidget* parent);
    void buildLivePanel(QWidget* parent);
    // The message grid follows new rows only while its newest row is in view; rows trimmed above keep
    // the rows the user reads where they are.
    void followNewMessages();
    void messagesAboutToGo(int first, int last);
    void restoreMessagesAnchor();

    Station* station_ = nullptr;
    // The sensors' states, the link, the database and the last save, above everything.
    StatusBand* Band = nullptr;
    MessagesModel* TableMessages = nullptr;
    QSplitter* SplitterTop = nullptr;
    QSplitter* SplitterMiddle = nullptr;
    QWidget* PInfo = nullptr;
    QTableView* GridMessages = nullptr;
    bool followNewest_ = true;
    bool anchorPending_ = false;
    int anchorRow_ = -1;  // the row at the top of the message grid, while rows above it go
    QLabel* IDatabase = nullptr;
    QLabel* LDBOnOff = nullptr;
    QLabel* ITransceiver = nullptr;
    QLabel* LTransOnOff = nullptr;
    HistoryPage* PHistory = nullptr;
    // The live grid and chart (with a station only: they show its live table).
    LiveView* Online = nullptr;
};
