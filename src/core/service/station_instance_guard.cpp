#include "core/service/station_instance_guard.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"

namespace {

constexpr char kShowRequest[] = "SHOW\n";
constexpr char kShowAnswer[] = "OK\n";
constexpr char kNoWindowAnswer[] = "NOWINDOW\n";
// A peer that connects and says nothing is dropped after this.
constexpr int kRequestTimeoutMs = 5000;
// Between tries to reach a holder that has the lock but does not listen yet.
constexpr int kRetryMs = 100;

// The folder is ours alone, or nothing in it can be trusted to be the station's.
QString PrivateFolderError(const QString& dir) {
    const QByteArray name = QFile::encodeName(dir);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return TranslateText("the folder must belong to this user and be writable by nobody else.");
    return QString();
}

}  // namespace

StationInstanceGuard::StationInstanceGuard(const QString& programDir, QObject* parent)
    : QObject(parent), dir_(StationRuntimeDir()) {
    // The same folder reached by another path (a link, a trailing separator) is the same station.
    QString canonical = QFileInfo(programDir).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(programDir).absolutePath());
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256).toHex();
    base_ = dir_ + "/station-" + QString::fromLatin1(digest.left(16));
}

StationInstanceGuard::~StationInstanceGuard() {
    if (server_)
        server_->close();
}

StationInstanceGuard::Claim StationInstanceGuard::claim(int answerTimeoutMs) {
    if (const std::optional<Claim> taken = takeLock())
        return *taken;
    return askHolder(answerTimeoutMs);
}

StationInstanceGuard::Claim StationInstanceGuard::claimQuietly() {
    return takeLock().value_or(Claim::Held);
}

std::optional<StationInstanceGuard::Claim> StationInstanceGuard::takeLock() {
    if (const QString error = PrivateFolderError(dir_); !error.isEmpty()) {
        AddMessage(mkWarning, TranslateText("A second start of the station cannot be detected:") + " " +
                                  dir_ + ": " + error);
        return Claim::Unguarded;
    }
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: a station runs for months. A holder that is gone is noticed by its process id.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        if (listen())
            return Claim::First;
        return Claim::Unguarded;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        AddMessage(mkWarning,
                   TranslateText("A second start of the station cannot be detected:") + " " + lockPath());
        lock_.reset();
        return Claim::Unguarded;
    }
    lock_.reset();
    return std::nullopt;
}

bool StationInstanceGuard::listen() {
    // The lock is ours: a socket file left there belongs to a holder that died.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        // The lock still keeps a second station away; it just cannot bring this one to the front.
        AddMessage(mkWarning, TranslateText("Another start of the station cannot reach this one:") + " " +
                                  socketPath() + ": " + server_->errorString());
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void StationInstanceGuard::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > qint64(sizeof(kShowRequest)))
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(sizeof(kShowRequest) + 1);
        if (line != kShowRequest) {
            socket->abort();
            return;
        }
        socket->write(windowAvailable_ ? kShowAnswer : kNoWindowAnswer);
        socket->flush();
        socket->disconnectFromServer();
        if (!windowAvailable_) {
            AddMessage(mkDebug, "Another start of the station asked for a window this one cannot show");
            return;
        }
        AddMessage(mkDebug, "Another start of the station handed over to this one");
        emit handOverRequested();
    });
}

StationInstanceGuard::Claim StationInstanceGuard::askHolder(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(kShowRequest);
            if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
                return Claim::NoAnswer;
            while (!socket.canReadLine() && socket.waitForReadyRead(int(deadline.remainingTime()))) {
            }
            const QByteArray answer = socket.readLine(sizeof(kNoWindowAnswer) + 1);
            if (answer == kShowAnswer)
                return Claim::HandedOver;
            return answer == kNoWindowAnswer ? Claim::NoWindow : Claim::NoAnswer;
        }
        // The holder may have the lock and not listen yet.
        QThread::msleep(kRetryMs);
    } while (!deadline.hasExpired());
    return Claim::NoAnswer;
}
