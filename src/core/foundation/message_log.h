#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "core/foundation/excursion_reading.h"

// The station's message log as something to listen to. AddMessage hands every on-screen entry (kinds
// 0 to 5) to it; whoever shows or records entries connects to messageAdded: the main window's message
// table, the service journal.
//
// Entries may be added from any thread. The signal is emitted on the adding thread, so a receiver that
// lives on the UI thread (connected with the default connection type and a context object) gets each
// entry there, in the order each thread added them.
//
// The newest entries are kept, so a window opened later (the service's window shown on request) shows
// what came before it: it connects first, then reads the history, and ignores signals of entries up to
// the last serial the history gave it.
class MessageLog : public QObject {
    Q_OBJECT
  public:
    static constexpr int kHistoryLimit = 1000;

    struct Entry {
        quint64 serial = 0;  // counts up from 1 in the order entries were added
        int kind = 0;
        QDateTime time;
        QString text;
        qint64 alarmId = 0;
        std::optional<ExcursionReading> reading;  // for an out-of-range reading
    };

    static MessageLog& instance();

    // Keeps the entry (dropping the oldest beyond kHistoryLimit), then emits messageAdded.
    void add(int kind, const QDateTime& time, const QString& text, qint64 alarmId = 0,
             const std::optional<ExcursionReading>& reading = std::nullopt);
    // The kept entries, oldest first.
    std::vector<Entry> history() const;
    // Forgets the kept entries; serials go on counting.
    void clearHistory();

  signals:
    // alarmId names the alarm event an entry belongs to (AddAlarmMessage), 0 for the others; reading is
    // set for an out-of-range reading (AddReadingMessageAt).
    void messageAdded(int kind, const QDateTime& time, const QString& text, qint64 alarmId = 0,
                      quint64 serial = 0, const std::optional<ExcursionReading>& reading = std::nullopt);

  private:
    MessageLog();

    mutable QMutex lock_;
    std::deque<Entry> history_;
    quint64 lastSerial_ = 0;
};
