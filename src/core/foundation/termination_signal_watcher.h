#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the thread that created the watcher, so shutdown runs
// in the event loop instead of inside a signal handler. One watcher per process.
//
// The signal may come while a modal box waits for the user, or before the main loop runs at all; from that
// moment on TerminationRequested() is true, so no further box is shown and the role skips its loop.
class TerminationSignalWatcher : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;

  signals:
    void terminationRequested(int signalNumber);

  private:
    void readSignal();
    QSocketNotifier* notifier_ = nullptr;
};

// Whether a termination signal arrived while a watcher lived.
bool TerminationRequested();
