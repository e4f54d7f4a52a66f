#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/foundation/work_control.h"

// Runs work on a thread of its own so the thread that owns this object never waits for it. The work gets
// its inputs as copies and its own WorkControl; when it is over, `done` runs on the owner's thread through
// its event queue. A newer start supersedes the run in progress: that one is cancelled and its `done`
// never runs. The destructor is the only place that waits, after cancelling every run.
class BackgroundJob : public QObject {
    Q_OBJECT
  public:
    using Work = std::function<void(WorkControl& control)>;
    using Done = std::function<void()>;

    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;

    void start(Work work, Done done);
    // Cancels the run in progress; its `done` still runs (the work decides what a cancelled run leaves).
    void cancel();
    bool running() const { return current_ != nullptr; }
    // For an owner that goes while a run may still be going: cancels every run, drops their `done`, and
    // deletes this object once the last one is over, without anyone waiting for it.
    void abandon();
    // The progress of the run in progress, else 0.
    qint64 progress() const;

  private:
    struct Run {
        quint64 id = 0;
        std::shared_ptr<WorkControl> control;
        std::thread thread;
    };
    void finished(quint64 id, const Done& done);

    std::vector<std::unique_ptr<Run>> runs_;
    Run* current_ = nullptr;
    quint64 lastId_ = 0;
    bool abandoned_ = false;
};
