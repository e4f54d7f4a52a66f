/*
 * Runs a local control socket in the service's runtime folder, through which permitted local
 * processes ask whether the service is running or send it a control code. Open checks the folder,
 * probes and removes a stale socket, then listens. acceptConnections checks each peer's
 * credentials: a permitted peer is passed to serve, and any other is dropped and its refusal
 * journalled. serve reads one line of bounded length, and answer replies to it, disconnects and
 * queues controlReceived for an accepted code. Besides the service's user and root, the folder's
 * group gets in only when the folder is group-searchable.
 */
#include "core/service/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"
#include "core/service/service_control.h"

namespace {

// A peer that connects and says nothing is dropped after this.
constexpr int kRequestTimeoutMs = 5000;
// Asking whether an old socket still has its service.
constexpr int kProbeTimeoutMs = 1000;

void Warn(const QString& text) {
    AddMessage(mkWarning, text);
}

// SO_PEERCRED gives the peer's uid and primary gid, and SO_PEERGROUPS its supplementary groups.
// The buffer starts with room for 64 groups.
std::optional<PeerCredentials> CredentialsOf(int fd) {
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return std::nullopt;
    PeerCredentials peer{cred.uid, cred.gid, {}};
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t size = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            peer.groups = std::move(groups);
            break;
        }
        if (errno != ERANGE)
            break;  // without the supplementary groups only the primary group counts
        // After ERANGE the size holds the space needed; the single retry uses that size plus one
        // entry. A second failure leaves groups empty without failing the check.
        groups.resize(size / sizeof(gid_t) + 1);
    }
    return peer;
}

// The parsed control code of "CONTROL <n>", if n is a whole number from 128 to 255.
std::optional<int> ControlCodeOf(const QByteArray& line) {
    // The keyword must be followed by exactly one space. toInt fails on trailing text or an empty
    // number, so "CONTROL 200x" is refused.
    const QByteArray prefix = QByteArray(kControlRequest) + ' ';
    if (!line.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const int code = line.mid(prefix.size()).toInt(&ok);
    if (!ok || code < kFirstUserControl || code > kLastUserControl)
        return std::nullopt;
    return code;
}

}  // namespace

// Root and the service's own user always pass; anyone else passes only when a control group is set
// and it is their primary group or one of their supplementary groups. Example: a peer with uid
// 1001, primary gid 1001 and groups {27, 1500}, against control group 1500, is let in through the
// group search.
bool PeerMayControl(const PeerCredentials& peer, uid_t serviceUid, std::optional<gid_t> controlGroup) {
    if (peer.uid == serviceUid || peer.uid == 0)
        return true;
    if (!controlGroup)
        return false;
    return peer.gid == *controlGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), *controlGroup) != peer.groups.end();
}

ServiceControlServer::ServiceControlServer(QObject* parent) : QObject(parent) {
    // A single single-shot timer serves all held-back refusals. Only journalRefusal starts it, and
    // journalHeldBackRefusals may restart it.
    refusalTimer_ = new QTimer(this);
    refusalTimer_->setSingleShot(true);
    connect(refusalTimer_, &QTimer::timeout, this, &ServiceControlServer::journalHeldBackRefusals);
}

ServiceControlServer::~ServiceControlServer() {
    Close();
}

bool ServiceControlServer::isListening() const {
    return server_ && server_->isListening();
}

