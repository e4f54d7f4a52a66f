#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One desktop station per program folder. The first start holds a lock file and listens on a local
// socket, both in the desktop runtime folder and named after a digest of the program folder's canonical
// path; a later start finds the lock held, asks the holder over the socket to come to the front and ends
// without opening the database or the port. The lock of a holder that died (a crash, SIGKILL) is taken
// over, and its socket file with it.
class DesktopInstanceGuard : public QObject {
    Q_OBJECT
  public:
    enum class Claim {
        First,       // this start runs the station; hand-over requests arrive as handOverRequested
        HandedOver,  // another start runs it and was asked to come to the front
        NoAnswer,    // another start holds the lock but did not answer: it may hang; none is started
        Unguarded,   // the lock cannot be kept (the runtime folder is unusable): runs without the guard
    };

    explicit DesktopInstanceGuard(const QString& programDir, QObject* parent = nullptr);
    ~DesktopInstanceGuard() override;

    // Takes the lock, or hands over to its holder, waiting at most answerTimeoutMs for the holder to
    // listen and answer (it may be starting itself).
    Claim claim(int answerTimeoutMs = 5000);

    QString lockPath() const { return base_ + ".lock"; }
    QString socketPath() const { return base_; }

  signals:
    // A later start of the same program folder asked this one to come to the front.
    void handOverRequested();

  private:
    bool listen();
    bool askHolder(int timeoutMs) const;
    void serve(QLocalSocket* socket);

    QString dir_;
    QString base_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};
