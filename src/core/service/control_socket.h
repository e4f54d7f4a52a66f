#pragma once

#include <sys/types.h>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "core/service/refusal_journal.h"

class QLocalServer;
class QLocalSocket;
class QTimer;

// Who is at the other end of a control connection, as the kernel reports it.
struct PeerCredentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

// The service's own user and root may send control codes; members of the control group too where the
// socket's folder lets that group in (the system unit). Everyone else is refused, whatever the file
// permissions say.
bool PeerMayControl(const PeerCredentials& peer, uid_t serviceUid, std::optional<gid_t> controlGroup);

// The running service's control socket: answers state queries and takes control codes 128 to 255 from
// the peers PeerMayControl allows. Lives in the service's runtime folder, reachable only by the
// service's user (and the folder's group when the folder grants it); refusals are journaled at most once
// a minute (RefusalJournal). Accepted codes leave as
// controlReceived, from the event loop, after the sender has its answer.
class ServiceControlServer : public QObject {
    Q_OBJECT
  public:
    explicit ServiceControlServer(QObject* parent = nullptr);
    ~ServiceControlServer() override;

    // Starts listening. Never steals the socket of a service that still answers, never listens in a
    // folder others could write to. A failure goes to the message log and the service runs on without
    // the socket; false then.
    bool Open();
    void Close();
    bool isListening() const;
    QString socketPath() const { return path_; }
    // Whether this service can show its window: without one, a request for it (code 130) is still taken
    // but answered kControlNoWindow, so the sender can tell its user.
    void setWindowAvailable(bool available) { windowAvailable_ = available; }

  signals:
    void controlReceived(int code);

  private:
    void acceptConnections();
    void serve(QLocalSocket* socket);
    void answer(QLocalSocket* socket, const QByteArray& line);
    void journalRefusal(const QString& peer);
    void journalHeldBackRefusals();

    QLocalServer* server_ = nullptr;
    QString path_;
    std::optional<gid_t> controlGroup_;
    bool windowAvailable_ = true;
    RefusalJournal refusals_;
    QTimer* refusalTimer_ = nullptr;
};