bool ServiceControlServer::Open() {
    // Closing first means a repeated Open replaces the listener and re-reads the folder's group.
    Close();
    const QString dir = ServiceRuntimeDir();
    if (dir.isEmpty()) {
        Warn(TranslateText("No runtime folder for the control socket: XDG_RUNTIME_DIR is not set.") + " " +
             TranslateText("The main window cannot be requested."));
        return false;
    }
    const QByteArray dirName = QFile::encodeName(dir);
    // Created private; a folder the unit made keeps the mode the unit gave it.
    if (::mkdir(dirName.constData(), 0700) != 0 && errno != EEXIST) {
        Warn(TranslateText("The control socket cannot be opened:") + " " + dir + ": " +
             QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info {};
    // lstat is used rather than stat, so a symbolic link standing in for the folder fails the
    // S_ISDIR test.
    if (::lstat(dirName.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        Warn(TranslateText("The control socket cannot be opened:") + " " + dir + ": " +
             TranslateText("the folder must belong to the service's user and be writable by nobody else."));
        return false;
    }
    controlGroup_.reset();
    // Group-execute on the folder is what lets the folder's group in; without it, only the user
    // and root reach the socket.
    if (info.st_mode & S_IXGRP)
        controlGroup_ = info.st_gid;

    path_ = dir + '/' + kControlSocketName;
    const QByteArray pathName = QFile::encodeName(path_);
    struct stat existing {};
    if (::lstat(pathName.constData(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            Warn(TranslateText("The control socket cannot be opened:") + " " + path_ + ": " +
                 TranslateText("something else has that name."));
            return false;
        }
        // A socket file that answers the state request belongs to a running service and is left in
        // place.
        if (AskControlSocket(path_, kStateRequest, kProbeTimeoutMs)) {
            Warn(TranslateText(
                     "Another service already answers on the control socket; this one runs without it:") +
                 " " + path_);
            return false;
        }
        // Left behind by a service that ended without closing it.
        QLocalServer::removeServer(path_);
    }
    server_ = new QLocalServer(this);
    // The group access option is requested only when a control group was found.
    server_->setSocketOptions(controlGroup_ ? QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption
                                            : QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        Warn(TranslateText("The control socket cannot be opened:") + " " + path_ + ": " +
             server_->errorString());
        delete server_;
        server_ = nullptr;
        return false;
    }
    // The socket takes the service's group; the folder's group is the one let in.
    if (controlGroup_ && ::chown(pathName.constData(), uid_t(-1), *controlGroup_) != 0) {
        Warn(TranslateText("The control socket cannot be opened:") + " " + path_ + ": " +
             QString::fromLocal8Bit(std::strerror(errno)));
        // Close removes the socket file that was just created, so no half-set-up socket stays
        // behind.
        Close();
        return false;
    }
    // The connection is made only after listening succeeded, so a failed Open leaves no handler
    // behind.
    connect(server_, &QLocalServer::newConnection, this, &ServiceControlServer::acceptConnections);
    return true;
}

void ServiceControlServer::Close() {
    if (!server_)
        return;
    // QLocalServer removes its socket file when it closes.
    server_->close();
    delete server_;
    server_ = nullptr;
}

void ServiceControlServer::acceptConnections() {
    // All pending connections are drained on each signal, and each accepted socket deletes itself
    // when it disconnects.
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto peer = CredentialsOf(int(socket->socketDescriptor()));
        // A peer whose credentials cannot be read is refused and journalled as "?".
        if (!peer || !PeerMayControl(*peer, ::geteuid(), controlGroup_)) {
            journalRefusal(peer ? QString::number(peer->uid) : QStringLiteral("?"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void ServiceControlServer::journalRefusal(const QString& peer) {
    // A warning is written now only when refused returns a line. Otherwise the timer is armed for
    // the delay that msUntilDue reports, and a timer that is already running is left alone.
    if (const std::optional<QString> line = refusals_.refused(peer))
        Warn(*line);
    if (!refusalTimer_->isActive()) {
        if (const std::optional<qint64> due = refusals_.msUntilDue())
            refusalTimer_->start(int(*due));
    }
}

// When heldBack returns nothing but a delay is still pending, the timer is restarted for at least
// 1 ms.
void ServiceControlServer::journalHeldBackRefusals() {
    if (const std::optional<QString> line = refusals_.heldBack())
        Warn(*line);
    // The timer and the clock may disagree by a little: wait for the rest.
    else if (const std::optional<qint64> due = refusals_.msUntilDue())
        refusalTimer_->start(int(qMax<qint64>(*due, 1)));
}

void ServiceControlServer::serve(QLocalSocket* socket) {
    // Each connection has its own buffer, shared by the lambda. Its timeout timer is owned by the
    // socket and goes with it, and a peer that sends no full line within 5 seconds is aborted.
    auto buffer = std::make_shared<QByteArray>();
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, &QLocalSocket::abort);
    timeout->start(kRequestTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        if (buffer->contains('\n'))
            return;  // answered already; the rest is not read
        // The buffer never grows past kMaxRequestLength + 1 bytes. If no newline is found by then,
        // the request is answered as an empty line, which is unknown.
        buffer->append(socket->read(kMaxRequestLength + 1 - buffer->size()));
        const qsizetype end = buffer->indexOf('\n');
        if (end >= 0)
            answer(socket, buffer->left(end));
        else if (buffer->size() > kMaxRequestLength)
            answer(socket, QByteArray());
    });
}

void ServiceControlServer::answer(QLocalSocket* socket, const QByteArray& line) {
    // A line that matches neither request keeps this refusal.
    QByteArray reply = QByteArray(kRequestRefused) + " unknown request";
    std::optional<int> code;
    if (line == kStateRequest) {
        reply = QByteArray::number(kServiceRunning);
    } else if (line.startsWith(QByteArray(kControlRequest) + ' ')) {
        code = ControlCodeOf(line);
        if (!code)
            reply = QByteArray(kRequestRefused) + " control code not in 128..255";
        else if (*code == SHOW_MAIN_WINDOW_CONTROL && !windowAvailable_)
            reply = kControlNoWindow;
        else
            reply = kControlAccepted;
    }
    socket->write(reply + '\n');
    socket->flush();
    socket->disconnectFromServer();
    // code also stays set when the no-window reply is sent, so controlReceived is still emitted
    // for that code.
    if (code) {
        // From the event loop: the handler may show a window, the sender must not wait for it.
        QMetaObject::invokeMethod(
            this, [this, c = *code] { emit controlReceived(c); }, Qt::QueuedConnection);
    }
}
