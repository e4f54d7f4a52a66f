#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Copies the write-ahead log back into the database file on a thread and connection of its own, so a
// save on the data module's thread never waits for it: on a database of years, one checkpoint costs tens
// of milliseconds of scattered writes and a flush, which packets would otherwise wait behind.
class WalCheckpointer {
  public:
    // Opens its own connection to the file; without one (isRunning false) the writer must keep
    // checkpointing by itself.
    explicit WalCheckpointer(const QString& path);
    // Finishes a checkpoint under way, then closes its connection.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    bool isRunning() const { return db_ != nullptr; }
    // Asks for a checkpoint after a commit; requests made while one runs are served by one more.
    void Request();

    // What the last checkpoint found: frames in the log and frames copied back (tests, benchmarks).
    struct Result {
        int completed = 0;
        int logFrames = -1;
        int copiedFrames = -1;
        int code = -1;  // SQLite's result code
    };
    Result lastResult() const;

  private:
    void Run();

    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    Result last_;
    std::thread thread_;
};
