#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One station per program folder, whichever role runs it (the desktop or the service). The first start
// holds a lock file and listens on a local socket, both in the station runtime folder and named after a
// digest of the program folder's canonical path; a later start finds the lock held and ends without
// opening the database or the port: a desktop start first asks the holder over the socket to come to the
// front, a service start asks nothing. The lock of a holder that died (a crash, SIGKILL) is taken over,
// and its socket file with it.
class StationInstanceGuard : public QObject {
    Q_OBJECT
  public:
    enum class Claim {
        First,       // this start runs the station; hand-over requests arrive as handOverRequested
        HandedOver,  // another start runs it and was asked to come to the front
        NoWindow,    // another start runs it without a window it could show (a service without a display)
        NoAnswer,    // another start holds the lock but did not answer: it may hang; none is started
        Held,        // another start runs it; it was not asked anything
        Unguarded,   // the lock cannot be kept (the runtime folder is unusable): runs without the guard
    };

    explicit StationInstanceGuard(const QString& programDir, QObject* parent = nullptr);
    ~StationInstanceGuard() override;

    // Takes the lock, or hands over to its holder, waiting at most answerTimeoutMs for the holder to
    // listen and answer (it may be starting itself).
    Claim claim(int answerTimeoutMs = 5000);
    // Takes the lock, or leaves its holder alone (Held): an unattended start has no window to hand over.
    Claim claimQuietly();
    // Whether this holder can come to the front; without a window a hand-over is answered NoWindow.
    void setWindowAvailable(bool available) { windowAvailable_ = available; }

    QString lockPath() const { return base_ + ".lock"; }
    QString socketPath() const { return base_; }

  signals:
    // A later start of the same program folder asked this one to come to the front (and it has a window).
    void handOverRequested();

  private:
    // First or Unguarded; nothing when another start holds the lock.
    std::optional<Claim> takeLock();
    bool listen();
    Claim askHolder(int timeoutMs) const;
    void serve(QLocalSocket* socket);

    QString dir_;
    QString base_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool windowAvailable_ = true;
};
