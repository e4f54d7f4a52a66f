#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>

// The HTTP server with bounds its library leaves to the caller: at most a few open connections per client
// address, and a deadline on each request from the moment it is awaited until it is read (the library's
// timeout applies to each read, so a byte a second would keep a worker for ever). Stopping ends every open
// connection at once.
class GuardedHttpServer : public httplib::Server {
  public:
    GuardedHttpServer(int maxPerAddress, std::chrono::milliseconds readDeadline);

    // The request on this thread's connection has been read and is being answered: no deadline until the
    // answer is written.
    static void requestRead();
    // Refuses further connections and shuts down the open ones, so that every worker returns.
    void closeAll();

  private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(socket_t sock, const std::string& address);
    void release(socket_t sock);

    const int maxPerAddress_;
    const std::chrono::milliseconds readDeadline_;
    std::mutex lock_;
    std::list<std::pair<socket_t, std::string>> open_;  // socket and client address
    bool closing_ = false;
    // After closeAll, answers still being written must be out by then (steady clock ticks).
    std::atomic<std::chrono::steady_clock::rep> answerBy_{
        std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
    static constexpr std::chrono::seconds kLastAnswers{2};
};
