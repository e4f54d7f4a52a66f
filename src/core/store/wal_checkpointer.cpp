/*
 * Runs passive WAL checkpoints on a background thread with a SQLite connection of its own. Request
 * sets a flag and wakes the thread. The thread clears the flag, checkpoints outside the lock and
 * records the outcome for lastResult, so several requests that arrive during one checkpoint lead
 * to a single further run. The destructor stops the thread only after any pending request has been
 * served.
 */
#include "core/store/wal_checkpointer.h"

#include <sqlite3.h>
#include <QFile>

namespace {
constexpr int kCheckpointBusyMs = 5000;

bool IsInWalMode(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const bool wal = sqlite3_step(statement) == SQLITE_ROW &&
                     qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal") == 0;
    sqlite3_finalize(statement);
    return wal;
}
}  // namespace

WalCheckpointer::WalCheckpointer(const QString& path) {
    sqlite3* db = nullptr;
    // A failed open may still leave a handle, so it is closed before giving up; db_ stays null and
    // isRunning reports false.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    // When the database is locked, the connection retries for up to five seconds instead of
    // failing at once.
    sqlite3_busy_timeout(db, kCheckpointBusyMs);
    // A connection learns the file is in WAL mode only once it reads it; until then a checkpoint finds
    // no log.
    if (!IsInWalMode(db)) {
        sqlite3_close(db);
        return;
    }
    db_ = db;
    thread_ = std::thread([this] { Run(); });
}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    sqlite3_close(db_);
}

void WalCheckpointer::Request() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wake_.notify_one();
}

WalCheckpointer::Result WalCheckpointer::lastResult() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void WalCheckpointer::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return requested_ || stopping_; });
            // requested_ can be false here only when stopping; a request still pending at stop is
            // checkpointed first.
            if (!requested_)
                return;
            requested_ = false;
        }
        // Passive: it never waits for the writer or a reader; what it cannot copy now goes with the next.
        int logFrames = -1, copied = -1;
        const int code =
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
        // The result is stored under the same mutex that lastResult takes, so a reader never sees
        // a half-written Result.
        std::lock_guard lock(mutex_);
        ++last_.completed;
        last_.logFrames = logFrames;
        last_.copiedFrames = copied;
        last_.code = code;
    }
}
