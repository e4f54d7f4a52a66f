#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// One report as the report command line takes it; lists already checked and joined.
struct ChildReportRequest {
    qint32 reportId = 0;
    QDate from, to;
    QString sensors, measures;
    QString mimeType;
};

struct ChildReportLimits {
    qint64 memoryMb = 512;  // address space, and the largest file the child may write
    int seconds = 300;
    int maxRunning = 2;
};

// Runs reports asked for by strangers in child processes of the station's own program (`--report`), so
// that no report can take the station's memory, crash it or hold it: each child has an address-space cap
// and a deadline, and only a few run at once. Safe to call from many request threads; killAll may come
// from any thread.
class ChildReports {
  public:
    explicit ChildReports(QString program = QString());

    // The program run with --report (the station's own executable).
    void setProgram(const QString& program);
    // Takes RPCSERVER_REPORT_MB, RPCSERVER_REPORT_SECONDS and RPCSERVER_MAXREPORTS; values below 1 fall back
    // to the defaults. Runs already going keep the limits they started with.
    void readSettings();
    void setLimits(const ChildReportLimits& limits);
    // How long a call waits for a turn before it is told the server is busy.
    void setTurnWait(std::chrono::milliseconds wait);

    // The file the child wrote. Raises RpcFault (code 1) when no turn comes, the child runs out of memory
    // or time, is killed by killAll, or fails (with the child's own one-line reason).
    std::vector<unsigned char> run(const ChildReportRequest& request);

    // Kills every running child at once and sends the calls waiting for a turn away; later calls run
    // as usual.
    void killAll();

    int running() const;

  private:
    struct Turn;
    std::vector<unsigned char> runChild(const ChildReportRequest& request, const QString& program,
                                        const ChildReportLimits& limits, quint64 generation);

    mutable std::mutex lock_;
    std::condition_variable turnFreed_;
    QString program_;
    ChildReportLimits limits_;
    std::chrono::milliseconds turnWait_{5000};
    int running_ = 0;
    // Bumped by killAll: a run started under an older value stops.
    std::atomic<quint64> generation_{0};
};
