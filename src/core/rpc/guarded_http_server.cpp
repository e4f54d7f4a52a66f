#include "core/rpc/guarded_http_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

std::string AddressText(const sockaddr_storage& peer, int* port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        *port = ntohs(in6->sin6_port);
    } else if (peer.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof(text));
        *port = ntohs(in4->sin_port);
    }
    return text;
}

std::string SocketAddress(int sock, bool peer, int* port) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    *port = -1;
    const int result = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                            : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    return result == 0 ? AddressText(address, port) : std::string();
}

// Waits for the socket to become readable (or writable) until the deadline; a shut-down socket is readable.
bool WaitFor(int sock, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{sock, events, 0};
        const int ready = poll(&fd, 1, int(std::min<long long>(left.count(), 1000 * 60)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// A connection's stream whose reads share the request's deadline; writes wait at most the write timeout
// each, and once the server closes, no later than its last-answers bound.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int sock, std::chrono::milliseconds writeTimeout, const std::atomic<Clock::rep>& answerBy)
        : sock_(sock), writeTimeout_(writeTimeout), answerBy_(answerBy) {}

    void expectRequest(Clock::time_point deadline) { deadline_ = deadline; }
    void requestRead() { deadline_.reset(); }

    // Between requests nothing should be read; should the library try, it waits no longer than for a write.
    bool is_readable() const override {
        return WaitFor(sock_, POLLIN, deadline_ ? *deadline_ : Clock::now() + writeTimeout_);
    }
    bool is_writable() const override {
        return WaitFor(sock_, POLLOUT,
                       std::min(Clock::now() + writeTimeout_, Clock::time_point(Clock::duration(answerBy_))));
    }
    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable())
            return -1;
        ssize_t got;
        do
            got = recv(sock_, ptr, size, 0);
        while (got < 0 && errno == EINTR);
        return got;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t sent;
        do
            sent = send(sock_, ptr, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = SocketAddress(sock_, true, &port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = SocketAddress(sock_, false, &port);
    }
    socket_t socket() const override { return sock_; }

  private:
    const int sock_;
    const std::chrono::milliseconds writeTimeout_;
    const std::atomic<Clock::rep>& answerBy_;
    std::optional<Clock::time_point> deadline_;
};

thread_local DeadlineStream* currentStream = nullptr;

void Refuse(int sock) {
    static const char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const ssize_t sent = send(sock, kBusy, sizeof(kBusy) - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

GuardedHttpServer::GuardedHttpServer(int maxPerAddress, std::chrono::milliseconds readDeadline)
    : maxPerAddress_(maxPerAddress), readDeadline_(readDeadline) {}

void GuardedHttpServer::requestRead() {
    if (currentStream)
        currentStream->requestRead();
}

void GuardedHttpServer::closeAll() {
    std::lock_guard<std::mutex> lock(lock_);
    closing_ = true;
    answerBy_ = (Clock::now() + kLastAnswers).time_since_epoch().count();
    // Waiting readers return at once; an answer being written still reaches its client, within the bound.
    for (const auto& [sock, address] : open_)
        shutdown(sock, SHUT_RD);
}

bool GuardedHttpServer::admit(socket_t sock, const std::string& address) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto fromAddress =
        std::count_if(open_.begin(), open_.end(), [&](const auto& open) { return open.second == address; });
    if (closing_ || fromAddress >= maxPerAddress_)
        return false;
    open_.emplace_back(sock, address);
    return true;
}

// Removed before the socket is closed, so a shutdown never reaches a number the system gave out again.
void GuardedHttpServer::release(socket_t sock) {
    std::lock_guard<std::mutex> lock(lock_);
    open_.remove_if([&](const auto& open) { return open.first == sock; });
}

// The library's own connection loop, with the request deadline and the per-address bound.
bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
    int port = 0;
    bool served = false;
    if (admit(sock, SocketAddress(sock, true, &port))) {
        const auto writeTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
        DeadlineStream stream(sock, writeTimeout, answerBy_);
        currentStream = &stream;
        const auto keepAlive =
            std::min<std::chrono::milliseconds>(std::chrono::seconds(keep_alive_timeout_sec_), readDeadline_);
        for (size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
            const auto awaited = Clock::now();
            // An idle connection ends when the keep-alive wait does; a request begun must be read in time.
            if (!WaitFor(sock, POLLIN, awaited + keepAlive))
                break;
            stream.expectRequest(awaited + readDeadline_);
            bool closed = false;
            served = process_request(stream, count == 1, closed, nullptr);
            if (!served || closed)
                break;
        }
        currentStream = nullptr;
        release(sock);
    } else {
        Refuse(sock);
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return served;
}
