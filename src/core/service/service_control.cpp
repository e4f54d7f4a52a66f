/*
 * Client side of the control socket's line protocol: AskControlSocket connects to a Unix socket
 * without blocking, writes one request line and reads one answer line, all under one deadline;
 * GetServiceState and SendServiceControl try each path from ControlSocketCandidates in order with
 * it, and the state falls back to whether a unit file exists.
 */
#include "core/service/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "core/foundation/paths.h"
#include "core/service/unit_install.h"

namespace {

// A service busy with a save answers a little late; one that does not answer at all is taken as absent.
constexpr int kAnswerTimeoutMs = 3000;

// Closes the socket on every return path of AskControlSocket; not copyable, so the descriptor is
// closed once.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Waits for the events until the deadline; a signal interruption retries with the time left, and a
// timeout or error gives false.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

}  // namespace

std::optional<QByteArray> AskControlSocket(const QString& path, const QByteArray& request, int timeoutMs) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // sun_path must also hold the terminating zero, left by the zeroed address, so a name of
    // exactly its size is refused.
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return std::nullopt;
    // A missing socket, or one whose service is gone, fails here at once.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return std::nullopt;
    // One deadline covers both sending and reading, so timeoutMs bounds the whole exchange after
    // connecting.
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray line = request + '\n';
    qsizetype sent = 0;
    while (sent < line.size()) {
        if (!WaitFor(fd.get(), POLLOUT, deadline))
            return std::nullopt;
        // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE; EAGAIN or EINTR counts
        // as nothing sent and waits again.
        const ssize_t n = ::send(fd.get(), line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return std::nullopt;
        sent += qMax<ssize_t>(n, 0);
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        // An answer over kMaxRequestLength bytes without a line break is given up.
        if (answer.size() > kMaxRequestLength || !WaitFor(fd.get(), POLLIN, deadline))
            return std::nullopt;
        char buffer[kMaxRequestLength];
        const ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
        if (n == 0)
            return std::nullopt;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt;
        }
        answer.append(buffer, n);
    }
    // Bytes after the first line break are dropped.
    return answer.left(answer.indexOf('\n'));
}

int GetServiceState(const QString& serviceName) {
    if (serviceName != QLatin1String(kServiceName))
        return kServiceNotInstalled;
    for (const QString& path : ControlSocketCandidates()) {
        const auto answer = AskControlSocket(path, kStateRequest, kAnswerTimeoutMs);
        // Only an answer reading as kServiceRunning counts; an unreadable answer converts to 0.
        if (answer && answer->toInt() == kServiceRunning)
            return kServiceRunning;
    }
    // No service answered: an installed unit file of either scope means stopped.
    for (UnitScope scope : {UnitScope::User, UnitScope::System}) {
        if (QFile::exists(ServiceUnitPath(scope)))
            return kServiceStopped;
    }
    return kServiceNotInstalled;
}

std::optional<QByteArray> SendServiceControl(const QString& serviceName, int controlCode) {
    if (serviceName != QLatin1String(kServiceName) || controlCode < kFirstUserControl ||
        controlCode > kLastUserControl) {
        return std::nullopt;
    }
    const QByteArray request = QByteArray(kControlRequest) + ' ' + QByteArray::number(controlCode);
    // The first service that answers takes it: the user's own before the system's.
    for (const QString& path : ControlSocketCandidates()) {
        if (std::optional<QByteArray> answer = AskControlSocket(path, request, kAnswerTimeoutMs))
            return answer;
    }
    return std::nullopt;
}
