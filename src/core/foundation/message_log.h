#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// The station's message log as something to listen to. AddMessage hands every on-screen entry (kinds
// 0 to 4) to it; whoever shows or records entries connects to messageAdded: the main window's message
// table, the service journal. With nobody listening an entry goes nowhere, as the log does without a
// main window.
//
// Entries may be added from any thread. The signal is emitted on the adding thread, so a receiver that
// lives on the UI thread (connected with the default connection type and a context object) gets each
// entry there, in the order each thread added them.
class MessageLog : public QObject {
    Q_OBJECT
  public:
    static MessageLog& instance();

  signals:
    // alarmId names the alarm event an entry belongs to (AddAlarmMessage), 0 for the others.
    void messageAdded(int kind, const QDateTime& time, const QString& text, qint64 alarmId = 0);

  private:
    MessageLog();
};
