#pragma once

#include <QtGlobal>
#include <atomic>

// Shared by a run on a worker thread and the window waiting for it: how far the run got (rows or files)
// and whether the user cancelled it. Either side may call anything, from any thread.
class WorkControl {
  public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // Counts `done` more units of work; false once the run was cancelled, so a loop stops at its next step.
    bool advance(qint64 done = 1) {
        progress_.fetch_add(done, std::memory_order_relaxed);
        return !cancelled();
    }
    qint64 progress() const { return progress_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> cancelled_{false};
    std::atomic<qint64> progress_{0};
};
