/*
 * Runs one piece of work at a time on its own std::thread and hands completion back to the owning
 * thread. Each start gives the run an increasing id and a shared WorkControl, cancels the run
 * before it, and keeps every Run in runs_ until its thread posts finished through the event queue.
 * current_ points at the latest run; only that run's `done` is called. abandon lets the owner
 * leave while threads still run: the object then deletes itself when the last run reports back.
 */
#include "core/foundation/background_job.h"

#include <QMetaObject>
#include <algorithm>

#include "core/foundation/add_message.h"

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    // Every run is cancelled before any is joined, so they all wind down together instead of one
    // after another.
    for (const auto& run : runs_)
        run->control->cancel();
    for (const auto& run : runs_) {
        if (run->thread.joinable())
            run->thread.join();
    }
}

void BackgroundJob::start(Work work, Done done) {
    if (current_)
        current_->control->cancel();
    auto run = std::make_unique<Run>();
    run->id = ++lastId_;
    run->control = std::make_shared<WorkControl>();
    const quint64 id = run->id;
    // The thread holds its own share of the WorkControl, so the control outlives the Run even if
    // that entry goes first.
    run->thread = std::thread(
        [this, id, control = run->control, work = std::move(work), done = std::move(done)]() mutable {
            // Nothing may cross the thread's edge: a run that raises ends like a cancelled one.
            try {
                work(*control);
            } catch (const std::exception& e) {
                AddMessage(mkDebug, QStringLiteral("Background work failed: ") + QString::fromUtf8(e.what()));
            } catch (...) {
                AddMessage(mkDebug, QStringLiteral("Background work failed."));
            }
            // The queued call makes finished, and so `done`, run on the thread that owns this
            // object rather than on the worker.
            QMetaObject::invokeMethod(
                this, [this, id, done = std::move(done)] { finished(id, done); }, Qt::QueuedConnection);
        });
    current_ = run.get();
    runs_.push_back(std::move(run));
}

void BackgroundJob::cancel() {
    if (current_)
        current_->control->cancel();
}

void BackgroundJob::abandon() {
    for (const auto& run : runs_)
        run->control->cancel();
    current_ = nullptr;
    // With no run left, nothing will ever call finished, so the object can go at once.
    if (runs_.empty()) {
        delete this;
        return;
    }
    abandoned_ = true;
    // Without a parent, the parent's destruction does not delete it and wait in the destructor for
    // the threads.
    setParent(nullptr);
}

qint64 BackgroundJob::progress() const {
    return current_ ? current_->control->progress() : 0;
}

void BackgroundJob::finished(quint64 id, const Done& done) {
    const auto it = std::find_if(runs_.begin(), runs_.end(), [id](const auto& run) { return run->id == id; });
    if (it == runs_.end())
        return;
    // The thread's last step was posting this: joining it takes no time.
    (*it)->thread.join();
    // Runs superseded by a later start are removed here, but their `done` is dropped.
    const bool latest = it->get() == current_;
    runs_.erase(it);
    if (abandoned_ && runs_.empty()) {
        deleteLater();
        return;
    }
    if (!latest)
        return;
    // current_ is cleared before `done`, so `done` may call start again and see running() as
    // false.
    current_ = nullptr;
    if (done)
        done();
}
