#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the thread that created the watcher, so shutdown runs
// in the event loop instead of inside a signal handler. One watcher per process.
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
