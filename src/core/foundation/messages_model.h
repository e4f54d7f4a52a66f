#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <functional>
#include <optional>
#include <vector>

// TableMessages: the short list of events the main window shows. In memory only; it lives with the main
// window, is empty at every start and is cut back to its newest entries every hour.
class MessagesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { IDX, MSGTIME, MSGTYPE, MSGTYPEDESC, MSGDESC, ColumnCount };
    static constexpr int kDescriptionLength = 200;
    static constexpr int kKindDescriptionLength = 20;
    // TrimMessages keeps the entries numbered from the newest minus this.
    static constexpr int kKeptBehindNewest = 10;

    struct Entry {
        int idx = 0;
        QDateTime time;
        int kind = 0;
        QString kindDescription;
        QString text;
        // The alarm event the entry belongs to (0: none) and whether someone acknowledged it.
        qint64 alarmId = 0;
        bool acknowledged = false;
        QString acknowledgement;  // who, when and why, for the row's hint
    };

    explicit MessagesModel(QObject* parent = nullptr);

    void open();
    void close();
    bool isOpen() const { return open_; }

    // Appends an entry numbered one above the last, with the translated description of its kind and the
    // text cut at 200 characters. Does nothing while closed.
    void append(int kind, const QDateTime& time, const QString& text, qint64 alarmId = 0);
    // Every entry of the alarm shows it acknowledged, with who, when and why as its hint.
    void markAcknowledged(qint64 alarmId, const QString& acknowledgement);
    // The alarm of a row, 0 for none or an acknowledged one.
    qint64 unacknowledgedAlarmAt(int row) const;
    // Keeps the newest entries: with more than 10, every entry numbered below (newest - 10) goes, except
    // the newest entry of each alarm nobody acknowledged yet, which stays until someone does.
    void TrimMessages();
    const std::vector<Entry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the shown text; EditRole: the raw value; BackgroundRole: the kind's colour
    // (ForegroundRole: dark text on it); FontRole: bold for an alarm nobody acknowledged; ToolTipRole: the
    // alarm's state.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    bool open_ = false;
    int lastIdx_ = 0;
    std::vector<Entry> entries_;
};

// The background of a message row by its kind; none for kinds that are drawn as usual.
std::optional<QColor> MessageKindColor(int kind);

// The clean-up timer's minute rule: at minutes 0, 15, 30 and 45 the live chart drops old points; at
// minute 0 the message log is also trimmed. Reads the minute from the clock.
void TimerCleanTimer(MessagesModel& messages, const std::function<void()>& purgeChart);
