#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/foundation/excursion_reading.h"

// TableMessages: the short list of events the main window shows. In memory only; it lives with the main
// window, is empty at every start and is cut back to its newest rows every hour.
//
// An excursion (one sensor and measure out of range, from its first reading out until it is back in range,
// or for as long as its alarm stands) takes one row however many readings it logs: the row keeps its first
// time and shows the latest reading's text and value, the peak and the number of readings. Every other
// entry takes a row of its own. The message log itself keeps every reading.
class MessagesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The excursion's figures come before the message, which takes the rest of the grid's width.
    enum Column { IDX, MSGTIME, MSGTYPE, MSGTYPEDESC, READINGS, LATEST, PEAK, ACKBY, MSGDESC, ColumnCount };
    static constexpr int kDescriptionLength = 200;
    static constexpr int kKindDescriptionLength = 20;
    // TrimMessages keeps the rows numbered from the newest minus this.
    static constexpr int kKeptBehindNewest = 10;

    // One row.
    struct Entry {
        int idx = 0;
        QDateTime time;  // of the first entry
        int kind = 0;
        QString kindDescription;
        QString text;
        // The alarm event the entry belongs to (0: none) and whether someone acknowledged it.
        qint64 alarmId = 0;
        bool acknowledged = false;
        QString acknowledgement;  // who, when and why, for the row's hint
        QString acknowledgedBy;
        // The latest reading of an excursion row (none for other rows), the peak of its readings, how many
        // entries the row holds and when the latest came.
        std::optional<ExcursionReading> reading;
        double peak = 0;
        int count = 1;
        QDateTime latestTime;
        // The numbers of its first and latest entries, counted over every entry appended.
        quint64 firstActivity = 0;
        quint64 lastActivity = 0;
    };

    explicit MessagesModel(QObject* parent = nullptr);

    void open();
    void close();
    bool isOpen() const { return open_; }

    // Appends a row numbered one above the last, with the translated description of its kind and the text
    // cut at 200 characters. A reading goes into the row of its excursion instead, when the newest row of
    // its sensor and measure is that excursion's: the same alarm, or the same stretch out of range (and
    // kind) while no other alarm stands for it. Does nothing while closed.
    void append(int kind, const QDateTime& time, const QString& text, qint64 alarmId = 0,
                const std::optional<ExcursionReading>& reading = std::nullopt);
    // Every row of the alarm shows it acknowledged, by whom (empty when not known), with who, when and why
    // as its hint.
    void markAcknowledged(qint64 alarmId, const QString& acknowledgement, const QString& user = QString());
    // Whether a row of the alarm shows it not acknowledged.
    bool showsUnacknowledged(qint64 alarmId) const;
    // The alarm of a row, 0 for none or an acknowledged one.
    qint64 unacknowledgedAlarmAt(int row) const;
    // Keeps the newest rows: with more than 10, every row numbered below (newest - 10) goes, except the
    // newest row of each alarm nobody acknowledged yet, which stays until someone does, and a row that took
    // an entry since that row began (its excursion goes on).
    void TrimMessages();
    const std::vector<Entry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the shown text; EditRole: the raw value; BackgroundRole: the kind's colour
    // (ForegroundRole: dark text on it); FontRole: bold for an alarm nobody acknowledged; ToolTipRole: the
    // alarm's state and the span of the row's readings.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    // The row a reading belongs to, -1 when it starts a row.
    int excursionRowOf(int kind, qint64 alarmId, const ExcursionReading& reading) const;
    void fold(int row, const QDateTime& time, const QString& text, qint64 alarmId,
              const ExcursionReading& reading);
    QVariant cell(const Entry& e, int column, int role) const;
    QString toolTip(const Entry& e) const;

    bool open_ = false;
    int lastIdx_ = 0;
    quint64 lastActivity_ = 0;
    std::vector<Entry> entries_;
    // Who acknowledged each alarm of this run (acknowledgement, user), for rows that come after the trim.
    std::map<qint64, std::pair<QString, QString>> acknowledged_;
};

// The background of a message row by its kind; none for kinds that are drawn as usual.
std::optional<QColor> MessageKindColor(int kind);

// The clean-up timer's minute rule: at minutes 0, 15, 30 and 45 the live chart drops old points; at
// minute 0 the message log is also trimmed. Reads the minute from the clock.
void TimerCleanTimer(MessagesModel& messages, const std::function<void()>& purgeChart);
